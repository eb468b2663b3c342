// SPDX-License-Identifier: GPL-3.0-or-later
// The set of entity keys seen so far in a run.
//
// Keys are copied once into an append-only arena ([varint length][bytes]);
// the table holds 8-byte slots, each an arena offset and a tag of the hash's
// high bits, so a probe rarely touches key bytes that do not match. The
// table's size is any whole number (a hash is mapped to a slot by multiply
// and shift), so it grows by half rather than doubling: about 11 to 16 bytes
// per distinct key beyond the key itself. Not safe for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Inlined: most keys are short, and a call per key shows.
#ifndef XXH_INLINE_ALL
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

namespace quillmere {

class SeenSet {
 public:
  // `expected` sizes the table up front (0: start small).
  explicit SeenSet(size_t expected = 0);
  ~SeenSet();
  SeenSet(const SeenSet&) = delete;
  SeenSet& operator=(const SeenSet&) = delete;

  static uint64_t Hash(std::string_view key) { return XXH3_64bits(key.data(), key.size()); }

  // Adds the key; returns true when it was not in the set before. `hash`
  // must be Hash(key). Throws std::bad_alloc when memory runs out; the set
  // is unchanged then.
  bool Insert(std::string_view key, uint64_t hash);
  bool Insert(std::string_view key) { return Insert(key, Hash(key)); }
  // True when the key is in the set; nothing is added.
  bool Contains(std::string_view key, uint64_t hash) const;

  // A point in the set's history: the keys added after it can be forgotten.
  struct Mark {
    size_t arena_used = 0;
    size_t size = 0;
  };
  Mark GetMark() const { return Mark{arena_used_, size_}; }
  // Forgets every key added since `mark` was taken, so that the set holds
  // exactly what it held then. The table keeps its size.
  void Rollback(const Mark& mark);
  // Where a key stands against a mark.
  enum class Found { kNo, kBefore, kSince };
  Found Find(std::string_view key, uint64_t hash, const Mark& mark) const;

  // Hints the processor to load the home slot of a hash soon.
  void PrefetchSlot(uint64_t hash) const { __builtin_prefetch(&slots_[Home(hash)]); }
  // Once the slot is loaded: hints it to load the key bytes that the slot
  // names when its tag matches, so that the comparison in Insert does not
  // wait for memory either.
  void PrefetchKey(uint64_t hash) const {
    uint64_t slot = slots_[Home(hash)];
    if (slot != 0 && (slot >> kOffsetBits) == (hash >> kOffsetBits)) {
      __builtin_prefetch(arena_ + (slot & kOffsetMask));
    }
  }

  // Grows the table now so that `distinct` keys fit without further growth.
  void Reserve(size_t distinct);

  size_t size() const { return size_; }
  // Bytes held by the table and the arena.
  size_t MemoryBytes() const;
  // Bytes that lookups actually touch: the keys and the slots in use. Less
  // than MemoryBytes() while a table sized ahead is still mostly empty.
  size_t WorkingBytes() const { return arena_used_ + size_ * sizeof(uint64_t) * 2; }

 private:
  static constexpr int kOffsetBits = 40;
  static constexpr uint64_t kOffsetMask = (uint64_t{1} << kOffsetBits) - 1;
  // Linear probing stays short up to about this load.
  static constexpr double kMaxLoad = 0.78;

  // The low 40 bits of the hash scaled to the table: capacity_ < 2^24 * 2^40
  // never overflows 128 bits, and the tag comes from the other bits.
  size_t Home(uint64_t hash) const {
    __extension__ using Wide = unsigned __int128;
    return static_cast<size_t>((static_cast<Wide>(hash & kOffsetMask) * capacity_) >> kOffsetBits);
  }
  uint64_t AppendKey(std::string_view key);
  std::string_view KeyAt(uint64_t offset) const;
  void Rehash(size_t new_capacity);

  uint64_t* slots_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
  size_t grow_at_ = 0;

  char* arena_ = nullptr;
  size_t arena_used_ = 0;
  size_t arena_capacity_ = 0;
};

}  // namespace quillmere
