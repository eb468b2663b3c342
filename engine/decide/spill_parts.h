// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the decision on disk (spill_decider.cpp), for it alone: the
// spill files' record format and its reader, the hash spreading, and the
// tables a pass decides or counts in. Not for use elsewhere.
#pragma once

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "engine/decide/key_slots.h"
#include "engine/decide/spill_decider.h"
#include "engine/text/key_hash.h"
#include "engine/varint.h"

namespace quillmere::spill_parts {

// A record in a spill file: [varint position - previous position in the
// same file][varint key length * 2 + marked flag][key bytes]. The hash is not
// stored: it is cheaper to compute again than to write and read eight bytes
// a unit.
constexpr size_t kMaxHeader = 2 * kMaxVarintLength;

constexpr size_t kMinWriteBuffer = size_t{4} << 10;
constexpr size_t kMaxWriteBuffer = size_t{1} << 20;
constexpr size_t kTopFileBuffer = size_t{64} << 10;
constexpr size_t kMinTopFiles = 16;
constexpr size_t kMaxTopFiles = 256;
constexpr size_t kMaxSplitFiles = 64;
constexpr size_t kMinReadBuffer = size_t{64} << 10;
constexpr size_t kMaxReadBuffer = size_t{1} << 20;
constexpr size_t kMinSplitBytes = size_t{64} << 10;
constexpr size_t kMaxSplitBytes = size_t{8} << 20;
constexpr size_t kMinSetBytes = size_t{256} << 10;
// Key offsets in a table slot take 40 bits.
constexpr size_t kMaxSetBytes = (size_t{1} << 40) - 1;
// Records decided together, their table slots loaded ahead.
constexpr size_t kBatch = 128;

// The table never grows, so its load is chosen once; linear probing with
// tags stays short below about this.
constexpr double kMaxLoad = 0.7;

__extension__ typedef unsigned __int128 Uint128;

inline uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// Which of `n` files a hash goes to. Mixed first, so that hashes that
// differ only in a few bits (or the bits the table uses) still spread.
inline size_t Bucket(uint64_t hash, size_t n) {
  return static_cast<size_t>((static_cast<Uint128>(Mix(hash)) * n) >> 64);
}

inline uint64_t DefaultSplitHash(std::string_view key, int level) {
  return KeyHashAtLevel(key, level);
}

template <typename T>
T Clamp(T v, T lo, T hi) {
  return std::max(lo, std::min(v, hi));
}

// What KeyTable and CountTable share: 8-byte slots (WideSlots) and an arena
// after them, laid out in a block of memory given to them, the slots sized
// for as many keys of `per_key` bytes (slot share included) as the block
// holds, at most `records`.
class BlockTable {
 protected:
  void Layout(char* block, size_t bytes, uint64_t records, double per_key) {
    auto fit = static_cast<uint64_t>(static_cast<double>(bytes) / per_key);
    uint64_t want = std::max<uint64_t>(1, std::min(records, fit));
    capacity_ = std::max<size_t>(2, static_cast<size_t>(static_cast<double>(want) / kMaxLoad) + 1);
    limit_ = std::clamp<size_t>(static_cast<size_t>(static_cast<double>(capacity_) * kMaxLoad), 1,
                                capacity_ - 1);
    slots_ = reinterpret_cast<uint64_t*>(block);
    std::memset(slots_, 0, capacity_ * sizeof(uint64_t));
    arena_ = block + capacity_ * sizeof(uint64_t);
    arena_capacity_ = bytes - capacity_ * sizeof(uint64_t);
    // Offset 0 never names a key, so an empty slot is all zero bits.
    arena_used_ = 1;
    size_ = 0;
    oversize_.reset();
  }

  // The hash's bits above the tag, scaled to the table.
  size_t Home(uint64_t hash) const {
    return static_cast<size_t>((static_cast<Uint128>(hash >> WideSlots::kTagBits) * capacity_) >>
                               (64 - WideSlots::kTagBits));
  }

