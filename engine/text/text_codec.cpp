// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text/text_codec.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/text/utf8.h"

namespace quillmere {
namespace {

// Hands out the bytes of `prefix_` first, then reads from `rest_`. A read never mixes the two:
// while any prefix bytes are left, it returns only those, even when `n` asks for more, and the
// following read goes to `rest_`.
class PrefixedFile final : public SequentialFile {
 public:
  PrefixedFile(std::string prefix, std::unique_ptr<SequentialFile> rest)
      : prefix_(std::move(prefix)), rest_(std::move(rest)) {}

  Status Read(size_t n, char* scratch, size_t* read) override {
    if (used_ < prefix_.size()) {
      size_t take = std::min(n, prefix_.size() - used_);
      std::memcpy(scratch, prefix_.data() + used_, take);
      used_ += take;
      *read = take;
      return Status::Ok();
    }
    return rest_->Read(n, scratch, read);
  }

 private:
  // The bytes already read from the file; `used_` counts how many of them have been handed out.
  std::string prefix_;
  size_t used_ = 0;
  std::unique_ptr<SequentialFile> rest_;
};

// Encodes one code point as 1 to 4 UTF-8 bytes, with no range check; for example U+00E9 gives 0xC3
// 0xA9. Here it only receives non-surrogate code units or joined pairs up to 0x10FFFF, or
// `u_tolower` results of valid code points.
void AppendUtf8(char32_t c, std::string* out) {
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

// Keeps undecoded bytes in `raw_`. Refill turns every whole 16-bit unit there into `decoded_`, and
// Read copies slices out of `decoded_`. A high surrogate at the end of one refill waits in
// `high_surrogate_` for the next.
class Utf16ToUtf8File final : public SequentialFile {
 public:
  // `raw_` first holds the prefix. Later reads happen only when it holds at most one byte, so
  // `kBlock` plus that one leftover byte always fits.
  Utf16ToUtf8File(std::string prefix, std::unique_ptr<SequentialFile> rest)
      : raw_(std::make_unique_for_overwrite<char[]>(std::max(prefix.size(), kBlock) + 1)),
        raw_size_(prefix.size()),
        rest_(std::move(rest)) {
    std::memcpy(raw_.get(), prefix.data(), prefix.size());
  }

  Status Read(size_t n, char* scratch, size_t* read) override {
    *read = 0;
    // Loops because a refill can decode nothing and still not be at the end, for example when only
    // one byte came or only a high surrogate.
    while (decoded_.size() - decoded_used_ == 0) {
      if (done_) return Status::Ok();
      Status s = Refill();
      if (!s.ok()) return s;
    }
    size_t take = std::min(n, decoded_.size() - decoded_used_);
    std::memcpy(scratch, decoded_.data() + decoded_used_, take);
    decoded_used_ += take;
    *read = take;
    return Status::Ok();
  }

 private:
  static constexpr size_t kBlock = 1 << 20;

  // Decodes the whole code units held in raw_, reading a block first when
  // fewer than two bytes are held. The buffer is allocated once: a read may
  // bring a few bytes only, and each refill must cost what it brings.
  Status Refill() {
    decoded_.clear();
    decoded_used_ = 0;
    bool at_end = false;
    // The prefix is decoded without any read; a read comes only once fewer than two bytes are
    // held.
    if (raw_size_ < 2) {
      size_t got = 0;
      Status s = rest_->Read(kBlock, raw_.get() + raw_size_, &got);
      if (!s.ok()) return s;
      raw_size_ += got;
      at_end = got == 0;
    }
    size_t units = raw_size_ / 2;
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw_.get());
    decoded_.reserve(units * 3 + 8);
    for (size_t i = 0; i < units; ++i) {
      // Little endian, low byte first: the bytes 0x41 0x00 give 'A'.
      char16_t u = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      if (high_surrogate_ != 0) {
        if (u >= 0xDC00 && u <= 0xDFFF) {
          // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
          AppendUtf8(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (u - 0xDC00), &decoded_);
          high_surrogate_ = 0;
          continue;
        }
        // A high surrogate with no low one after it becomes "?", and `u` is then decoded on its
        // own below.
        decoded_.push_back('?');
        high_surrogate_ = 0;
      }
      if (u >= 0xD800 && u <= 0xDBFF) {
        high_surrogate_ = u;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        decoded_.push_back('?');
      } else {
        AppendUtf8(u, &decoded_);
      }
    }
    // An odd byte waits at the front for its partner.
    if (raw_size_ % 2 != 0) raw_[0] = raw_[raw_size_ - 1];
    raw_size_ %= 2;
    // Set only when a read was made and brought no bytes.
    if (at_end) {
      // The file ended: a surrogate left waiting and an odd last byte have
      // no partner any more.
      if (high_surrogate_ != 0) decoded_.push_back('?'), high_surrogate_ = 0;
      if (raw_size_ != 0) decoded_.push_back('?'), raw_size_ = 0;
      done_ = true;
    }
    return Status::Ok();
  }

  std::unique_ptr<char[]> raw_;
  size_t raw_size_;
  std::unique_ptr<SequentialFile> rest_;
  std::string decoded_;
  size_t decoded_used_ = 0;
  char16_t high_surrogate_ = 0;
  bool done_ = false;
};

// Length of the valid UTF-8 sequence at text[at] (1 to 4) and its code
// point, or 0 when the bytes there are not valid UTF-8.
size_t DecodeUtf8(std::string_view text, size_t at, char32_t* c) {
  size_t next = at;
  bool valid = true;
  *c = utf8::Next(text, &next, &valid);
  return valid ? next - at : 0;
}

}  // namespace

std::unique_ptr<SequentialFile> NewPrefixedFile(std::string prefix,
                                                std::unique_ptr<SequentialFile> rest) {
  return std::make_unique<PrefixedFile>(std::move(prefix), std::move(rest));
}

std::unique_ptr<SequentialFile> NewUtf16ToUtf8File(std::string prefix,
                                                   std::unique_ptr<SequentialFile> rest) {
  return std::make_unique<Utf16ToUtf8File>(std::move(prefix), std::move(rest));
}

// `kBytes` has no signature and gets the empty view.
std::string_view SignatureOf(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf8Mark:
      return "\xEF\xBB\xBF";
    case TextEncoding::kUtf16Le:
      return "\xFF\xFE";
    case TextEncoding::kBytes:
      break;
  }
  return {};
}

