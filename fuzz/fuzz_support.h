// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the fuzz targets: a file in memory that hands out its
// bytes in reads of chosen lengths, the plain decoding of UTF-16 that the
// readers are held against, and a check that stops the fuzzer with a
// message when a property fails.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/env.h"

namespace quillmere::fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "property failed: %s (%s:%d)\n", what, file, line);
  std::abort();
}

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::quillmere::fuzz::Fail(#cond, __FILE__, __LINE__))

// Gives its bytes in reads no longer than the next of `lengths` (in turn), so
// that a reader meets short reads at every position a test picks. A length of
// 0 counts as 1: an empty read would mean the end of the file.
class ChunkedFile final : public SequentialFile {
 public:
  ChunkedFile(std::string_view data, std::vector<size_t> lengths)
      : data_(data), lengths_(std::move(lengths)) {}

  Status Read(size_t n, char* scratch, size_t* read) override {
    size_t take = std::min(n, data_.size() - pos_);
    if (!lengths_.empty()) {
      take = std::min(take, std::max<size_t>(1, lengths_[next_++ % lengths_.size()]));
    }
    if (take > 0) std::memcpy(scratch, data_.data() + pos_, take);
    pos_ += take;
    *read = take;
    return Status::Ok();
  }

 private:
  std::string_view data_;
  std::vector<size_t> lengths_;
  size_t pos_ = 0;
  size_t next_ = 0;
};

// Reads a file to its end in reads of the given lengths (in turn, 0 counting
// as 1). Returns false on a read error.
inline bool ReadAll(SequentialFile* file, const std::vector<size_t>& lengths, std::string* out) {
  std::vector<char> scratch(256);
  for (size_t i = 0;; ++i) {
    size_t want =
        lengths.empty() ? scratch.size() : std::max<size_t>(1, lengths[i % lengths.size()]);
    if (want > scratch.size()) scratch.resize(want);
    size_t got = 0;
    if (!file->Read(want, scratch.data(), &got).ok()) return false;
    if (got == 0) return true;
    if (got > want) Fail("read longer than asked", __FILE__, __LINE__);
    out->append(scratch.data(), got);
  }
}

inline void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// UTF-16 little endian decoded in one go: a surrogate pair becomes its
// character, an unpaired surrogate and an odd last byte become "?".
inline std::string DecodeUtf16Whole(std::string_view bytes) {
  std::string out;
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (size_t i = 0; i < units; ++i) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) <= 0xDFFF) {
      AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00), &out);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.push_back('?');
    } else {
      AppendUtf8(u, &out);
    }
  }
  if (bytes.size() % 2 != 0) out.push_back('?');
  return out;
}

}  // namespace quillmere::fuzz