  uint64_t* slots_ = nullptr;
  size_t capacity_ = 0;
  size_t limit_ = 0;
  size_t size_ = 0;
  char* arena_ = nullptr;
  size_t arena_capacity_ = 0;
  size_t arena_used_ = 0;
  std::unique_ptr<char[]> oversize_;
};

// A set of keys in a block of memory given to it, of a size fixed when it is
// laid out: 8-byte slots (a tag of the hash's high bits and an offset into
// the key arena) and the arena ([varint length][bytes]) after them. Unlike
// SeenSet it can tell a key apart without inserting it, and it says "full"
// rather than grow.
class KeyTable : private BlockTable {
 public:
  enum class Outcome { kNew, kSeen, kFull };

  // Lays the table out in `block` for up to `records` keys of `key_bytes`
  // in all, as many as the block holds.
  void Reset(char* block, size_t bytes, uint64_t records, uint64_t key_bytes) {
    uint64_t average = records == 0 ? 0 : (key_bytes + records - 1) / records;
    Layout(block, bytes, records,
           8.0 / kMaxLoad + static_cast<double>(average + VarintLength(average)));
  }

  Outcome Insert(std::string_view key, uint64_t hash) {
    size_t i = Find(key, hash);
    if (slots_[i] != 0) {
      last_seen_ = WideSlots::Offset(slots_[i]);
      return Outcome::kSeen;
    }
    size_t need = VarintLength(key.size()) + key.size();
    if (size_ == 0 && arena_used_ + need > arena_capacity_) {
      // Every pass must decide at least one key, or a file whose first key
      // is longer than the arena would be split for ever.
      oversize_.reset(new char[need + 1]);
      arena_ = oversize_.get();
      arena_capacity_ = need + 1;
    }
    if (size_ >= limit_ || arena_used_ + need > arena_capacity_) return Outcome::kFull;
    uint64_t offset = arena_used_;
    char* out = PutVarint(arena_ + offset, key.size());
    std::memcpy(out, key.data(), key.size());
    arena_used_ += need;
    slots_[i] = WideSlots::Make(offset, hash);
    ++size_;
    return Outcome::kNew;
  }

  bool Contains(std::string_view key, uint64_t hash) {
    const uint64_t slot = slots_[Find(key, hash)];
    if (slot != 0) last_seen_ = WideSlots::Offset(slot);
    return slot != 0;
  }
  // Keys are laid in the arena in the order they came: a key inserted
  // before a moment has an offset below arena_used() at that moment.
  size_t arena_used() const { return arena_used_; }
  // The offset of the key the last Insert found seen, or Contains found.
  uint64_t last_seen() const { return last_seen_; }

  void PrefetchSlot(uint64_t hash) const { __builtin_prefetch(&slots_[Home(hash)]); }

  size_t size() const { return size_; }

 private:
  // The slot that holds the key, or the empty slot where it would go.
  size_t Find(std::string_view key, uint64_t hash) const {
    auto key_at = [this](uint64_t offset) { return KeyAt(offset); };
    return ProbeSlots<WideSlots>(slots_, capacity_, Home(hash), key, hash, key_at);
  }

  std::string_view KeyAt(uint64_t offset) const {
    const char* p = arena_ + offset;
    uint64_t length = 0;
    GetVarint(&p, arena_ + arena_used_, &length);
    return {p, static_cast<size_t>(length)};
  }

  uint64_t last_seen_ = 0;
};

struct Record {
  uint64_t delta = 0;  // position minus the previous record's
  std::string_view key;
  bool marked = false;  // see SpillDecider::Add
};

// Reads the records of one spill file through a buffer given to it.
class RecordReader {
 public:
  RecordReader(SequentialFile* file, char* buffer, size_t size, const std::string& path)
      : file_(file), buffer_(buffer), size_(size), path_(path) {}

