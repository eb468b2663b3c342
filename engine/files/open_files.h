// SPDX-License-Identifier: GPL-3.0-or-later
// How many files a run may hold open at once. Results wait open to be made
// durable together; a run that opened more than the process may would fail
// files for no fault of theirs ("Too many open files").
#pragma once

#include <cstddef>

namespace quillmere {

// The descriptors this process may still open, less a reserve for what a
// run opens besides its results (inputs, spill files, a window's own).
// The first call raises the soft limit to the hard one (within 2^20), as
// many tools do at start. Safe to call from any thread.
size_t FreeFileDescriptors();

// How many files' results may wait open together, each holding
// `files_per_result` descriptors: at most `most`, at least 1.
size_t ResultsHeldOpen(size_t files_per_result, size_t most);

}  // namespace quillmere
