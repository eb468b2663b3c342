// SPDX-License-Identifier: GPL-3.0-or-later
// The set of entity keys seen so far in a run, split into partitions by the
// high bits of the key's hash.
//
// Each partition is a small table of its own: four-byte slots (key_slots.h)
// over an arena of its own, so that a partition's keys lie together in
// memory and the partitions can be decided on separate threads, each by one
// thread at a time, without locks. Keys are copied once into the arena
// ([varint length * 2 + 0][bytes]); a key longer than a chunk of the arena
// lies in a block of its own ([varint length * 2 + 1][pointer]). Arenas
// grow by chunks taken from large shared regions, so that memory is taken
// as keys come and stays dense; tables double inside their partition.
//
// Keys added since a mark can be forgotten (Rollback), for the entities of
// a file that got no result.
//
// Thread safety: calls that name a partition may run concurrently for
// different partitions. GetMark, Rollback, Reserve, size and MemoryBytes
// must not run concurrently with anything else.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/decide/key_slots.h"

namespace quillmere {

class SeenSet {
 public:
  // The hash every table of keys uses.
  using HashFunction = uint64_t (*)(std::string_view key);
  // KeyHash (text/key_hash.h), for callers that do not hash in a hot loop.
  static uint64_t Hash(std::string_view key);

  static constexpr int kMaxPartitionBits = 12;

  // 2^partition_bits partitions (0 to kMaxPartitionBits). `hash` is the hash
  // the caller gives with every key (nullptr: Hash); tests give a poor one
  // to force collisions. Nothing is allocated until the first key.
  explicit SeenSet(int partition_bits = 0, HashFunction hash = nullptr);
  ~SeenSet();
  SeenSet(const SeenSet&) = delete;
  SeenSet& operator=(const SeenSet&) = delete;

  // Partitions for about `bytes` of input: enough that each stays small
  // enough for the caches, few enough that little is wasted.
  static int PartitionBitsFor(uint64_t bytes);

  int partition_bits() const { return bits_; }
  size_t PartitionOf(uint64_t hash) const {
    return bits_ == 0 ? 0 : static_cast<size_t>(hash >> (64 - bits_));
  }

  enum class Outcome : uint8_t {
    kSeen = 0,        // the key was in the set
    kNew = 1,         // the key was not in the set and is now
    kFull = 2,        // the key is not in the set and cannot be added: memory ran
                      // out or its partition's arena is full; the set is unchanged
    kSeenInBase = 3,  // the key was in the set since before SetBase
  };
  // Adds the key unless present. `hash` must be the set's hash of the key.
  Outcome Insert(std::string_view key, uint64_t hash) {
    return Insert(PartitionOf(hash), key, hash);
  }
  // With `adopt` (a block from malloc that holds the key, or nullptr): a
  // new long key is kept where it lies and the set takes the block (and
  // sets *adopt to nullptr), instead of copying the key.
  Outcome Insert(size_t partition, std::string_view key, uint64_t hash, char** adopt = nullptr);
  bool Contains(std::string_view key, uint64_t hash) const;
  HashFunction hash_function() const { return hash_; }

  // Hints the processor to load the key's home slot soon, and the arena's
  // end, where the key goes if it is new. Both hints are inlined by force:
  // out of line, the compiler takes a function that only prefetches for
  // one without effect, and drops the call.
  [[gnu::always_inline]] void PrefetchSlot(size_t partition, uint64_t hash) const {
    const Part& p = parts_[partition];
    if (p.slots != nullptr) __builtin_prefetch(&p.slots[Home(p, hash)]);
    if (p.tail != nullptr) __builtin_prefetch(p.tail, 1);
  }
  // Once the slot is loaded: to load the key bytes it names when the tag
  // matches, so that the comparison does not wait for memory either. A key
  // that matches is as long as the one asked for, `length` bytes: every
  // line it spans is asked for (up to a few).
  [[gnu::always_inline]] void PrefetchKey(size_t partition, uint64_t hash,
                                          size_t length = 0) const {
    const Part& p = parts_[partition];
    if (p.slots == nullptr) return;
    const uint32_t slot = p.slots[Home(p, hash)];
    if (slot != 0 && SmallSlots::TagMatches(slot, hash)) {
      const char* entry = EntryAt(p, SmallSlots::Offset(slot));
      __builtin_prefetch(entry);
      // The length's varint and the bytes, to the last line they reach.
      const uintptr_t first = reinterpret_cast<uintptr_t>(entry) / 64;
      const uintptr_t last = (reinterpret_cast<uintptr_t>(entry) + 2 + length) / 64;
      for (uintptr_t line = first + 1; line <= last && line <= first + 3; ++line) {
        __builtin_prefetch(reinterpret_cast<const char*>(line * 64));
      }
    }
  }