// Stops reading at three bytes or at the end. Everything read is either dropped as a signature or
// replayed ahead of `raw` through the wrapper file.
Status OpenText(std::unique_ptr<SequentialFile> raw, OpenedText* out) {
  constexpr size_t kFirstBlock = 64 * 1024;
  std::string first(kFirstBlock, '\0');
  size_t have = 0;
  // A short read is not the end: the signature may come in pieces.
  while (have < 3) {
    size_t got = 0;
    Status s = raw->Read(first.size() - have, first.data() + have, &got);
    if (!s.ok()) return s;
    if (got == 0) break;
    have += got;
  }
  first.resize(have);
  auto byte = [&](size_t i) { return static_cast<unsigned char>(first[i]); };
  // Tested before the UTF-8 mark. Once FF FE is removed, the remaining bytes, even an odd count,
  // become the decoder's prefix.
  if (StartsUtf16(first)) {
    first.erase(0, 2);
    out->encoding = TextEncoding::kUtf16Le;
    out->file = NewUtf16ToUtf8File(std::move(first), std::move(raw));
    return Status::Ok();
  }
  if (have >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    first.erase(0, 3);
    out->encoding = TextEncoding::kUtf8Mark;
  } else {
    out->encoding = TextEncoding::kBytes;
  }
  out->file = NewPrefixedFile(std::move(first), std::move(raw));
  return Status::Ok();
}

// Reserves 2 bytes per input byte, an upper bound: 1 byte gives 2, 2 or 3 give 2, and 4 give 4.
void AppendUtf16Le(std::string_view utf8, std::string* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  out->reserve(out->size() + 2 * n);
  auto unit = [out](char32_t u) {
    out->push_back(static_cast<char>(u & 0xFF));
    out->push_back(static_cast<char>(u >> 8));
  };
  for (size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      unit(s[i++]);
      continue;
    }
    char32_t c;
    size_t len = DecodeUtf8(utf8, i, &c);
    if (len == 0) {
      unit(U'?');
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // For example, U+1F600: 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200 gives
      // DE00.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
    i += len;
  }
}

// Answers true for any byte of 0x80 or more, whether or not lower-casing would change it.
bool NeedsLowerCase(std::string_view text) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const char* p = text.data();
  size_t n = text.size();
  // Eight bytes at a time: a byte of 0x80 or more, or one in 'A'..'Z'
  // (b + 0x3F reaches 0x80 from 'A' on, b + 0x25 from '[' on; no carry
  // crosses bytes below 0x80).
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    if (x & kHigh) return true;
    // For example, 'A' (0x41) + 0x3F = 0x80 while 0x41 + 0x25 = 0x66, so it counts; '[' (0x5B) +
    // 0x25 = 0x80 clears it; '@' (0x40) + 0x3F = 0x7F never counts.
    uint64_t from_a = x + 0x3F3F3F3F3F3F3F3Full;
    uint64_t past_z = x + 0x2525252525252525ull;
    if (from_a & ~past_z & kHigh) return true;
  }
  for (; n > 0; ++p, --n) {
    unsigned char b = static_cast<unsigned char>(*p);
    if (b >= 0x80 || (b >= 'A' && b <= 'Z')) return true;
  }
  return false;
}

// Grows `out` by `n` bytes up front and writes ASCII in place. At the first non-ASCII byte it cuts
// `out` back to what was written and appends from there, because other lower-case letters may
// change their byte length.
void AppendLowerCase(std::string_view text, std::string* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t start = out->size();
  out->resize(start + n);
  char* dst = out->data() + start;
  size_t i = 0;
  // ASCII fast path: most keys never leave it.
  for (; i < n; ++i) {
    unsigned char b = s[i];
    if (b >= 0x80) break;
    // The unsigned difference is below 26 only for 'A'..'Z'. '@' wraps around to a large value and
    // stays as it is.
    dst[i] = static_cast<char>(b + (static_cast<unsigned>(b - 'A') < 26u ? 32 : 0));
  }
  if (i == n) return;
  out->resize(start + i);
  while (i < n) {
    char32_t c;
    size_t len = DecodeUtf8(text, i, &c);
    if (len == 0) {
      out->push_back(static_cast<char>(s[i]));
      ++i;
      continue;
    }
    if (len == 1) {
      // `c` is unsigned, so the same one-comparison test as the fast path applies.
      out->push_back(static_cast<char>(c + (c - U'A' < 26u ? 32 : 0)));
    } else {
      // `u_tolower` maps one code point to one code point: the simple mapping.
      AppendUtf8(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))), out);
    }
    i += len;
  }
}

}  // namespace quillmere
