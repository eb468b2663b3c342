// SPDX-License-Identifier: GPL-3.0-or-later
// The decision for batches of units, on one to eight threads, against a
// plain set: random keys with many repeats, hashes that collide on purpose
// (so that partitions, homes and tags say nothing), keys long enough to be
// kept in their block, and a run of batches that goes on across them.
#include "engine/decide/batch_decider.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace quillmere {
namespace {

uint64_t FewBits(std::string_view key) { return SeenSet::Hash(key) & 0xC000000000000F0Full; }
uint64_t ByLength(std::string_view key) { return key.size() * 0x9E3779B97F4A7C15ull; }

// A batch whose text is the given lines, cut in lines mode.
void Fill(UnitBatch* batch, const std::vector<std::string>& lines, SeenSet::HashFunction hash) {
  std::string text;
  for (const std::string& line : lines) {
    text.append(line);
    text.push_back('\n');
  }
  ASSERT_TRUE(batch->Reserve(text.size() + 1, 0));
  std::memcpy(batch->data(), text.data(), text.size());
  batch->set_size(text.size());
  CutOptions cut;
  cut.hash = hash;
  batch->Cut(cut, /*last=*/true);
}

TEST(BatchDecider, AgreesWithAPlainSet) {
  const struct {
    const char* name;
    SeenSet::HashFunction hash;
    int distinct;
  } hashes[] = {{"xxh3", nullptr, 50000},
                {"few hash bits", &FewBits, 3000},
                {"hash by length", &ByLength, 400}};
  for (const auto& h : hashes) {
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(std::string(h.name) + ", threads " + std::to_string(threads));
      std::mt19937_64 rng(threads);
      SeenSet set(h.hash == nullptr ? 8 : 3, h.hash);
      BatchDecider decider(&set, threads);
      tbb::task_arena arena(threads);
      std::unordered_set<std::string> seen;
      for (int round = 0; round < 6; ++round) {
        std::vector<std::string> lines;
        const int n = h.hash == nullptr ? 20000 : 1500;
        for (int i = 0; i < n; ++i) {
          std::string line(1, 'k');
          line.append(std::to_string(rng() % h.distinct));
          if (rng() % 500 == 0) line.append(6000, 'q');  // longer than a chunk
          lines.push_back(line);
        }
        UnitBatch batch;
        Fill(&batch, lines, h.hash);
        bool ok = false;
        arena.execute([&] { ok = decider.Decide(&batch); });
        ASSERT_TRUE(ok);
        ASSERT_EQ(batch.units.size(), lines.size());
        size_t wrong = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
          const bool expected = seen.insert(lines[i]).second;
          if ((batch.kept[i] != 0) != expected && ++wrong <= 3) {
            ADD_FAILURE() << "unit " << i << " of round " << round << ": expected "
                          << (expected ? "kept" : "removed");
          }
        }
        ASSERT_EQ(wrong, 0u);
        EXPECT_EQ(set.size(), seen.size());
      }
    }
  }
}

// A key as long as a block is kept in the block's memory, which the batch
// gives up; the text stays readable and the next block gets memory anew.
TEST(BatchDecider, LongKeyKeptWhereItLies) {
  SeenSet set(2);
  BatchDecider decider(&set, 1);
  const std::string longest(std::size_t{65} << 20, 'x');
  UnitBatch batch;
  Fill(&batch, {longest, "a", longest}, nullptr);
  const char* text = batch.data();
  ASSERT_TRUE(decider.Decide(&batch));
  EXPECT_EQ(batch.kept, (std::vector<uint8_t>{1, 1, 0}));
  EXPECT_EQ(batch.data(), text);
  EXPECT_TRUE(batch.Text(0) == longest);
  EXPECT_EQ(batch.capacity(), 0u);
  EXPECT_TRUE(set.Contains(longest, SeenSet::Hash(longest)));
  UnitBatch next;
  Fill(&next, {longest, "b"}, nullptr);
  ASSERT_TRUE(decider.Decide(&next));
  EXPECT_EQ(next.kept, (std::vector<uint8_t>{0, 1}));
}

}  // namespace
}  // namespace quillmere
