// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/scramble.h"

namespace quillmere {

namespace {

// The key byte at this position, the key repeating; both callers return early on an empty key, so
// the modulo never divides by zero.
unsigned char KeyByte(std::string_view key, std::size_t position) {
  return static_cast<unsigned char>(key[position % key.size()]);
}

}  // namespace

std::string ScrambleText(std::string_view text, std::string_view key) {
  std::string result(text);
  if (key.empty()) return result;
  for (std::size_t i = 0; i < result.size(); ++i) {
    const unsigned c = static_cast<unsigned char>(result[i]);
    if (c == 0) continue;
    unsigned sum = c + KeyByte(key, i);
    // Wraps over 1 to 255 rather than 0 to 255, so the result is never NUL: c = 200, k = 100 gives
    // 300 - 255 = 45.
    if (sum >= 256) sum -= 255;
    result[i] = static_cast<char>(sum);
  }
  return result;
}

std::string UnscrambleText(std::string_view text, std::string_view key) {
  std::string result(text);
  if (key.empty()) return result;
  for (std::size_t i = 0; i < result.size(); ++i) {
    const int c = static_cast<unsigned char>(result[i]);
    if (c == 0) continue;
    int difference = c - KeyByte(key, i);
    // Undoes the wrap: 45 - 100 = -55, plus 255 gives back 200.
    if (difference <= 0) difference += 255;
    result[i] = static_cast<char>(difference);
  }
  return result;
}

}  // namespace quillmere
