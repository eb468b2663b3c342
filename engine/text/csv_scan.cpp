// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text/csv_scan.h"

#include <algorithm>
#include <cstring>

namespace quillmere {
namespace {

// The number of quotes in [begin, end), by eight bytes at a time.
size_t CountQuotes(const char* begin, const char* end) {
  size_t count = 0;
  // A byte equal to '"' becomes zero after the XOR; the classic zero-byte
  // test marks it with its high bit, exactly (no borrow crosses a byte that
  // is not zero).
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  constexpr uint64_t kQuotes = kOnes * static_cast<unsigned char>('"');
  for (; end - begin >= 8; begin += 8) {
    uint64_t x;
    std::memcpy(&x, begin, 8);
    x ^= kQuotes;
    const uint64_t zero = ~(((x & ~kHigh) + ~kHigh) | x | ~kHigh);
    count += static_cast<size_t>(__builtin_popcountll(zero));
  }
  for (; begin < end; ++begin) count += *begin == '"' ? 1 : 0;
  return count;
}

}  // namespace

size_t CsvRecordEnd(const char* text, size_t from, size_t end, bool* quoted) {
  size_t at = from;
  while (at < end) {
    const void* hit = std::memchr(text + at, '\n', end - at);
    const size_t stop =
        hit == nullptr ? end : static_cast<size_t>(static_cast<const char*>(hit) - text);
    if ((CountQuotes(text + at, text + stop) & 1) != 0) *quoted = !*quoted;
    if (stop == end) return end;
    if (!*quoted) return stop;
    at = stop + 1;
  }
  return end;
}

bool CsvFields::Next(std::string_view* raw, bool* has_quotes) {
  if (done_) return false;
  bool quoted = false;
  *has_quotes = false;
  const size_t start = at_;
  const size_t n = record_.size();
  const char first = separator_[0];
  for (size_t i = at_; i < n; ++i) {
    const char c = record_[i];
    if (c == '"') {
      quoted = !quoted;
      *has_quotes = true;
      continue;
    }
    if (quoted || c != first) continue;
    if (record_.compare(i, separator_.size(), separator_) != 0) continue;
    *raw = record_.substr(start, i - start);
    at_ = i + separator_.size();
    return true;
  }
  *raw = record_.substr(start);
  done_ = true;
  return true;
}

void AppendUnquoted(std::string_view raw, std::string* out) {
  bool quoted = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c != '"') {
      out->push_back(c);
    } else if (quoted && i + 1 < raw.size() && raw[i + 1] == '"') {
      out->push_back('"');
      ++i;
    } else {
      quoted = !quoted;
    }
  }
}

}  // namespace quillmere
