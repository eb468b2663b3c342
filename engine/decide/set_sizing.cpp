// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decide/set_sizing.h"

#include <algorithm>

#include "engine/files/machine.h"

namespace quillmere {
namespace {

// The machine's memory, or a gigabyte when it cannot be told.
uint64_t MachineMemory() {
  const uint64_t physical = PhysicalMemoryBytes();
  return physical > 0 ? physical : uint64_t{1} << 30;
}

// Bytes of table a key costs at the least: a four-byte slot at the
// tables' highest load.
constexpr double kSlotBytes = 4.0 / 0.85;

}  // namespace

SetSizing::SetSizing(uint64_t total_bytes, uint64_t memory_budget)
    : total_bytes_(total_bytes), memory_budget_(memory_budget) {}

size_t SetSizing::Observe(uint64_t bytes, uint64_t units, size_t distinct) {
  if (done_) return 0;
  bytes_ += bytes;
  units_ += units;
  if (!marked_) {
    if (bytes_ < kSampleMark) return 0;
    marked_ = true;
    mark_units_ = units_;
    mark_distinct_ = distinct;
    return 0;
  }
  if (bytes_ < kSampleEnd) return 0;
  done_ = true;
  // A stream of unknown length is taken to go on for some time yet: room
  // for what sixteen times the sample would bring costs little when it
  // ends sooner, and saves growing the tables again and again.
  const uint64_t total = total_bytes_ > 0 ? total_bytes_ : bytes_ * kStreamFactor;
  if (total <= bytes_ || units_ == mark_units_) return 0;
  const double units_per_byte = static_cast<double>(units_) / static_cast<double>(bytes_);
  const double new_share =
      static_cast<double>(distinct - mark_distinct_) / static_cast<double>(units_ - mark_units_);
  const double expected = static_cast<double>(distinct) +
                          static_cast<double>(total - bytes_) * units_per_byte * new_share * 1.02;
  double cap = static_cast<double>(MachineMemory()) / 4 / kSlotBytes;
  if (memory_budget_ > 0) {
    // The tables alone must leave most of the budget to the keys.
    cap = std::min(cap, static_cast<double>(memory_budget_) / 4 / kSlotBytes);
  }
  return static_cast<size_t>(std::min(expected, cap));
}

}  // namespace quillmere
