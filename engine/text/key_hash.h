// SPDX-License-Identifier: GPL-3.0-or-later
// The hash of an entity's key, which every table of keys uses (the seen
// set, the decision on disk, quillmere-mpi's owners). Include it only where
// keys are hashed: it brings xxHash in whole, inlined, since most keys are
// short and a call per key shows.
#pragma once

#include <cstdint>
#include <string_view>

#ifndef XXH_INLINE_ALL
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

namespace quillmere {

inline uint64_t KeyHash(std::string_view key) { return XXH3_64bits(key.data(), key.size()); }

// The hash of a key at a level of splitting on disk: independent of
// KeyHash and of every other level.
inline uint64_t KeyHashAtLevel(std::string_view key, int level) {
  return XXH3_64bits_withSeed(key.data(), key.size(), static_cast<XXH64_hash_t>(level));
}

}  // namespace quillmere
