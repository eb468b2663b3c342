// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "engine/seen_set.h"

namespace quillmere {
namespace {

TEST(SeenSet, AgreesWithStdSetThroughGrowth) {
  SeenSet seen;
  std::unordered_set<std::string> reference;
  // Keys of every length class of the varint prefix, with many repeats, so
  // the table grows several times and equal tags with different keys occur.
  for (uint64_t i = 0; i < 300000; ++i) {
    uint64_t v = (i * 2654435761u) % 120000;
    std::string key = std::to_string(v);
    if (v % 97 == 0) key.append(200 + v % 50, 'x');
    if (v % 1013 == 0) key.append(20000, 'y');
    ASSERT_EQ(seen.Insert(key), reference.insert(key).second) << i;
  }
  EXPECT_EQ(seen.size(), reference.size());
}

TEST(SeenSet, ExactBytes) {
  SeenSet seen;
  EXPECT_TRUE(seen.Insert(""));
  EXPECT_FALSE(seen.Insert(""));
  EXPECT_TRUE(seen.Insert(std::string("a\0b", 3)));
  EXPECT_TRUE(seen.Insert(std::string("a\0c", 3)));
  EXPECT_TRUE(seen.Insert("a "));
  EXPECT_TRUE(seen.Insert("a"));
  EXPECT_TRUE(seen.Insert("A"));
  EXPECT_FALSE(seen.Insert("a "));
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

// Keys of every short length that differ from each other in one byte only,
// at every position: the comparison must look at every byte.
TEST(SeenSet, KeysDifferingInOneByteAtAnyPosition) {
  SeenSet seen;
  for (size_t len = 1; len <= 40; ++len) {
    std::string base(len, 'a');
    ASSERT_TRUE(seen.Insert(base)) << len;
    for (size_t at = 0; at < len; ++at) {
      std::string other = base;
      other[at] = 'b';
      EXPECT_TRUE(seen.Insert(other)) << len << " at " << at;
      EXPECT_FALSE(seen.Insert(other)) << len << " at " << at;
    }
  }
}

}  // namespace
}  // namespace quillmere
