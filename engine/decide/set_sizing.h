// SPDX-License-Identifier: GPL-3.0-or-later
// Sizes the seen set once, early in a run, for the whole run: growing tables
// later means moving every key already in them.
//
// The estimate takes the length of the units and the share of new keys seen
// in the first megabytes to the bytes of all inputs. The share is taken
// after the first megabyte: at the very start every key is new, and data
// with few distinct entities would be taken for data with many. A wrong
// guess costs at most a share of the machine's memory (or of the budget).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmere {

class SetSizing {
 public:
  // `total_bytes`: of all inputs, 0 when unknown (standard input): the set
  // is then sized for a stream sixteen times the sample, and grows beyond.
  // `memory_budget`: 0 for none.
  SetSizing(uint64_t total_bytes, uint64_t memory_budget);

  // Told after every decided block: its bytes, its units and the number of
  // distinct keys after it. Returns, once, the number of keys to make room
  // for; 0 otherwise.
  size_t Observe(uint64_t bytes, uint64_t units, size_t distinct);
  bool done() const { return done_; }

 private:
  static constexpr uint64_t kSampleMark = uint64_t{1} << 20;
  static constexpr uint64_t kSampleEnd = uint64_t{4} << 20;
  static constexpr uint64_t kStreamFactor = 16;

  const uint64_t total_bytes_;
  const uint64_t memory_budget_;
  bool done_ = false;
  bool marked_ = false;
  uint64_t bytes_ = 0;
  uint64_t units_ = 0;
  uint64_t mark_units_ = 0;
  size_t mark_distinct_ = 0;
};

}  // namespace quillmere
