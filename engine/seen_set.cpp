// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/seen_set.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace quillmere {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// Anonymous memory, zeroed, advised for transparent huge pages when large:
// the table and the arena are hit at random, and address translation is
// most of the cost of a miss.
void* MapZeroed(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  if (bytes >= kHugePage) madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

void Unmap(void* p, size_t bytes) {
  if (p != nullptr) munmap(p, bytes);
}

// Most keys are short: compare them with a few overlapping loads rather
// than a call to memcmp.
inline bool SameBytes(std::string_view a, std::string_view b) {
  size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    if (n > 16) return std::memcmp(p, q, n) == 0;
    uint64_t x0, y0, x1, y1;
    std::memcpy(&x0, p, 8), std::memcpy(&y0, q, 8);
    std::memcpy(&x1, p + n - 8, 8), std::memcpy(&y1, q + n - 8, 8);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  if (n >= 4) {
    uint32_t x0, y0, x1, y1;
    std::memcpy(&x0, p, 4), std::memcpy(&y0, q, 4);
    std::memcpy(&x1, p + n - 4, 4), std::memcpy(&y1, q + n - 4, 4);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  if (n == 0) return true;
  return p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1];
}

size_t VarintLength(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) v >>= 7, ++n;
  return n;
}

}  // namespace

SeenSet::SeenSet(size_t expected) {
  arena_capacity_ = size_t{4} << 20;
  arena_ = static_cast<char*>(MapZeroed(arena_capacity_));
  // Offset 0 never names a key, so an empty slot is all zero bits.
  arena_used_ = 1;
  Rehash(std::max<size_t>(1024, static_cast<size_t>(static_cast<double>(expected) / kMaxLoad) + 1));
}

SeenSet::~SeenSet() {
  Unmap(slots_, capacity_ * sizeof(uint64_t));
  Unmap(arena_, arena_capacity_);
}

size_t SeenSet::MemoryBytes() const { return capacity_ * sizeof(uint64_t) + arena_used_; }

uint64_t SeenSet::AppendKey(std::string_view key) {
  size_t need = VarintLength(key.size()) + key.size();
  if (arena_used_ + need > arena_capacity_) {
    size_t new_capacity = arena_capacity_;
    while (arena_used_ + need > new_capacity) new_capacity *= 2;
    // mremap moves the pages rather than copying them; offsets stay valid.
    void* p = mremap(arena_, arena_capacity_, new_capacity, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    arena_ = static_cast<char*>(p);
    madvise(arena_, new_capacity, MADV_HUGEPAGE);
    arena_capacity_ = new_capacity;
  }
  uint64_t offset = arena_used_;
  auto* out = reinterpret_cast<unsigned char*>(arena_ + arena_used_);
  uint64_t v = key.size();
  while (v >= 0x80) *out++ = static_cast<unsigned char>(v | 0x80), v >>= 7;
  *out++ = static_cast<unsigned char>(v);
  std::memcpy(out, key.data(), key.size());
  arena_used_ += need;
  return offset;
}

std::string_view SeenSet::KeyAt(uint64_t offset) const {
  const auto* p = reinterpret_cast<const unsigned char*>(arena_ + offset);
  uint64_t len = 0;
  int shift = 0;
  while (*p & 0x80) len |= uint64_t{*p++ & 0x7Fu} << shift, shift += 7;
  len |= uint64_t{*p++} << shift;
  return {reinterpret_cast<const char*>(p), len};
}

bool SeenSet::Insert(std::string_view key, uint64_t hash) {
  const uint64_t tag = hash >> kOffsetBits;
  size_t i = Home(hash);
  for (;;) {
    uint64_t slot = slots_[i];
    if (slot == 0) break;
    if ((slot >> kOffsetBits) == tag && SameBytes(KeyAt(slot & kOffsetMask), key)) return false;
    if (++i == capacity_) i = 0;
  }
  if (size_ + 1 >= grow_at_) {
    // Grow first, so that a failed allocation leaves the set as it was.
    Rehash(capacity_ + capacity_ / 2);
    return Insert(key, hash);
  }
  uint64_t offset = AppendKey(key);
  if (offset > kOffsetMask) throw std::bad_alloc();
  slots_[i] = (tag << kOffsetBits) | offset;
  ++size_;
  return true;
}

bool SeenSet::Contains(std::string_view key, uint64_t hash) const {
  return Find(key, hash, Mark{SIZE_MAX, 0}) != Found::kNo;
}

SeenSet::Found SeenSet::Find(std::string_view key, uint64_t hash, const Mark& mark) const {
  const uint64_t tag = hash >> kOffsetBits;
  for (size_t i = Home(hash);;) {
    uint64_t slot = slots_[i];
    if (slot == 0) return Found::kNo;
    if ((slot >> kOffsetBits) == tag && SameBytes(KeyAt(slot & kOffsetMask), key)) {
      return (slot & kOffsetMask) < mark.arena_used ? Found::kBefore : Found::kSince;
    }
    if (++i == capacity_) i = 0;
  }
}

void SeenSet::Rollback(const Mark& mark) {
  if (mark.arena_used >= arena_used_) return;
  std::vector<uint64_t> offsets;
  offsets.reserve(size_ - mark.size);
  for (uint64_t offset = mark.arena_used; offset < arena_used_;) {
    offsets.push_back(offset);
    std::string_view key = KeyAt(offset);
    offset = static_cast<uint64_t>(key.data() + key.size() - arena_);
  }
  // Newest first: each key then left the table exactly as its insertion
  // found it (a rehash inserts in arena order too), so every probe chain
  // of the older keys stays whole.
  for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
    size_t i = Home(Hash(KeyAt(*it)));
    while ((slots_[i] & kOffsetMask) != *it) {
      if (++i == capacity_) i = 0;
    }
    slots_[i] = 0;
  }
  arena_used_ = mark.arena_used;
  size_ = mark.size;
}

void SeenSet::Reserve(size_t distinct) {
  size_t want = static_cast<size_t>(static_cast<double>(distinct) / kMaxLoad) + 1;
  if (want > capacity_) Rehash(want);
}

void SeenSet::Rehash(size_t new_capacity) {
  auto* fresh = static_cast<uint64_t*>(MapZeroed(new_capacity * sizeof(uint64_t)));
  uint64_t* old = slots_;
  size_t old_capacity = capacity_;
  slots_ = fresh;
  capacity_ = new_capacity;
  grow_at_ = static_cast<size_t>(static_cast<double>(capacity_) * kMaxLoad);
  // Walking the arena in order reads it sequentially; only the writes into
  // the new table are random.
  uint64_t offset = 1;
  while (offset < arena_used_) {
    std::string_view key = KeyAt(offset);
    uint64_t hash = Hash(key);
    size_t i = Home(hash);
    while (slots_[i] != 0) {
      if (++i == capacity_) i = 0;
    }
    slots_[i] = ((hash >> kOffsetBits) << kOffsetBits) | offset;
    offset = static_cast<uint64_t>(key.data() + key.size() - arena_);
  }
  Unmap(old, old_capacity * sizeof(uint64_t));
}

}  // namespace quillmere