  // The next record; `key` stays valid until the next call.
  Status Next(uint64_t* delta, std::string_view* key, bool* marked) {
    if (end_ - begin_ < kMaxHeader && !eof_) {
      Status s = Fill(kMaxHeader);
      if (!s.ok()) return s;
    }
    const char* p = buffer_ + begin_;
    const char* limit = buffer_ + end_;
    uint64_t length = 0;
    if (!GetVarint(&p, limit, delta) || !GetVarint(&p, limit, &length)) return Damaged();
    *marked = (length & 1) != 0;
    length >>= 1;
    begin_ = static_cast<size_t>(p - buffer_);
    if (length > end_ - begin_ && length <= size_) {
      Status s = Fill(static_cast<size_t>(length));
      if (!s.ok()) return s;
      if (length > end_ - begin_) return Damaged();
    }
    if (length <= end_ - begin_) {
      *key = {buffer_ + begin_, static_cast<size_t>(length)};
      begin_ += static_cast<size_t>(length);
      return Status::Ok();
    }
    // Longer than the buffer: read past it into a key of its own.
    long_key_.resize(static_cast<size_t>(length));
    size_t have = end_ - begin_;
    std::memcpy(long_key_.data(), buffer_ + begin_, have);
    begin_ = end_ = 0;
    while (have < long_key_.size()) {
      size_t got = 0;
      Status s = file_->Read(long_key_.size() - have, long_key_.data() + have, &got);
      if (!s.ok()) return s;
      if (got == 0) return Damaged();
      have += got;
      read_ += got;
    }
    *key = long_key_;
    return Status::Ok();
  }

  // Up to `most` records (at least one): the next one, then those that
  // lie whole in the buffer already. The keys stay valid until the next
  // call.
  Status NextBatch(size_t most, std::vector<Record>* batch) {
    batch->clear();
    Record first;
    Status s = Next(&first.delta, &first.key, &first.marked);
    if (!s.ok()) return s;
    batch->push_back(first);
    while (batch->size() < most) {
      const char* p = buffer_ + begin_;
      const char* limit = buffer_ + end_;
      Record r;
      uint64_t length = 0;
      if (!GetVarint(&p, limit, &r.delta) || !GetVarint(&p, limit, &length) ||
          (length >> 1) > static_cast<uint64_t>(limit - p)) {
        break;
      }
      r.marked = (length & 1) != 0;
      length >>= 1;
      r.key = {p, static_cast<size_t>(length)};
      begin_ = static_cast<size_t>(p - buffer_) + static_cast<size_t>(length);
      batch->push_back(r);
    }
    return Status::Ok();
  }

  // Ok when nothing follows the last record.
  Status CheckEnd() {
    Status s = Fill(1);
    if (!s.ok()) return s;
    return end_ == begin_ ? Status::Ok() : Damaged();
  }

  uint64_t consumed() const { return read_ - (end_ - begin_); }

 private:
  // Reads until `need` bytes are buffered or the file ends.
  Status Fill(size_t need) {
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (end_ < need && !eof_) {
      size_t got = 0;
      Status s = file_->Read(size_ - end_, buffer_ + end_, &got);
      if (!s.ok()) return s;
      if (got == 0) eof_ = true;
      end_ += got;
      read_ += got;
    }
    return Status::Ok();
  }

  Status Damaged() const {
    return Status::Error(Status::Code::kIoError, "Spill file damaged", path_);
  }

  SequentialFile* file_;
  char* buffer_;
  size_t size_;
  const std::string& path_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  uint64_t read_ = 0;
  std::string long_key_;
};

inline Status OutOfMemory() { return Status::Error(Status::Code::kIoError, "Not enough memory"); }

// Keys with their counts, the position and text of their first unit, in a
// block of memory given to it: [varint key length][key][varint text length
// + 1, or 0 when the text is the key][text][varint first position][4-byte
// count][1-byte first unit marked]. The slots are the shared layout.
class CountTable : private BlockTable {
 public:
  void Reset(char* block, size_t bytes, uint64_t records, uint64_t key_bytes) {
    uint64_t average = records == 0 ? 0 : (key_bytes + records - 1) / records;
    Layout(block, bytes, records, 8.0 / kMaxLoad + static_cast<double>(2 * average + 20));
  }

