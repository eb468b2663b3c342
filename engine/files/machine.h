// SPDX-License-Identifier: GPL-3.0-or-later
// What the machine offers the process: its processors and its memory, each
// read in one place. Safe to call from any thread.
#pragma once

#include <cstdint>

namespace quillmere {

// The processors this process may run on (its affinity mask, however many
// processors the machine has); at least 1.
int UsableProcessors();

// The processors the machine has online, whatever this process may use;
// at least 1.
int OnlineProcessors();

// The machine's physical memory in bytes; 0 when it cannot be told.
uint64_t PhysicalMemoryBytes();

}  // namespace quillmere
