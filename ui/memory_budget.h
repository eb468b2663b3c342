// SPDX-License-Identifier: GPL-3.0-or-later
// The memory budget the window gives every run: what the run may hold of the
// entities it has seen before it decides the rest on disk. It is kept in the
// settings store under its own key (kMemoryBudgetKey) as a number of MiB, so
// that it can be changed without a control of its own. Any thread.
#pragma once

#include <QString>
#include <cstdint>

#include "engine/files/machine.h"

namespace quillmere {

inline constexpr uint64_t kMiB = uint64_t{1} << 20;

// The budget when none is stored: half of `physical_bytes`, in whole MiB.
// 0 (no limit) when the physical memory is unknown.
uint64_t DefaultMemoryBudgetMiB(uint64_t physical_bytes);

// The budget in bytes for a stored text: a decimal number of MiB, spaces
// around it allowed, fractions too ("0.5" is 512 KiB; any positive amount is
// at least one byte); "0" means no limit. Any other text, a negative number
// or one too large to count in bytes gives `fallback_bytes`.
uint64_t MemoryBudgetFromSetting(const QString& text, uint64_t fallback_bytes);

}  // namespace quillmere
