// SPDX-License-Identifier: GPL-3.0-or-later
// The one slot layout of the engine's tables of keys, shared by the seen set
// (in memory) and the on-disk decider.
//
// A table is an array of slots probed linearly from a key's home slot. A
// slot holds the offset of the key in an arena, where the key lies as
// [varint length][bytes], and a tag of low bits of the key's hash, so that a
// probe rarely reads key bytes that cannot match. An all-zero slot is empty:
// offset 0 never names a key. Two widths serve: four-byte slots for the many
// small tables of the seen set, eight-byte slots for the on-disk decider's
// one large table. Homes come from hash bits the tag does not use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quillmere {

template <typename SlotType, int kTagBitCount>
struct SlotLayout {
  using Slot = SlotType;
  static constexpr int kTagBits = kTagBitCount;
  static constexpr int kOffsetBits = static_cast<int>(sizeof(Slot) * 8) - kTagBits;
  // The largest offset a slot can hold.
  static constexpr uint64_t kMaxOffset = (uint64_t{1} << kOffsetBits) - 1;
  static constexpr Slot kTagMask = static_cast<Slot>((uint64_t{1} << kTagBits) - 1);

  static Slot Tag(uint64_t hash) { return static_cast<Slot>(hash) & kTagMask; }
  static Slot Make(uint64_t offset, uint64_t hash) {
    return static_cast<Slot>((static_cast<Slot>(offset) << kTagBits) | Tag(hash));
  }
  static uint64_t Offset(Slot slot) { return static_cast<uint64_t>(slot) >> kTagBits; }
  static bool TagMatches(Slot slot, uint64_t hash) { return (slot & kTagMask) == Tag(hash); }
};

// Four-byte slots: an arena of up to 16 MiB, an eight-bit tag.
using SmallSlots = SlotLayout<uint32_t, 8>;
// Eight-byte slots: an arena of up to 1 TiB, a 24-bit tag.
using WideSlots = SlotLayout<uint64_t, 24>;

// Most keys are short: compare them with a few overlapping loads rather
// than a call to memcmp.
inline bool SameBytes(const char* p, const char* q, size_t n) {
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

// Linear probing over `capacity` slots from `home`: the index of the slot
// that holds `key`, or of the empty slot where it would go. `key_at(offset)`
// gives the key an offset names. The table must have an empty slot.
template <typename Layout, typename KeyAt>
size_t ProbeSlots(const typename Layout::Slot* slots, size_t capacity, size_t home,
                  std::string_view key, uint64_t hash, const KeyAt& key_at) {
  for (size_t i = home;;) {
    const typename Layout::Slot slot = slots[i];
    if (slot == 0) return i;
    if (Layout::TagMatches(slot, hash)) {
      std::string_view other = key_at(Layout::Offset(slot));
      if (other.size() == key.size() && SameBytes(other.data(), key.data(), key.size())) return i;
    }
    if (++i == capacity) i = 0;
  }
}

}  // namespace quillmere
