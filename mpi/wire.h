// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes the ranks of a job send each other about files: numbers as
// varints, texts with their length first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/varint.h"

namespace quillmere {

class Wire {
 public:
  void U64(uint64_t v) {
    char head[kMaxVarintLength];
    bytes_.append(head, static_cast<size_t>(PutVarint(head, v) - head));
  }
  void Str(std::string_view s) {
    U64(s.size());
    bytes_.append(s);
  }
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Reads what a Wire wrote. The bytes come from another rank of the same
// program: a short or damaged message reads as zeros and empty texts.
class WireReader {
 public:
  explicit WireReader(std::string_view bytes)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  uint64_t U64() {
    uint64_t v = 0;
    if (!GetVarint(&p_, end_, &v)) p_ = end_;
    return v;
  }
  std::string Str() {
    const uint64_t n = U64();
    if (static_cast<uint64_t>(end_ - p_) < n) {
      p_ = end_;
      return std::string();
    }
    std::string s(p_, static_cast<size_t>(n));
    p_ += n;
    return s;
  }
  bool done() const { return p_ >= end_; }

 private:
  const char* p_;
  const char* end_;
};

}  // namespace quillmere
