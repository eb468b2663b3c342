// SPDX-License-Identifier: GPL-3.0-or-later
// The one encoding of lengths and position gaps the engine writes: little
// endian base-128 varints, seven bits a byte, the high bit set on every byte
// but the last. Used by the seen set's key arenas and the spill files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmere {

inline constexpr size_t kMaxVarintLength = 10;

// Bytes that PutVarint writes for v (1 to 10).
inline size_t VarintLength(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) v >>= 7, ++n;
  return n;
}

// Writes v at out and returns the byte after it.
inline char* PutVarint(char* out, uint64_t v) {
  while (v >= 0x80) *out++ = static_cast<char>(v | 0x80), v >>= 7;
  *out++ = static_cast<char>(v);
  return out;
}

// Reads a varint from *p, stopping at limit; advances *p past it. False when
// the bytes end or run past ten before the varint does.
inline bool GetVarint(const char** p, const char* limit, uint64_t* v) {
  uint64_t result = 0;
  for (int shift = 0; shift < 64 && *p < limit; shift += 7) {
    auto byte = static_cast<unsigned char>(*(*p)++);
    result |= uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) {
      *v = result;
      return true;
    }
  }
  return false;
}

// Reads a varint known to be whole (written by PutVarint into memory the
// caller owns).
inline uint64_t GetVarintUnchecked(const char** p) {
  const auto* q = reinterpret_cast<const unsigned char*>(*p);
  uint64_t v = *q & 0x7Fu;
  int shift = 7;
  while (*q++ & 0x80) v |= uint64_t{*q & 0x7Fu} << shift, shift += 7;
  *p = reinterpret_cast<const char*>(q);
  return v;
}

}  // namespace quillmere