  // A point in the set's history: the keys added after it can be forgotten.
  struct Mark {
    struct PartMark {
      uint32_t used = 0;
      uint32_t size = 0;
      uint32_t large = 0;
    };
    std::vector<PartMark> parts;
  };
  Mark GetMark() const;
  // Forgets every key added since `mark` was taken, so that the set holds
  // exactly what it held then.
  void Rollback(const Mark& mark);
  // The keys in the set now are its base: later lookups tell them apart
  // (the keys of reference files, say). Before the first key added since.
  void SetBase();
  // Where a key stands against a mark (and the base, which lies before
  // every mark taken after SetBase).
  enum class Found { kNo, kBefore, kSince, kBase };
  Found Find(std::string_view key, uint64_t hash, const Mark& mark) const;

  // Grows the tables now so that `distinct` keys in all fit without further
  // growth. Memory that cannot be had is ignored: tables grow later.
  void Reserve(size_t distinct);

  size_t size() const;
  // Bytes held by the tables and the arenas' chunks.
  size_t MemoryBytes() const { return memory_.load(std::memory_order_relaxed); }

 private:
  static constexpr int kChunkBits = 14;
  static constexpr uint32_t kChunkSize = uint32_t{1} << kChunkBits;
  // Keys longer than this lie in blocks of their own.
  static constexpr uint32_t kLargeKey = kChunkSize / 4;
  static constexpr double kMaxLoad = 0.88;

  struct FreeBlock {
    void operator()(char* p) const { std::free(p); }
  };
  // What a lookup reads (slots to chunks) lies in the first cache line of
  // a partition's record.
  struct alignas(64) Part {
    uint32_t* slots = nullptr;
    uint32_t capacity = 0;  // slots in the table
    uint32_t size = 0;
    uint32_t grow_at = 0;
    uint32_t used = 0;     // arena offset of the next key; 0 before the first
    uint32_t base = 0;     // keys below this offset are the base
    char* tail = nullptr;  // where the arena's next key goes, within its chunk
    std::vector<char*> chunks;
    // Blocks of long keys (malloc's), with their sizes.
    std::vector<std::pair<std::unique_ptr<char, FreeBlock>, size_t>> large;
  };

  // 32 bits of the hash above the tag, scaled to the table: any size of
  // table serves, so that tables are sized close to what they hold.
  static size_t HomeIn(uint32_t capacity, uint64_t hash) {
    return static_cast<size_t>(((hash >> SmallSlots::kTagBits) & 0xFFFFFFFFu) * capacity >> 32);
  }
  static size_t Home(const Part& p, uint64_t hash) { return HomeIn(p.capacity, hash); }
  static const char* EntryAt(const Part& p, uint64_t offset) {
    return p.chunks[offset >> kChunkBits] + (offset & (kChunkSize - 1));
  }
  static std::string_view KeyAt(const Part& p, uint64_t offset);
  // Room for `bytes` in the partition's arena, in one chunk; nullptr when
  // memory ran out or the arena is full. *offset gets the arena offset.
  char* Allocate(Part& p, uint32_t bytes, uint32_t* offset);
  // Blocks of the shared regions: a chunk of an arena, or a table.
  char* Take(size_t bytes);
  void Give(char* block, size_t bytes);
  bool Resize(Part& p, uint32_t capacity);

  const int bits_;
  const HashFunction hash_;
  std::vector<Part> parts_;
  std::atomic<size_t> memory_{0};

  // Regions that chunks and tables are cut from, shared by all partitions,
  // and the blocks given back, by size class.
  std::mutex region_mutex_;
  std::vector<std::pair<char*, size_t>> regions_;
  char* region_next_ = nullptr;
  char* region_end_ = nullptr;
  std::map<size_t, std::vector<char*>> free_blocks_;
};

}  // namespace quillmere
