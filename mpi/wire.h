// SPDX-License-Identifier: GPL-3.0-or-later
// The coding of the messages the ranks of a job send each other (see
// messages.h): numbers as varints, texts with their length first.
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
// program: a short or damaged message reads as zeros and empty texts from
// where it broke, and ok() turns false.
class WireReader {
 public:
  explicit WireReader(std::string_view bytes)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  uint64_t U64() {
    uint64_t v = 0;
    if (!GetVarint(&p_, end_, &v)) Broke();
    return v;
  }
  std::string Str() {
    const uint64_t n = U64();
    if (static_cast<uint64_t>(end_ - p_) < n) {
      Broke();
      return std::string();
    }
    std::string s(p_, static_cast<size_t>(n));
    p_ += n;
    return s;
  }
  bool done() const { return p_ >= end_; }
  // Every read so far found what it read.
  bool ok() const { return ok_; }

 private:
  void Broke() {
    p_ = end_;
    ok_ = false;
  }

  const char* p_;
  const char* end_;
  bool ok_ = true;
};

}  // namespace quillmere
