// SPDX-License-Identifier: GPL-3.0-or-later
// The one UTF-8 decoder: for converting to UTF-16, lower-casing keys, and
// testing and matching file names. Linux file names are bytes; the
// locale's narrow encoding is UTF-8, so a name that is not valid UTF-8 is
// one the narrow encoding cannot represent.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillmere::utf8 {

// Decodes the code point that starts at text[*pos] and moves *pos past it.
// A byte that does not start a valid, shortest-form sequence (stray
// continuation bytes, overlong forms, surrogates, values above U+10FFFF) is
// consumed alone; *valid is then false and the byte's value is returned.
inline char32_t Next(std::string_view text, size_t* pos, bool* valid) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const size_t start = *pos;
  const unsigned char lead = byte(start);
  *valid = true;
  if (lead < 0x80) {
    *pos = start + 1;
    return lead;
  }
  size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  }
  if (length != 0 && start + length <= text.size()) {
    size_t i = start + 1;
    for (; i < start + length; ++i) {
      if ((byte(i) & 0xC0) != 0x80) break;
      cp = (cp << 6) | (byte(i) & 0x3F);
    }
    if (i == start + length && cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
      *pos = i;
      return cp;
    }
  }
  *valid = false;
  *pos = start + 1;
  return lead;
}

// The number of characters in the text, each invalid byte counting as one.
inline size_t CountCharacters(std::string_view text) {
  size_t count = 0;
  bool valid = true;
  for (size_t pos = 0; pos < text.size(); ++count) Next(text, &pos, &valid);
  return count;
}

inline bool IsValid(std::string_view text) {
  bool valid = true;
  for (size_t pos = 0; pos < text.size();) {
    Next(text, &pos, &valid);
    if (!valid) return false;
  }
  return true;
}

}  // namespace quillmere::utf8
