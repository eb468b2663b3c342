// SPDX-License-Identifier: GPL-3.0-or-later
// Where an entity may be cut: the block reader's last boundary and the
// cluster run's first boundary after an arbitrary point must name the same
// places the cutting finds from the start.
#include "engine/text/entity_bounds.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace quillmere {
namespace {

// The ends of the boundary texts found from the start, left to right,
// never overlapping, as UnitBatch::Cut finds separators.
std::vector<size_t> BoundariesFromStart(const std::string& text, const std::string& boundary) {
  std::vector<size_t> ends;
  if (boundary.empty()) return ends;
  for (size_t at = 0; (at = text.find(boundary, at)) != std::string::npos;) {
    at += boundary.size();
    ends.push_back(at);
  }
  return ends;
}

TEST(EntityBounds, BoundaryTextOfEachMode) {
  EXPECT_EQ(BoundaryText(SeparatorMode::kLines, ""), "\n");
  EXPECT_EQ(BoundaryText(SeparatorMode::kTabs, "\t"), "\t");
  EXPECT_EQ(BoundaryText(SeparatorMode::kCustom, ";;"), ";;");
  EXPECT_EQ(BoundaryText(SeparatorMode::kCustom, ""), "");
}

TEST(EntityBounds, FoundFromAnywhereOnlyWhenNoStartIsAlsoAnEnd) {
  struct Case {
    const char* boundary;
    bool anywhere;
  };
  const Case cases[] = {
      {"\n", true},       {"\t", true},  {";", true},   {"ab", true},
      {"\xC3\xA9", true}, {"abc", true}, {";;", false}, {"aba", false},
      {"abab", false},    {"aab", true}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boundary);
    EXPECT_EQ(FoundFromAnywhere(c.boundary), c.anywhere);
  }
}

// Every boundary a scan from an arbitrary point finds is one the scan from
// the start finds, when the boundary text is found from anywhere; the
// last boundary of a growing text is the same however it grew.
TEST(EntityBounds, ScansAgreeWithTheCutFromTheStart) {
  std::mt19937_64 rng(11);
  const std::string pieces[] = {"a", "b", ";", ";;", "\n", "ab", "\xC3\xA9", "x"};
  for (const std::string boundary : {"\n", ";", "ab", "\xC3\xA9", ";;", "aba"}) {
    for (int round = 0; round < 200; ++round) {
      std::string text;
      const size_t n = rng() % 40;
      for (size_t i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
      const std::vector<size_t> ends = BoundariesFromStart(text, boundary);
      SCOPED_TRACE("\"" + boundary + "\" in \"" + text + "\"");

      BoundaryScanner whole(boundary);
      EXPECT_EQ(whole.LastBefore(text.data(), text.size()), ends.empty() ? 0 : ends.back());
      BoundaryScanner grown(boundary);
      for (size_t end = 0; end <= text.size(); end += 1 + rng() % 5) {
        size_t last = 0;
        for (size_t e : ends) last = e <= end ? e : last;
        EXPECT_EQ(grown.LastBefore(text.data(), end), last) << "at " << end;
      }

      if (!FoundFromAnywhere(boundary)) continue;
      const std::set<size_t> from_start(ends.begin(), ends.end());
      for (size_t x = 0; x < text.size(); ++x) {
        const size_t hit = whole.FirstEnd(std::string_view(text).substr(x));
        if (hit == std::string_view::npos) continue;
        EXPECT_EQ(from_start.count(x + hit), 1u) << "from " << x;
      }
    }
  }
}

TEST(EntityBounds, EmptySeparatorHasNoBoundary) {
  BoundaryScanner scanner("");
  const std::string text = "a;b\nc";
  EXPECT_EQ(scanner.LastBefore(text.data(), text.size()), 0u);
  EXPECT_EQ(scanner.FirstEnd(text), std::string_view::npos);
}

}  // namespace
}  // namespace quillmere
