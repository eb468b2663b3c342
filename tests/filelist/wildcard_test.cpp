// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/wildcard.h"

#include <gtest/gtest.h>

#include "filelist/folder_intake.h"

namespace quillmere {
namespace {

// "*.*" also takes names without a dot or with only a leading one. Letters match whatever their
// case, outside ASCII too. "?" takes one whole character, and a final ".*" also matches a name
// with no extension at all. A byte that is no valid UTF-8 matches only itself.
TEST(WildcardPattern, WindowsRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "a.txt", true},
      {"*.*", "noext", true},
      {"*.*", ".hidden", true},
      {"*", "a.b.c", true},
      {"*.txt", "a.txt", true},
      {"*.txt", "A.TXT", true},
      {"*.TXT", "notes.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "atxt", false},
      {"*.txt", ".txt", true},
      {"*.txt", "a.tx", false},
      {"*.t?t", "a.tat", true},
      {"*.t?t", "a.tt", false},
      {"*.?", "a.\xc3\xa9", true},  // "?" takes one character, not one byte
      {"*.doc", "report.docx", false},
      {"*.doc*", "report.docx", true},
      {"readme.*", "README", true},
      {"readme.*", "readme.md", true},
      {"readme.*", "readmeX", false},
      {"*.\xc3\x89T\xc3\x89", "x.\xc3\xa9t\xc3\xa9", true},  // non-ASCII case
      {"*.\xd0\x94\xd0\x9e\xd0\x9a", "x.\xd0\xb4\xd0\xbe\xd0\xba", true},
      {"*.\xc3\xa9", "x.e", false},
      {"*a*b*c", "xaxbxcxabc", true},
      {"*a*b*c", "xaxbxcx", false},
      {"*.\xff", "x.\xff", true},  // invalid bytes match themselves
      {"*.\xff", "x.\xfe", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardPattern(c.pattern).Matches(c.name), c.match)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

TEST(PatternForExtension, ExtensionAnswerBecomesPattern) {
  // The answer is put after "*." exactly as typed, with no trimming; a lone "*" becomes "*.*".
  EXPECT_EQ(PatternForExtension("txt"), "*.txt");
  EXPECT_EQ(PatternForExtension("*"), "*.*");
  EXPECT_EQ(PatternForExtension(" .Doc"), "*. .Doc");  // taken exactly as typed
}

TEST(IsListableFileName, TildeAndHiddenNamesAreNotListed) {
  // A tilde excludes a name only when it comes first; a leading dot excludes it too.
  EXPECT_TRUE(IsListableFileName("a.txt"));
  EXPECT_TRUE(IsListableFileName("a~.txt"));
  EXPECT_FALSE(IsListableFileName("~$report.doc"));
  EXPECT_FALSE(IsListableFileName(".bashrc"));
}

}  // namespace
}  // namespace quillmere
