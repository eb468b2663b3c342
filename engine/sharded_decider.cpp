// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sharded_decider.h"

#include <algorithm>
#include <new>

namespace quillmere {

namespace {
// The calling thread also reads, cuts, hashes and writes, so the helper
// takes the larger part of the keys.
constexpr uint64_t kHelperShare = 65536 * 62 / 100;
// Below this the sets live in the caches, and one thread is faster.
constexpr size_t kHelperFrom = size_t{48} << 20;
}  // namespace

ShardedDecider::ShardedDecider(int threads)
    : threads_(std::clamp(threads, 1, 2)), helper_share_(threads_ == 2 ? kHelperShare : 0) {
  if (threads_ == 2) helper_ = std::thread([this] { HelperLoop(); });
}

ShardedDecider::~ShardedDecider() {
  if (helper_.joinable()) {
    quit_.store(true);
    begun_.fetch_add(1);
    begun_.notify_one();
    helper_.join();
  }
}

void ShardedDecider::Begin(std::vector<DecisionUnit>* units) {
  units_ = units;
  helper_busy_ = threads_ == 2 && WorkingBytes() >= kHelperFrom;
  if (helper_busy_) {
    begun_.fetch_add(1, std::memory_order_release);
    begun_.notify_one();
  }
}

bool ShardedDecider::Finish() {
  bool ok = DecidePart(helper_busy_ ? 0 : -1, units_);
  if (helper_busy_) {
    uint64_t want = begun_.load(std::memory_order_relaxed);
    for (uint64_t done = finished_.load(std::memory_order_acquire); done != want;
         done = finished_.load(std::memory_order_acquire)) {
      finished_.wait(done, std::memory_order_acquire);
    }
    ok = ok && helper_ok_;
  }
  return ok;
}

void ShardedDecider::HelperLoop() {
  uint64_t seen = 0;
  for (;;) {
    uint64_t now;
    while ((now = begun_.load(std::memory_order_acquire)) == seen) {
      begun_.wait(seen, std::memory_order_acquire);
    }
    seen = now;
    if (quit_.load()) return;
    helper_ok_ = DecidePart(1, units_);
    finished_.store(seen, std::memory_order_release);
    finished_.notify_one();
  }
}

bool ShardedDecider::DecidePart(int part, std::vector<DecisionUnit>* units) {
  DecisionUnit* u = units->data();
  const size_t n = units->size();
  // The set is hit at random: a slot is asked for kSlotAhead units early
  // and, once it has arrived, the key bytes it names kKeyAhead units early,
  // so the memory loads of later units overlap this one's decision.
  constexpr size_t kSlotAhead = 16;
  constexpr size_t kKeyAhead = 8;
  auto mine = [part](const DecisionUnit& unit) { return part < 0 || unit.part == part; };
  for (size_t i = 0; i < std::min(n, kSlotAhead); ++i) {
    if (mine(u[i])) sets_[u[i].part].PrefetchSlot(u[i].hash);
  }
  try {
    for (size_t i = 0; i < n; ++i) {
      if (i + kSlotAhead < n && mine(u[i + kSlotAhead])) {
        sets_[u[i + kSlotAhead].part].PrefetchSlot(u[i + kSlotAhead].hash);
      }
      if (i + kKeyAhead < n && mine(u[i + kKeyAhead])) {
        sets_[u[i + kKeyAhead].part].PrefetchKey(u[i + kKeyAhead].hash);
      }
      if (mine(u[i])) u[i].kept = sets_[u[i].part].Insert(u[i].key, u[i].hash);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void ShardedDecider::Reserve(size_t distinct) {
  double helper = static_cast<double>(helper_share_) / 65536.0;
  try {
    sets_[0].Reserve(static_cast<size_t>(static_cast<double>(distinct) * (1.0 - helper)));
    if (threads_ == 2) sets_[1].Reserve(static_cast<size_t>(static_cast<double>(distinct) * helper));
  } catch (const std::bad_alloc&) {
    // The sets simply grow later.
  }
}

}  // namespace quillmere
