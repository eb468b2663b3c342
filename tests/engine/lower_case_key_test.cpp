// SPDX-License-Identifier: GPL-3.0-or-later
// The lower-case key at the edges of the ASCII letters and past the basic
// multilingual plane, through each of its paths: the quick test for capitals
// eight bytes at a time and byte by byte, the ASCII loop, and the loop that
// takes over after the first byte of 0x80 or more.
#include <gtest/gtest.h>

#include <string>

#include "engine/text/text_codec.h"

namespace quillmere {
namespace {

// The key of ASCII text: 'A' to 'Z' become 'a' to 'z', nothing else moves.
std::string AsciiKey(const std::string& text) {
  std::string key = text;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return key;
}

std::string Lower(const std::string& text) {
  std::string key;
  AppendLowerCase(text, &key);
  return key;
}

// Every ASCII byte, at every place of texts of 1 to 17 bytes (a place in an
// eight-byte word and in the bytes after the last word), after ASCII alone
// and after a letter of two bytes (the loop past the fast path). Catches a
// bound that is one off at either end of the letters: 'Z' or 'A' left upper
// case, '@' or '[' taken for a capital (lowered to '`' or '{'), in the key or
// in the quick test that lets a text skip lower-casing.
TEST(LowerCaseKey, AsciiLettersAndTheirNeighboursOnEveryPath) {
  const std::string kFillers[] = {"q", "Q"};
  const std::string kLeads[] = {"", "\xC3\xA9"};  // é
  for (const std::string& lead : kLeads) {
    for (const std::string& filler : kFillers) {
      for (size_t length = 1; length <= 17; ++length) {
        for (size_t at = 0; at < length; ++at) {
          for (int b = 1; b < 0x80; ++b) {
            std::string text = lead;
            for (size_t i = 0; i < length; ++i) text += i == at ? static_cast<char>(b) : filler[0];
            SCOPED_TRACE("byte " + std::to_string(b) + " at " + std::to_string(at) + " of " +
                         std::to_string(length) + (lead.empty() ? "" : ", after a letter of two") +
                         ", among " + filler);
            const std::string want = lead + AsciiKey(text.substr(lead.size()));
            ASSERT_EQ(Lower(text), want);
            const bool capitals = want != text;
            ASSERT_EQ(NeedsLowerCase(text), !lead.empty() || capitals);
          }
        }
      }
    }
  }
}

// Letters of four bytes in UTF-8 (a surrogate pair in UTF-16): U+10400 to
// U+10427 have their lower case at U+10428 to U+1044F. Catches a decoder
// that takes a four-byte sequence for bytes that are not UTF-8 (left as
// they are), and an encoder that writes a code point past U+FFFF wrongly.
TEST(LowerCaseKey, LettersOutsideTheBasicMultilingualPlane) {
  struct Case {
    const char* name;
    std::string text, key;
  } cases[] = {
      {"capital long i", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
      {"last capital", "\xF0\x90\x90\xA7", "\xF0\x90\x91\x8F"},
      {"small stays", "\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8"},
      {"between ascii", "A\xF0\x90\x90\x80Z", "a\xF0\x90\x90\xA8z"},
      {"after a letter of two", "\xC3\x89\xF0\x90\x90\x80", "\xC3\xA9\xF0\x90\x90\xA8"},
      {"ascii after it", "\xF0\x90\x90\x80@AZ[`az{", "\xF0\x90\x90\xA8@az[`az{"},
      {"a symbol of four bytes stays", "\xF0\x9F\x98\x80Q", "\xF0\x9F\x98\x80q"},
      {"cut sequence stays", "\xF0\x90\x90", "\xF0\x90\x90"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lower(c.text), c.key) << c.name;
    EXPECT_TRUE(NeedsLowerCase(c.text)) << c.name;
  }
}

}  // namespace
}  // namespace quillmere
