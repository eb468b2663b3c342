// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decide/seen_set.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/text/key_hash.h"
#include "engine/varint.h"

namespace quillmere {
namespace {

constexpr size_t kRegionSize = size_t{64} << 20;
constexpr size_t kHugePage = size_t{2} << 20;
// Marks the rest of a chunk as empty: the next entry starts in the next one.
// No large key is empty, so the value never names a key.
constexpr uint64_t kSkipMarker = 1;

}  // namespace

uint64_t SeenSet::Hash(std::string_view key) { return KeyHash(key); }

SeenSet::SeenSet(int partition_bits, HashFunction hash)
    : bits_(std::clamp(partition_bits, 0, kMaxPartitionBits)),
      hash_(hash != nullptr ? hash : &KeyHash),
      parts_(size_t{1} << bits_) {}

SeenSet::~SeenSet() {
  for (auto& [base, bytes] : regions_) munmap(base, bytes);
}

int SeenSet::PartitionBitsFor(uint64_t bytes) {
  // About a megabyte of input per partition: its keys and slots then stay
  // well within the reach of the caches and of one arena's offsets.
  int bits = 4;
  while (bits < kMaxPartitionBits && (uint64_t{1} << (bits + 20)) < bytes) ++bits;
  return bits;
}

std::string_view SeenSet::KeyAt(const Part& p, uint64_t offset) {
  const char* entry = EntryAt(p, offset);
  const uint64_t head = GetVarintUnchecked(&entry);
  const size_t length = static_cast<size_t>(head >> 1);
  if ((head & 1) == 0) return {entry, length};
  const char* block;
  std::memcpy(&block, entry, sizeof block);
  return {block, length};
}

char* SeenSet::Take(size_t bytes) {
  // Blocks are cut in order from large regions, in multiples of a cache
  // line; a block freed by a table that grew serves the next request of
  // its size.
  const size_t block = (bytes + 63) & ~size_t{63};
  std::lock_guard<std::mutex> lock(region_mutex_);
  auto it = free_blocks_.find(block);
  if (it != free_blocks_.end() && !it->second.empty()) {
    char* reused = it->second.back();
    it->second.pop_back();
    return reused;
  }
  if (region_next_ == nullptr || region_next_ + block > region_end_) {
    // The keys and slots are hit at random: huge pages keep the
    // processor's address translation from missing at every hit.
    const size_t mapped = std::max(kRegionSize, (block + kHugePage - 1) & ~(kHugePage - 1));
    void* base = mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(base) + kHugePage - 1) &
                                            ~(uintptr_t{kHugePage} - 1));
    madvise(aligned, mapped, MADV_HUGEPAGE);
    regions_.emplace_back(static_cast<char*>(base), mapped + kHugePage);
    region_next_ = aligned;
    region_end_ = aligned + mapped;
  }
  char* at = region_next_;
  region_next_ += block;
  memory_.fetch_add(block, std::memory_order_relaxed);
  return at;
}

void SeenSet::Give(char* block, size_t bytes) {
  if (block == nullptr) return;
  bytes = (bytes + 63) & ~size_t{63};
  std::lock_guard<std::mutex> lock(region_mutex_);
  // A table that grew is cut into arena chunks: the arenas take far more
  // memory than the tables and keep taking it, so the table's pages, which
  // the kernel has already handed out and zeroed, hold keys next instead
  // of fresh ones. (A set that grows all the way doubles each table
  // several times: kept for tables of the same size, what the old ones
  // took was most of the slots' memory over again.)
  std::vector<char*>& chunks = free_blocks_[kChunkSize];
  while (bytes >= kChunkSize) {
    bytes -= kChunkSize;
    chunks.push_back(block + bytes);
  }
  if (bytes > 0) free_blocks_[bytes].push_back(block);
}

