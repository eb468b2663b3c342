// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpi/owned_counts.h"

#include <algorithm>
#include <cstring>

#include "engine/run/counts_file.h"

namespace quillmere {
namespace {

// Each recorded text ends with the unit's ordinal, 8 bytes, which the key
// leaves out: the first unit's text then tells where it came from.
constexpr size_t kOrdinalBytes = 8;

// A text shorter than the tail gives an empty view instead of wrapping around: size 5 gives min(5,
// 8) = 5, and substr(0, 0).
std::string_view WithoutOrdinal(std::string_view text) {
  return text.substr(0, text.size() - std::min(text.size(), kOrdinalBytes));
}

// The write buffers while the run goes on: its own work needs the memory.
constexpr size_t kAddShare = size_t{16} << 20;

}  // namespace

OwnedCounts::OwnedCounts(Env* env, std::string temp_folder, uint64_t budget, KeyRule key)
    : env_(env), temp_folder_(std::move(temp_folder)), budget_(budget), key_(std::move(key)) {}

void OwnedCounts::Add(uint64_t pass, uint64_t source, uint64_t ordinal, std::string_view text,
                      uint64_t hash, bool held) {
  // After the first failed Add, every later unit is dropped and Emit returns that failure.
  if (!failure_.ok()) return;
  // Created only on the first unit, so a rank that is never given a unit opens no spill files, and
  // Emit returns Ok at once.
  if (counter_ == nullptr) {
    counter_ = std::make_unique<SpillDecider>(env_, temp_folder_, static_cast<size_t>(budget_));
    counter_->SetAddShare(kAddShare);
  }
  // Held units open no segment, and input units arrive in rank order, so each pass and source run
  // gets one segment starting at the position next_ is about to give.
  if (!held &&
      (segments_.empty() || segments_.back().pass != pass || segments_.back().source != source)) {
    segments_.push_back({next_, pass, source});
  }
  record_.assign(text);
  char tail[kOrdinalBytes];
  // The ordinal is copied in host byte order; Emit reads it back with memcpy on the same rank.
  std::memcpy(tail, &ordinal, kOrdinalBytes);
  record_.append(tail, kOrdinalBytes);
  // next_ advances for held units too, so positions are dense across references and inputs.
  failure_ = counter_->Add(next_++, record_, hash, held);
}

void OwnedCounts::Exclude(uint64_t first, uint64_t end) {
  // Turns the half-open range into SpillDecider's inclusive last; an empty range is skipped, which
  // also keeps end - 1 from wrapping when end is 0.
  if (counter_ != nullptr && first < end) counter_->Exclude(first, end - 1);
}

void OwnedCounts::DropPass(uint64_t pass) {
  for (const Segment& s : segments_) {
    if (s.pass == pass) {
      // Excludes from the pass's first segment to the last position given, dropping that pass and
      // any unit added after it.
      Exclude(s.first, next_);
      return;
    }
  }
}

void OwnedCounts::KeepOnly(uint64_t pass, const std::vector<uint64_t>& keep) {
  for (size_t k = 0; k < segments_.size(); ++k) {
    const Segment& s = segments_[k];
    if (s.pass != pass) continue;
    // A segment ends where the next one begins, or at next_. With a first of 100, the next at 160
    // and keep 25, positions 125 to 159 are excluded; with keep 80, min(160, 180) leaves nothing
    // to exclude.
    const uint64_t end = k + 1 < segments_.size() ? segments_[k + 1].first : next_;
    const uint64_t kept = s.source < keep.size() ? keep[s.source] : 0;
    Exclude(std::min(end, s.first + kept), end);
  }
}

Status OwnedCounts::Emit(const std::function<Status(const Entry&)>& emit) {
  if (!failure_.ok()) return failure_;
  if (counter_ == nullptr) return Status::Ok();
  KeyScratch key_scratch;
  Status s = counter_->Count(
      nullptr,
      [&](std::string_view text, std::string* scratch) {
        // The key comes from the text without its ordinal tail, so units of one key with different
        // ordinals are still counted together.
        return key_.KeyOf(WithoutOrdinal(text), scratch, &key_scratch);
      },
      [&](uint64_t first, uint64_t count, bool, std::string_view text) {
        // Emitted keys' first units are inputs' units, in a segment.
        auto it = std::upper_bound(segments_.begin(), segments_.end(), first,
                                   [](uint64_t p, const Segment& seg) { return p < seg.first; });
        if (it == segments_.begin() || text.size() < kOrdinalBytes) {
          return Status::Error(Status::Code::kIoError, "Spill file damaged", temp_folder_);
        }
        --it;
        Entry e;
        e.pass = it->pass;
        e.source = it->source;
        std::memcpy(&e.ordinal, text.data() + text.size() - kOrdinalBytes, kOrdinalBytes);
        e.count = count;
        e.text = text.substr(0, text.size() - kOrdinalBytes);
        return emit(e);
      });
  // Released after counting, so any later Emit returns Ok with nothing emitted.
  counter_.reset();
  return s;
}

}  // namespace quillmere
