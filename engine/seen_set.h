// The set of entity keys seen so far in a run.
//
// Keys are copied once into an append-only arena ([varint length][bytes]);
// the table holds 8-byte slots, each an arena offset and a tag of the hash's
// high bits, so a probe rarely touches key bytes that do not match. Memory
// is about 10 to 21 bytes per distinct key beyond the key itself. Not safe
// for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillmere {

class SeenSet {
 public:
  // `expected` sizes the table up front (0: start small).
  explicit SeenSet(size_t expected = 0);
  ~SeenSet();
  SeenSet(const SeenSet&) = delete;
  SeenSet& operator=(const SeenSet&) = delete;

  static uint64_t Hash(std::string_view key);

  // Adds the key; returns true when it was not in the set before. `hash`
  // must be Hash(key).
  bool Insert(std::string_view key, uint64_t hash);
  bool Insert(std::string_view key) { return Insert(key, Hash(key)); }
  // Hints the processor to load the slot of a hash soon.
  void Prefetch(uint64_t hash) const;

  size_t size() const { return size_; }
  // Bytes held by the table and the arena.
  size_t MemoryBytes() const;

 private:
  static constexpr int kOffsetBits = 40;
  static constexpr uint64_t kOffsetMask = (uint64_t{1} << kOffsetBits) - 1;

  uint64_t AppendKey(std::string_view key);
  std::string_view KeyAt(uint64_t offset) const;
  void Grow();

  uint64_t* slots_ = nullptr;
  size_t capacity_ = 0;  // a power of two
  size_t mask_ = 0;
  size_t size_ = 0;
  size_t grow_at_ = 0;

  char* arena_ = nullptr;
  size_t arena_used_ = 0;
  size_t arena_capacity_ = 0;
};

}  // namespace quillmere