char* SeenSet::Allocate(Part& p, uint32_t bytes, uint32_t* offset) {
  uint64_t at = p.used;
  if (at == 0) at = 1;  // offset 0 never names a key
  const uint64_t room = kChunkSize - (at & (kChunkSize - 1));
  if ((at & (kChunkSize - 1)) == 0 || bytes > room) {
    // Entries never straddle chunks: the rest of this one stays empty.
    if ((at & (kChunkSize - 1)) != 0 && (at >> kChunkBits) < p.chunks.size()) {
      PutVarint(p.chunks[at >> kChunkBits] + (at & (kChunkSize - 1)), kSkipMarker);
      at = (at | (kChunkSize - 1)) + 1;
    }
  }
  if (at + bytes - 1 > SmallSlots::kMaxOffset) return nullptr;
  const size_t chunk = static_cast<size_t>(at >> kChunkBits);
  if (chunk >= p.chunks.size()) {
    char* fresh = Take(kChunkSize);
    if (fresh == nullptr) return nullptr;
    p.chunks.push_back(fresh);
  }
  *offset = static_cast<uint32_t>(at);
  p.used = static_cast<uint32_t>(at + bytes);
  char* entry = p.chunks[chunk] + (at & (kChunkSize - 1));
  p.tail = entry + bytes;
  return entry;
}

bool SeenSet::Resize(Part& p, uint32_t capacity) {
  auto* fresh = reinterpret_cast<uint32_t*>(Take(size_t{capacity} * sizeof(uint32_t)));
  if (fresh == nullptr) return false;
  std::memset(fresh, 0, size_t{capacity} * sizeof(uint32_t));
  const size_t table = capacity;
  // Walking the arena in order reads it sequentially and puts the keys in
  // the order they came, as inserting them one by one would.
  for (uint64_t at = 1; at < p.used;) {
    const char* entry = EntryAt(p, at);
    const char* after = entry;
    const uint64_t head = GetVarintUnchecked(&after);
    if (head == kSkipMarker) {
      at = (at | (kChunkSize - 1)) + 1;
      continue;
    }
    const std::string_view key = KeyAt(p, at);
    const uint64_t hash = hash_(key);
    size_t i = HomeIn(capacity, hash);
    while (fresh[i] != 0) {
      if (++i == table) i = 0;
    }
    fresh[i] = SmallSlots::Make(at, hash);
    at += static_cast<uint64_t>(after - entry) + ((head & 1) ? sizeof(char*) : (head >> 1));
  }
  if (p.slots != nullptr) Give(reinterpret_cast<char*>(p.slots), size_t{p.capacity} * 4);
  p.slots = fresh;
  p.capacity = capacity;
  p.grow_at = static_cast<uint32_t>(static_cast<double>(capacity) * kMaxLoad);
  return true;
}

SeenSet::Outcome SeenSet::Insert(size_t partition, std::string_view key, uint64_t hash,
                                 char** adopt) {
  Part& p = parts_[partition];
  if (p.slots == nullptr && !Resize(p, 16)) return Outcome::kFull;
  auto key_at = [&p](uint64_t offset) { return KeyAt(p, offset); };
  size_t i = ProbeSlots<SmallSlots>(p.slots, p.capacity, Home(p, hash), key, hash, key_at);
  if (p.slots[i] != 0) {
    return SmallSlots::Offset(p.slots[i]) < p.base ? Outcome::kSeenInBase : Outcome::kSeen;
  }
  if (p.size + 1 > p.grow_at) {
    // Grow first, so that a failure leaves the set as it was.
    if (p.capacity >= (uint32_t{1} << 30) || !Resize(p, p.capacity * 2)) return Outcome::kFull;
    i = ProbeSlots<SmallSlots>(p.slots, p.capacity, Home(p, hash), key, hash, key_at);
  }
  const bool large = key.size() > kLargeKey;
  const uint64_t head = uint64_t{key.size()} * 2 + (large ? 1 : 0);
  const size_t body = large ? sizeof(char*) : key.size();
  std::unique_ptr<char, FreeBlock> block;
  const char* where = key.data();
  size_t block_bytes = key.size();
  if (large && adopt != nullptr && *adopt != nullptr) {
    // Taken whole, the key where it lies: a long key costs its memory once.
    block.reset(*adopt);
    block_bytes = 0;
  } else if (large) {
    block.reset(static_cast<char*>(std::malloc(std::max<size_t>(1, key.size()))));
    if (block == nullptr) return Outcome::kFull;
    std::memcpy(block.get(), key.data(), key.size());
    where = block.get();
  }
  uint32_t offset = 0;
  char* entry = Allocate(p, static_cast<uint32_t>(VarintLength(head) + body), &offset);
  if (entry == nullptr) {
    if (block_bytes == 0) (void)block.release();  // still the caller's
    return Outcome::kFull;
  }
  entry = PutVarint(entry, head);
  if (large) {
    std::memcpy(entry, &where, sizeof where);
    if (block_bytes == 0) {
      *adopt = nullptr;
      block_bytes = key.size();
    }
    memory_.fetch_add(block_bytes, std::memory_order_relaxed);
    p.large.push_back({std::move(block), block_bytes});
  } else {
    std::memcpy(entry, key.data(), key.size());
  }
  p.slots[i] = SmallSlots::Make(offset, hash);
  ++p.size;
  return Outcome::kNew;
}

