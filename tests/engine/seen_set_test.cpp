// SPDX-License-Identifier: GPL-3.0-or-later
// The seen set against a plain set of strings: through growth, in every
// partitioning, with hashes that collide on purpose (decisions must rest on
// the keys' bytes alone), and through marks and rollbacks.
#include "engine/decide/seen_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quillmere {
namespace {

uint64_t ConstantHash(std::string_view) { return 0x5555555555555555ull; }
uint64_t LengthHash(std::string_view key) { return key.size() * 0x9E3779B97F4A7C15ull; }
uint64_t FewBitsHash(std::string_view key) {
  return SeenSet::Hash(key) & 0xF00000000000000Full;  // partition and tag bits only
}

struct Hashing {
  const char* name;
  SeenSet::HashFunction hash;
};
const Hashing kHashings[] = {{"xxh3", nullptr},
                             {"every key one hash", &ConstantHash},
                             {"hash by length", &LengthHash},
                             {"few hash bits", &FewBitsHash}};

bool Add(SeenSet* set, const std::string& key) {
  const uint64_t hash = set->hash_function()(key);
  const SeenSet::Outcome outcome = set->Insert(key, hash);
  EXPECT_NE(outcome, SeenSet::Outcome::kFull);
  return outcome == SeenSet::Outcome::kNew;
}

// Keys of every length class of the varint prefix and beyond an arena
// chunk, with many repeats, so that tables grow several times.
std::string KeyFor(uint64_t v) {
  std::string key = std::to_string(v);
  if (v % 97 == 0) key.append(200 + v % 50, 'x');
  if (v % 1013 == 0) key.append(20000, 'y');
  return key;
}

TEST(SeenSet, AgreesWithAPlainSetInEveryPartitioning) {
  for (int bits : {0, 4, 12}) {
    for (const Hashing& h : kHashings) {
      SCOPED_TRACE(std::string(h.name) + ", partition bits " + std::to_string(bits));
      // Colliding hashes make every probe long: fewer keys then.
      const uint64_t count = h.hash == nullptr ? 300000 : 3000;
      SeenSet seen(bits, h.hash);
      std::unordered_set<std::string> reference;
      for (uint64_t i = 0; i < count; ++i) {
        const std::string key = KeyFor((i * 2654435761u) % (count * 2 / 5));
        ASSERT_EQ(Add(&seen, key), reference.insert(key).second) << i;
      }
      EXPECT_EQ(seen.size(), reference.size());
      for (const std::string& key : reference) {
        EXPECT_TRUE(seen.Contains(key, seen.hash_function()(key)));
      }
    }
  }
}

TEST(SeenSet, ExactBytes) {
  SeenSet seen(2);
  EXPECT_TRUE(Add(&seen, ""));
  EXPECT_FALSE(Add(&seen, ""));
  EXPECT_TRUE(Add(&seen, std::string("a\0b", 3)));
  EXPECT_TRUE(Add(&seen, std::string("a\0c", 3)));
  EXPECT_TRUE(Add(&seen, "a "));
  EXPECT_TRUE(Add(&seen, "a"));
  EXPECT_TRUE(Add(&seen, "A"));
  EXPECT_FALSE(Add(&seen, "a "));
}

// Keys of every short length that differ from each other in one byte only,
// at every position, all with one hash: the comparison must look at every
// byte.
TEST(SeenSet, KeysDifferingInOneByteAtAnyPosition) {
  SeenSet seen(0, &ConstantHash);
  for (size_t len = 1; len <= 40; ++len) {
    std::string base(len, 'a');
    ASSERT_TRUE(Add(&seen, base)) << len;
    for (size_t at = 0; at < len; ++at) {
      std::string other = base;
      other[at] = 'b';
      EXPECT_TRUE(Add(&seen, other)) << len << " at " << at;
      EXPECT_FALSE(Add(&seen, other)) << len << " at " << at;
    }
  }
}

// Marks taken at random points and rolled back to: the set then holds
// exactly what it held at the mark, tells keys before the mark from those
// after it, and goes on as a set that never saw what was forgotten.
TEST(SeenSet, RollbackForgetsExactlyWhatCameAfterTheMark) {
  for (const Hashing& h : kHashings) {
    SCOPED_TRACE(h.name);
    const bool slow = h.hash != nullptr;
    SeenSet seen(h.hash == nullptr ? 6 : 2, h.hash);
    std::unordered_set<std::string> reference;
    std::mt19937_64 rng(7);
    for (int round = 0; round < (slow ? 6 : 40); ++round) {
      const SeenSet::Mark mark = seen.GetMark();
      const std::unordered_set<std::string> before = reference;
      const int adds = slow ? 300 : static_cast<int>(rng() % 20000);
      for (int i = 0; i < adds; ++i) {
        const std::string key = KeyFor(rng() % (slow ? 900 : 60000));
        ASSERT_EQ(Add(&seen, key), reference.insert(key).second);
      }
      for (const std::string& key : reference) {
        const SeenSet::Found found = seen.Find(key, seen.hash_function()(key), mark);
        ASSERT_EQ(found, before.count(key) ? SeenSet::Found::kBefore : SeenSet::Found::kSince);
      }
      if (rng() % 2 == 0) {
        seen.Rollback(mark);
        reference = before;
        ASSERT_EQ(seen.size(), reference.size());
        for (int i = 0; i < 200; ++i) {
          const std::string key = KeyFor(rng() % (slow ? 900 : 60000));
          ASSERT_EQ(seen.Contains(key, seen.hash_function()(key)), reference.count(key) > 0);
        }
      }
      if (round % 7 == 3) seen.Reserve(reference.size() * 3);
    }
  }
}

// Tables that grew leave their old memory to the keys that come after: a set
// grown from empty holds about what one sized ahead holds, not its tables
// once more.
TEST(SeenSet, GrowingCostsAboutWhatSizingAheadCosts) {
  constexpr int kKeys = 3500000;
  auto fill = [](SeenSet* set) {
    char key[16];
    for (int i = 0; i < kKeys; ++i) {
      const int n = std::snprintf(key, sizeof key, "k%07d", i);
      const std::string_view view(key, static_cast<size_t>(n));
      ASSERT_EQ(set->Insert(view, SeenSet::Hash(view)), SeenSet::Outcome::kNew);
    }
  };
  SeenSet grown(2);
  fill(&grown);
  SeenSet sized(2);
  sized.Reserve(kKeys);
  fill(&sized);
  EXPECT_LT(grown.MemoryBytes(), sized.MemoryBytes() * 115 / 100)
      << "grown " << grown.MemoryBytes() << ", sized ahead " << sized.MemoryBytes();
}

}  // namespace
}  // namespace quillmere
