// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/scramble.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere {
namespace {

// Each code is cast to char, so 128 to 255 become the matching single byte.
std::string Bytes(std::initializer_list<int> codes) {
  std::string bytes;
  for (int code : codes) bytes.push_back(static_cast<char>(code));
  return bytes;
}

TEST(ScrambleText, EveryByteFrom1To255RoundTripsAtEveryKeyPosition) {
  // Eight copies of each byte, each block starting at a multiple of the key's
  // length, so every byte meets every key letter.
  std::string text;
  for (int code = 1; code <= 255; ++code) {
    text.append(kScramblingKey.size(), static_cast<char>(code));
  }
  const std::string scrambled = ScrambleText(text, kScramblingKey);
  ASSERT_EQ(scrambled.size(), text.size());
  // No byte from 1 to 255 scrambles to NUL.
  EXPECT_EQ(scrambled.find('\0'), std::string::npos);
  const std::string back = UnscrambleText(scrambled, kScramblingKey);
  for (std::size_t i = 0; i < text.size(); ++i) {
    ASSERT_EQ(back[i], text[i]) << "byte " << static_cast<int>(static_cast<unsigned char>(text[i]))
                                << " at key position " << i % kScramblingKey.size();
  }
}

// Each byte is added to its key letter, and a sum above 255 loses 255. So 97 + 116 = 213, 139 +
// 116 = 255 stays, 140 + 116 = 256 gives 1, and 255 + 116 = 371 gives 116. Results therefore stay
// between 1 and 255, and unscrambling subtracts back.
TEST(ScrambleText, SumsAroundTheWrap) {
  // 't' (116) is the key's first letter.
  struct Case {
    const char* name;
    int plain;
    int scrambled;
  };
  const Case cases[] = {
      {"sum below the wrap", 97, 213},
      {"sum of exactly 255 stays 255", 139, 255},
      {"sum of 256 becomes 1, not 0", 140, 1},
      {"largest sum", 255, 116},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScrambleText(Bytes({c.plain}), kScramblingKey), Bytes({c.scrambled})) << c.name;
    EXPECT_EQ(UnscrambleText(Bytes({c.scrambled}), kScramblingKey), Bytes({c.plain})) << c.name;
  }
}

TEST(ScrambleText, KeyRepeatsAlongTheText) {
  // "/a" meets 't' (116) and 'r' (114); the ninth byte meets 't' again.
  EXPECT_EQ(ScrambleText("/a", kScramblingKey), Bytes({163, 211}));
  // The ninth 'a' gives 213 again, like the first, since the key repeats every eight bytes.
  EXPECT_EQ(ScrambleText("aaaaaaaaa", kScramblingKey),
            Bytes({213, 211, 198, 215, 208, 205, 202, 207, 213}));
}

TEST(ScrambleText, OneLetterKeyShiftsEveryByteAlike) {
  // With 'a' (97) as the whole key, 'A' gives 65 + 97 = 162, and each following letter one more.
  EXPECT_EQ(ScrambleText("ABC", "a"), Bytes({162, 163, 164}));
  EXPECT_EQ(UnscrambleText(Bytes({162, 163, 164}), "a"), "ABC");
}

// An empty text or an empty key returns the input unchanged.
TEST(ScrambleText, DegenerateInputsComeBackUnchanged) {
  EXPECT_EQ(ScrambleText("", kScramblingKey), "");
  EXPECT_EQ(UnscrambleText("", kScramblingKey), "");
  EXPECT_EQ(ScrambleText("path", ""), "path");
  EXPECT_EQ(UnscrambleText("path", ""), "path");
  // The plain rule would bring a NUL back as 255.
  const std::string with_nul = Bytes({'a', 0, 'b'});
  // A NUL stays a NUL wherever it falls, and the round trip keeps it.
  EXPECT_EQ(ScrambleText(with_nul, kScramblingKey)[1], '\0');
  EXPECT_EQ(UnscrambleText(ScrambleText(with_nul, kScramblingKey), kScramblingKey), with_nul);
}

// Multi-byte paths and bytes that are no valid UTF-8 survive the round trip unchanged, while the
// scrambled form differs.
TEST(ScrambleText, SampleListOfUtf8PathsRoundTrips) {
  const std::string list =
      "/home/ren\xc3\xa9/Quillmere/Samples/1-lines-a.txt|/usr/share/quillmere/Samples/"
      "\xe6\x97\xa5\xe6\x9c\xac.txt|/tmp/\xff\xfe invalid UTF-8";
  const std::string scrambled = ScrambleText(list, kScramblingKey);
  EXPECT_NE(scrambled, list);
  EXPECT_EQ(UnscrambleText(scrambled, kScramblingKey), list);
}

}  // namespace
}  // namespace quillmere
