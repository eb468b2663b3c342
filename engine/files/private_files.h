// SPDX-License-Identifier: GPL-3.0-or-later
// Names for the files a run makes for itself (results being written, spill
// files), and the clearing away of such files left by a run that was killed.
//
// A name is hidden and plainly the program's own, and says who made it:
//   .quillmere-HOST-PID-RANDOM-LABEL.part    a result being written
//   .quillmere-HOST-PID-RANDOM-LABEL.spill   entities waiting to be decided
// LABEL is the final name of the result (cut to a length that fits), or a
// spill file's number. No user would take such a file for a result, a
// folder scan passes over it (it is hidden), and a later run can tell it
// from a file of a run that still goes.
#pragma once

#include <string>
#include <string_view>

#include "engine/files/env.h"

namespace quillmere {

enum class PrivateKind { kPart, kSpill };

// The folder for a run's own files when nothing better is at hand: $TMPDIR,
// or /tmp.
std::string SystemTempFolder();

// A fresh name (no folder part) for a file of this process. Names from one
// process never repeat; the file must still be created exclusively. Safe to
// call from any thread.
std::string PrivateFileName(PrivateKind kind, std::string_view label);

// True when `name` has the form above; then *host and *pid tell who made it.
bool ParsePrivateFileName(std::string_view name, std::string* host, int* pid);

// Removes from `folder` (not below it) the files of this program's own form
// that a process on this machine left which no longer runs: named for this
// host, a process id that is not running, owned by this user, a regular
// file and not a link. Everything else stays, whatever its name. Failures
// are silent. Safe to call from any thread.
void RemoveLeftovers(Env* env, const std::string& folder);

}  // namespace quillmere
