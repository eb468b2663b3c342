// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decide/batch_decider.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>

namespace quillmere {
namespace {

// Below this many units a batch is decided on one thread: handing out the
// work would cost more than it saves.
constexpr size_t kParallelFrom = 4096;
// A slot is asked for this many units ahead, the key bytes it names half as
// many: by then the slot has arrived.
constexpr size_t kSlotAhead = 16;
constexpr size_t kKeyAhead = 8;
// Keys this long are kept in the block they were read into.
constexpr uint32_t kAdoptFrom = uint32_t{64} << 20;

}  // namespace

BatchDecider::BatchDecider(SeenSet* set, int threads) : set_(set) {
  // Several groups per thread, so that a thread that finishes early takes
  // another; no more groups than partitions.
  const int bits = set->partition_bits();
  int group_bits = 0;
  while (group_bits < bits && (1 << group_bits) < 4 * std::max(1, threads)) ++group_bits;
  if (threads <= 1) group_bits = 0;
  group_shift_ = bits - group_bits;
  groups_ = size_t{1} << group_bits;
  group_start_.resize(groups_ + 1);
}

void BatchDecider::SortByGroup(const UnitBatch& batch) {
  const size_t n = batch.units.size();
  std::fill(group_start_.begin(), group_start_.end(), 0);
  for (size_t i = 0; i < n; ++i) {
    ++group_start_[(set_->PartitionOf(batch.units[i].hash) >> group_shift_) + 1];
  }
  for (size_t g = 1; g <= groups_; ++g) group_start_[g] += group_start_[g - 1];
  std::vector<uint32_t> next(group_start_.begin(), group_start_.end() - 1);
  order_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    order_[next[set_->PartitionOf(batch.units[i].hash) >> group_shift_]++] =
        static_cast<uint32_t>(i);
  }
}

bool BatchDecider::DecideInOrder(UnitBatch* batch, const uint32_t* order, size_t n) {
  const std::vector<Unit>& units = batch->units;
  auto partition = [&](size_t j) { return set_->PartitionOf(units[order[j]].hash); };
  for (size_t j = 0; j < std::min(n, kSlotAhead); ++j) {
    set_->PrefetchSlot(partition(j), units[order[j]].hash);
  }
  for (size_t j = 0; j < n; ++j) {
    if (j + kSlotAhead < n) {
      set_->PrefetchSlot(partition(j + kSlotAhead), units[order[j + kSlotAhead]].hash);
    }
    if (j + kKeyAhead < n) {
      const Unit& ahead = units[order[j + kKeyAhead]];
      set_->PrefetchKey(partition(j + kKeyAhead), ahead.hash, ahead.key_length);
    }
    const uint32_t i = order[j];
    // A key as long as a block of its own is kept where it lies, with the
    // block's memory, rather than copied.
    char* adopt = nullptr;
    std::unique_ptr<char, UnitBatch::Free> text;
    if (units[i].key_length >= kAdoptFrom && !(batch->branch[i] & UnitBatch::kLowered)) {
      text = batch->ReleaseText();
      adopt = text.get();
    }
    const SeenSet::Outcome outcome = set_->Insert(partition(j), batch->Key(i), units[i].hash,
                                                  adopt == nullptr ? nullptr : &adopt);
    if (text != nullptr && adopt == nullptr) (void)text.release();  // the set keeps it now
    if (text != nullptr) batch->Readopt(std::move(text));
    if (outcome == SeenSet::Outcome::kFull) return false;
    batch->kept[i] = outcome == SeenSet::Outcome::kNew          ? UnitBatch::kKept
                     : outcome == SeenSet::Outcome::kSeenInBase ? UnitBatch::kInBase
                                                                : UnitBatch::kRemoved;
  }
  return true;
}

bool BatchDecider::Decide(UnitBatch* batch) {
  const size_t n = batch->units.size();
  batch->kept.assign(n, 0);
  if (n < kParallelFrom || groups_ == 1) {
    order_.resize(n);
    for (size_t i = 0; i < n; ++i) order_[i] = static_cast<uint32_t>(i);
    return DecideInOrder(batch, order_.data(), n);
  }
  SortByGroup(*batch);
  std::atomic<bool> ok{true};
  tbb::parallel_for(tbb::blocked_range<size_t>(0, groups_, 1),
                    [&](const tbb::blocked_range<size_t>& range) {
                      for (size_t g = range.begin(); g < range.end(); ++g) {
                        const uint32_t* order = order_.data() + group_start_[g];
                        if (!DecideInOrder(batch, order, group_start_[g + 1] - group_start_[g])) {
                          ok.store(false, std::memory_order_relaxed);
                        }
                      }
                    });
  return ok.load();
}

void BatchDecider::Find(const UnitBatch& batch, const SeenSet::Mark& mark,
                        std::vector<uint8_t>* found) {
  const size_t n = batch.units.size();
  found->resize(n);
  auto look = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      (*found)[i] = static_cast<uint8_t>(set_->Find(batch.Key(i), batch.units[i].hash, mark));
    }
  };
  if (n < kParallelFrom) {
    look(0, n);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1024),
                    [&](const tbb::blocked_range<size_t>& r) { look(r.begin(), r.end()); });
}

}  // namespace quillmere
