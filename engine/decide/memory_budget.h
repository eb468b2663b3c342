// SPDX-License-Identifier: GPL-3.0-or-later
// How a memory budget (--memory) is shared between the seen set and the
// decision on disk, written once for the run on one machine and for the
// owners of quillmere-mpi's keys.
//
// The seen set decides in memory until it holds more than seven tenths of
// the budget. From then on the decisions are made on disk (SpillDecider)
// within what the seen set leaves of 95% of the budget, four times over
// (the seen set stays while units are collected, and the spill files'
// buffers take a quarter of the decider's budget), at most nine tenths of
// the budget, and never less than a working minimum, which a budget too
// small for anything still gets.
#pragma once

#include <algorithm>
#include <cstdint>

namespace quillmere {

inline constexpr uint64_t kMinSpillBudget = uint64_t{4} << 20;

// True when a seen set of `set_bytes` has outgrown its part of `budget`
// (0: no budget, never).
inline bool SeenSetOutgrows(uint64_t budget, uint64_t set_bytes) {
  return budget > 0 && set_bytes > budget * 7 / 10;
}

// The budget of the decision on disk, once a seen set of `set_bytes` has
// outgrown its part of `budget`.
inline uint64_t SpillBudget(uint64_t budget, uint64_t set_bytes) {
  const uint64_t room = budget * 95 / 100 > set_bytes ? budget * 95 / 100 - set_bytes : 0;
  return std::max<uint64_t>(std::min<uint64_t>(budget * 9 / 10, room * 4), kMinSpillBudget);
}

}  // namespace quillmere
