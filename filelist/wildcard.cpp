// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/wildcard.h"

#include <unicode/uchar.h>

#include "engine/text/utf8.h"

namespace quillmere {
namespace {

// Invalid bytes are moved above the Unicode range so that they can never be
// mistaken for the character with the same number.
constexpr char32_t kInvalidByteBase = 0x110000;

void AppendFolded(std::string_view text, std::u32string* out) {
  out->clear();
  out->reserve(text.size());
  bool valid = true;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t cp = utf8::Next(text, &pos, &valid);
    if (!valid) {
      out->push_back(kInvalidByteBase + cp);
    } else if (cp < 0x80) {
      out->push_back(cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp);
    } else {
      out->push_back(
          static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT)));
    }
  }
}

// Greedy matching with one back-track point: the last "*" seen takes one more
// character whenever the rest fails. Linear in practice, never exponential.
bool Glob(std::u32string_view pattern, std::u32string_view name) {
  size_t p = 0, n = 0;
  size_t star = std::u32string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
      ++p, ++n;
    } else if (star != std::u32string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

}  // namespace

WildcardPattern::WildcardPattern(std::string_view pattern) {
  AppendFolded(pattern, &folded_);
  matches_all_ = folded_ == U"*" || folded_ == U"*.*";
  optional_dot_star_ = folded_.size() >= 2 && folded_.ends_with(U".*");
}

bool WildcardPattern::Matches(std::string_view name) const {
  if (matches_all_) return true;
  std::u32string folded;
  AppendFolded(name, &folded);
  if (Glob(folded_, folded)) return true;
  if (!optional_dot_star_) return false;
  return Glob(std::u32string_view(folded_).substr(0, folded_.size() - 2), folded);
}

}  // namespace quillmere
