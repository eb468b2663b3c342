// SPDX-License-Identifier: GPL-3.0-or-later
// The duplicate decision for a batch of entities, on one or two threads.
//
// The seen set is split in two by a mix of the key's hash: every key belongs
// to exactly one part, so each part can decide its own keys alone, in input
// order, and the first occurrence of every key is still the one kept. With
// two threads a helper thread owns one part and decides it while the
// calling thread decides the other (and reads and writes around it).
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/seen_set.h"

namespace quillmere {

struct DecisionUnit {
  std::string_view text;  // what is written
  std::string_view key;   // what is compared
  uint64_t hash;          // SeenSet::Hash(key)
  uint8_t branch;         // how the unit reached the decision, for reports
  uint8_t part;           // ShardedDecider::PartOf(hash)
  bool kept;              // set by the decision
};

class ShardedDecider {
 public:
  // threads: 1 or 2.
  explicit ShardedDecider(int threads);
  ~ShardedDecider();
  ShardedDecider(const ShardedDecider&) = delete;
  ShardedDecider& operator=(const ShardedDecider&) = delete;

  // The part a hash belongs to: 1 for a share of all hashes when there are
  // two threads, 0 otherwise.
  int PartOf(uint64_t hash) const {
    return ((hash * 0x9E3779B97F4A7C15ull) >> 48) < helper_share_ ? 1 : 0;
  }

  // Hands the units to the helper thread, which starts on its part at
  // once, when the sets have outgrown the caches; while they are small,
  // handing over costs more than it saves and Finish decides both parts.
  // The units must stay untouched until Finish returns.
  void Begin(std::vector<DecisionUnit>* units);
  // Decides the calling thread's part (or both), then waits for the helper.
  // Returns false when memory ran out; `kept` is meaningless then.
  bool Finish();

  // True when the unit's key was decided before; nothing is added.
  bool Contains(const DecisionUnit& unit) const {
    return sets_[unit.part].Contains(unit.key, unit.hash);
  }
  void PrefetchSlot(const DecisionUnit& unit) const { sets_[unit.part].PrefetchSlot(unit.hash); }

  // A point in the decisions' history (see SeenSet::Mark), for both parts.
  struct Mark {
    SeenSet::Mark parts[2];
  };
  Mark GetMark() const { return Mark{{sets_[0].GetMark(), sets_[1].GetMark()}}; }
  // Forgets every key decided new since `mark`. Not while a batch is begun.
  void Rollback(const Mark& mark) {
    sets_[0].Rollback(mark.parts[0]);
    sets_[1].Rollback(mark.parts[1]);
  }
  // Whether the unit's key was decided before, and whether before `mark`.
  SeenSet::Found Find(const DecisionUnit& unit, const Mark& mark) const {
    return sets_[unit.part].Find(unit.key, unit.hash, mark.parts[unit.part]);
  }

  // Grows the sets now for `distinct` keys in all; a failure is ignored.
  void Reserve(size_t distinct);
  size_t size() const { return sets_[0].size() + sets_[1].size(); }
  size_t MemoryBytes() const { return sets_[0].MemoryBytes() + sets_[1].MemoryBytes(); }
  size_t WorkingBytes() const { return sets_[0].WorkingBytes() + sets_[1].WorkingBytes(); }
  int threads() const { return threads_; }

 private:
  // Decides the units of one part, or of both when part is -1.
  bool DecidePart(int part, std::vector<DecisionUnit>* units);
  void HelperLoop();

  const int threads_;
  uint64_t helper_share_;  // out of 65536
  SeenSet sets_[2];
  std::vector<DecisionUnit>* units_ = nullptr;
  bool helper_busy_ = false;
  std::atomic<uint64_t> begun_{0};
  std::atomic<uint64_t> finished_{0};
  std::atomic<bool> quit_{false};
  bool helper_ok_ = true;
  std::thread helper_;
};

}  // namespace quillmere
