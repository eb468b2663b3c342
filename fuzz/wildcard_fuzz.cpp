// SPDX-License-Identifier: GPL-3.0-or-later
// Wildcard matching against a plain dynamic-programming matcher over the
// same case-folded characters: "*" any run, "?" one character, a pattern
// ending in ".*" also matches without that dot, "*" and "*.*" match every
// name. One prepared pattern serves several names, and a name with no
// wildcard matches itself.
#include <fuzzer/FuzzedDataProvider.h>
#include <unicode/uchar.h>

#include "engine/text/utf8.h"
#include "filelist/wildcard.h"
#include "fuzz/fuzz_support.h"

namespace {

std::u32string Fold(std::string_view text) {
  std::u32string out;
  bool valid = true;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = quillmere::utf8::Next(text, &pos, &valid);
    if (!valid) {
      out.push_back(0x110000 + c);  // an invalid byte equals only itself
    } else {
      out.push_back(
          static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
    }
  }
  return out;
}

bool Glob(std::u32string_view p, std::u32string_view n) {
  // match[j]: p[0, i) matches n[0, j).
  std::vector<char> match(n.size() + 1, 0);
  match[0] = 1;
  for (char32_t pc : p) {
    std::vector<char> next(n.size() + 1, 0);
    if (pc == U'*') {
      char any = 0;
      for (size_t j = 0; j <= n.size(); ++j) next[j] = any = any || match[j];
    } else {
      for (size_t j = 1; j <= n.size(); ++j)
        next[j] = match[j - 1] && (pc == U'?' || pc == n[j - 1]);
    }
    match.swap(next);
  }
  return match[n.size()];
}

bool Reference(std::string_view pattern, std::string_view name) {
  std::u32string p = Fold(pattern), n = Fold(name);
  if (p == U"*" || p == U"*.*") return true;
  if (Glob(p, n)) return true;
  return p.size() >= 2 && p.ends_with(U".*") &&
         Glob(std::u32string_view(p).substr(0, p.size() - 2), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string pattern = in.ConsumeRandomLengthString(64);
  const std::string name = in.ConsumeRandomLengthString(256);

  const quillmere::WildcardPattern prepared(pattern);
  const bool matches = prepared.Matches(name);
  FUZZ_CHECK(matches == Reference(pattern, name));
  if (name.find_first_of("*?") == std::string::npos)
    FUZZ_CHECK(quillmere::WildcardPattern(name).Matches(name));

  std::string upper = name;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  FUZZ_CHECK(prepared.Matches(upper) == matches);
  return 0;
}