  // Counts a unit of the key; false when the key is new and does not fit.
  bool Add(std::string_view key, std::string_view text, uint64_t hash, uint64_t position,
           bool marked) {
    auto key_at = [this](uint64_t offset) { return KeyAt(offset); };
    size_t i = ProbeSlots<WideSlots>(slots_, capacity_, Home(hash), key, hash, key_at);
    if (slots_[i] != 0) {
      if (!marked) {
        char* count = CountAt(WideSlots::Offset(slots_[i]));
        uint32_t c;
        std::memcpy(&c, count, 4);
        if (c != UINT32_MAX) ++c;
        std::memcpy(count, &c, 4);
      }
      return true;
    }
    const bool same = text.data() == key.data() && text.size() == key.size();
    const size_t text_bytes = same ? 0 : text.size();
    const size_t need = VarintLength(key.size()) + key.size() + VarintLength(text_bytes + 1) +
                        text_bytes + VarintLength(position) + 5;
    if (size_ == 0 && arena_used_ + need > arena_capacity_) {
      // Every pass must count at least one key.
      oversize_.reset(new char[need + 1]);
      arena_ = oversize_.get();
      arena_capacity_ = need + 1;
    }
    if (size_ >= limit_ || arena_used_ + need > arena_capacity_) return false;
    const uint64_t offset = arena_used_;
    char* out = PutVarint(arena_ + offset, key.size());
    std::memcpy(out, key.data(), key.size());
    out = PutVarint(out + key.size(), same ? 0 : text.size() + 1);
    std::memcpy(out, text.data(), text_bytes);
    out = PutVarint(out + text_bytes, position);
    const uint32_t count = marked ? 0 : 1;
    std::memcpy(out, &count, 4);
    out[4] = marked ? 1 : 0;
    arena_used_ += need;
    slots_[i] = WideSlots::Make(offset, hash);
    ++size_;
    return true;
  }

  bool Contains(std::string_view key, uint64_t hash) const {
    auto key_at = [this](uint64_t offset) { return KeyAt(offset); };
    return slots_[ProbeSlots<WideSlots>(slots_, capacity_, Home(hash), key, hash, key_at)] != 0;
  }

  // Calls visit(first position, count, first marked, text) for every key, in
  // the order they were added.
  template <typename Visit>
  Status ForEach(const Visit& visit) const {
    for (uint64_t at = 1; at < arena_used_;) {
      const char* p = arena_ + at;
      const uint64_t key_length = GetVarintUnchecked(&p);
      std::string_view key(p, key_length);
      p += key_length;
      const uint64_t text_mark = GetVarintUnchecked(&p);
      std::string_view text = text_mark == 0 ? key : std::string_view(p, text_mark - 1);
      if (text_mark != 0) p += text_mark - 1;
      const uint64_t position = GetVarintUnchecked(&p);
      uint32_t count;
      std::memcpy(&count, p, 4);
      const bool marked = p[4] != 0;
      Status s = visit(position, count, marked, text);
      if (!s.ok()) return s;
      at = static_cast<uint64_t>(p + 5 - arena_);
    }
    return Status::Ok();
  }

 private:
  std::string_view KeyAt(uint64_t offset) const {
    const char* p = arena_ + offset;
    const uint64_t length = GetVarintUnchecked(&p);
    return {p, static_cast<size_t>(length)};
  }
  char* CountAt(uint64_t offset) const {
    const char* p = arena_ + offset;
    const uint64_t key_length = GetVarintUnchecked(&p);
    p += key_length;
    const uint64_t text_mark = GetVarintUnchecked(&p);
    if (text_mark != 0) p += text_mark - 1;
    (void)GetVarintUnchecked(&p);
    return const_cast<char*>(p);
  }
};

}  // namespace quillmere::spill_parts