bool SeenSet::Contains(std::string_view key, uint64_t hash) const {
  const Part& p = parts_[PartitionOf(hash)];
  if (p.slots == nullptr) return false;
  auto key_at = [&p](uint64_t offset) { return KeyAt(p, offset); };
  size_t i = ProbeSlots<SmallSlots>(p.slots, p.capacity, Home(p, hash), key, hash, key_at);
  return p.slots[i] != 0;
}

SeenSet::Found SeenSet::Find(std::string_view key, uint64_t hash, const Mark& mark) const {
  const size_t partition = PartitionOf(hash);
  const Part& p = parts_[partition];
  if (p.slots == nullptr) return Found::kNo;
  auto key_at = [&p](uint64_t offset) { return KeyAt(p, offset); };
  size_t i = ProbeSlots<SmallSlots>(p.slots, p.capacity, Home(p, hash), key, hash, key_at);
  if (p.slots[i] == 0) return Found::kNo;
  const uint64_t offset = SmallSlots::Offset(p.slots[i]);
  if (offset < p.base) return Found::kBase;
  const uint32_t before = partition < mark.parts.size() ? mark.parts[partition].used : 0;
  return offset < before ? Found::kBefore : Found::kSince;
}

void SeenSet::SetBase() {
  for (Part& p : parts_) p.base = p.used;
}

SeenSet::Mark SeenSet::GetMark() const {
  Mark mark;
  mark.parts.resize(parts_.size());
  for (size_t i = 0; i < parts_.size(); ++i) {
    const Part& p = parts_[i];
    mark.parts[i] = {p.used, p.size, static_cast<uint32_t>(p.large.size())};
  }
  return mark;
}

void SeenSet::Rollback(const Mark& mark) {
  for (size_t q = 0; q < parts_.size(); ++q) {
    Part& p = parts_[q];
    const Mark::PartMark m = q < mark.parts.size() ? mark.parts[q] : Mark::PartMark{};
    if (m.used >= p.used) continue;
    std::vector<uint32_t> offsets;
    offsets.reserve(p.size - m.size);
    for (uint64_t at = std::max<uint32_t>(m.used, 1); at < p.used;) {
      const char* entry = EntryAt(p, at);
      const char* after = entry;
      const uint64_t head = GetVarintUnchecked(&after);
      if (head == kSkipMarker) {
        at = (at | (kChunkSize - 1)) + 1;
        continue;
      }
      offsets.push_back(static_cast<uint32_t>(at));
      at += static_cast<uint64_t>(after - entry) + ((head & 1) ? sizeof(char*) : (head >> 1));
    }
    // Newest first: each key then leaves the table exactly as its insertion
    // found it (a resize inserts in arena order too), so every probe chain
    // of the older keys stays whole.
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
      const uint64_t hash = hash_(KeyAt(p, *it));
      size_t i = Home(p, hash);
      while (SmallSlots::Offset(p.slots[i]) != *it) {
        if (++i == p.capacity) i = 0;
      }
      p.slots[i] = 0;
    }
    while (p.large.size() > m.large) {
      memory_.fetch_sub(p.large.back().second, std::memory_order_relaxed);
      p.large.pop_back();
    }
    p.used = m.used;
    p.tail = nullptr;
    p.size = m.size;
  }
}

void SeenSet::Reserve(size_t distinct) {
  // Sized close to the load it may have: a table sized ahead is never
  // much emptier than one that grew.
  const double per = static_cast<double>(distinct / parts_.size() + 1);
  const auto capacity =
      static_cast<uint32_t>(std::min(per / (kMaxLoad - 0.03), double{uint32_t{1} << 30}) + 16);
  for (Part& p : parts_) {
    if (p.slots == nullptr || p.capacity < capacity) {
      if (!Resize(p, capacity)) return;
    }
  }
}

size_t SeenSet::size() const {
  size_t n = 0;
  for (const Part& p : parts_) n += p.size;
  return n;
}

}  // namespace quillmere
