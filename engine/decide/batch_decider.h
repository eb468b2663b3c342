// SPDX-License-Identifier: GPL-3.0-or-later
// The duplicate decision for a batch of units against the seen set, on every
// core the run may use.
//
// Every key belongs to one partition of the seen set (by its hash), so each
// partition can decide its own units alone, in input order, and the first
// occurrence of every key is still the one kept. The units of a batch are
// sorted by groups of partitions, keeping their order within a group, and
// the groups are decided in parallel; within a group the slots and keys of
// later units are asked for ahead, so that the memory loads of many units
// overlap.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/decide/seen_set.h"
#include "engine/text/unit_batch.h"

namespace quillmere {

class BatchDecider {
 public:
  // `set` is not owned. `threads`: the parallelism the caller's task arena
  // gives (1 decides on the calling thread alone).
  BatchDecider(SeenSet* set, int threads);

  // Decides every unit: kept[i] = kKept when no earlier unit of the run had
  // its key, kInBase when the key is in the set's base (SetBase), kRemoved
  // otherwise. False when memory ran out; the set may then hold keys of the batch
  // (roll it back), and the decisions are meaningless.
  bool Decide(UnitBatch* batch);

  // For every unit, where its key stands against `mark` (SeenSet::Found as
  // a byte); nothing is added. Safe while nothing else uses the set.
  void Find(const UnitBatch& batch, const SeenSet::Mark& mark, std::vector<uint8_t>* found);

 private:
  // Sorts the batch's units by group; order_[group_start_[g] ...
  // group_start_[g + 1]) are group g's units, in input order.
  void SortByGroup(const UnitBatch& batch);
  // Decides the `n` units named by `order`, in that order.
  bool DecideInOrder(UnitBatch* batch, const uint32_t* order, size_t n);

  SeenSet* set_;
  int group_shift_;  // partition >> group_shift_ is the group
  size_t groups_;
  std::vector<uint32_t> order_;
  std::vector<uint32_t> group_start_;
};

}  // namespace quillmere
