// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text/csv_scan.h"

#include <cstdint>
#include <cstring>

namespace quillmere {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// The high bit of each byte of x that is zero, exactly (no borrow crosses
// a byte that is not zero).
inline uint64_t ZeroBytes(uint64_t x) { return ~(((x & ~kHigh) + ~kHigh) | x | ~kHigh); }

inline uint64_t Load(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// Whether [begin, end) holds an odd number of quotes, eight bytes at a
// time: only the parity of the count matters.
bool OddQuotes(const char* begin, const char* end) {
  constexpr uint64_t kQuotes = kOnes * static_cast<unsigned char>('"');
  uint64_t marks = 0;
  for (; end - begin >= 8; begin += 8) marks ^= ZeroBytes(Load(begin) ^ kQuotes);
  // The high bits of the eight bytes folded into one.
  marks ^= marks >> 32;
  marks ^= marks >> 16;
  marks ^= marks >> 8;
  bool odd = (marks & 0x80) != 0;
  for (; begin < end; ++begin) odd ^= *begin == '"';
  return odd;
}

// The first position in [at, n) of `a` or `b`, or n.
size_t FindEither(const char* text, size_t at, size_t n, char a, char b) {
  const uint64_t va = kOnes * static_cast<unsigned char>(a);
  const uint64_t vb = kOnes * static_cast<unsigned char>(b);
  for (; n - at >= 8; at += 8) {
    const uint64_t x = Load(text + at);
    const uint64_t hits = ZeroBytes(x ^ va) | ZeroBytes(x ^ vb);
    if (hits != 0) return at + static_cast<size_t>(__builtin_ctzll(hits)) / 8;
  }
  for (; at < n; ++at) {
    if (text[at] == a || text[at] == b) return at;
  }
  return n;
}

}  // namespace

size_t CsvRecordEnd(const char* text, size_t from, size_t end, bool* quoted) {
  size_t at = from;
  while (at < end) {
    const void* hit = std::memchr(text + at, '\n', end - at);
    const size_t stop =
        hit == nullptr ? end : static_cast<size_t>(static_cast<const char*>(hit) - text);
    if (OddQuotes(text + at, text + stop)) *quoted = !*quoted;
    if (stop == end) return end;
    if (!*quoted) return stop;
    at = stop + 1;
  }
  return end;
}

bool CsvFields::Next(std::string_view* raw, bool* has_quotes) {
  if (done_) return false;
  *has_quotes = false;
  const size_t start = at_;
  const char* text = record_.data();
  const size_t n = record_.size();
  const char first = separator_[0];
  size_t i = at_;
  for (;;) {
    i = FindEither(text, i, n, first, '"');
    if (i == n) break;
    if (text[i] == '"') {
      // Inside quotes up to the next quote; one never closed takes the rest.
      *has_quotes = true;
      const void* close = std::memchr(text + i + 1, '"', n - i - 1);
      if (close == nullptr) break;
      i = static_cast<size_t>(static_cast<const char*>(close) - text) + 1;
      continue;
    }
    if (record_.compare(i, separator_.size(), separator_) == 0) {
      *raw = record_.substr(start, i - start);
      at_ = i + separator_.size();
      return true;
    }
    ++i;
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
