// SPDX-License-Identifier: GPL-3.0-or-later
// File name patterns with the rules users of the original Windows program
// know: "*" matches any run of characters, "?" exactly one, letter case is
// ignored, and a pattern ending in ".*" also matches names without that dot,
// so "*.*" matches every name and "readme.*" matches "readme".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// A pattern prepared once for matching many names. Names and patterns are
// UTF-8; case is compared by Unicode simple case folding, and a byte that is
// not valid UTF-8 matches only itself (or a wildcard). Immutable after
// construction, so one object may be shared between threads.
class WildcardPattern {
 public:
  explicit WildcardPattern(std::string_view pattern);

  bool Matches(std::string_view name) const;

 private:
  bool matches_all_ = false;
  bool optional_dot_star_ = false;  // the pattern ends in ".*"
  std::u32string folded_;
};

}  // namespace quillmere
