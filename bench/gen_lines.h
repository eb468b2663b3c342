// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of the generated test data, shared by quillmere-gen and the
// micro benchmarks. Every line is a function of the seed and of its distinct
// index, so a repeat is made by drawing an earlier index and writing that
// line again: nothing is remembered, and the same seed gives the same bytes
// on every machine and library (own mixing functions, never the standard
// distributions).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quillmere_gen {

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr const char kAlnum[] = "abcdefghijklmnopqrstuvwxyz0123456789";
// 64 entries so that six random bits pick one; a few letters come twice,
// which costs nothing here.
constexpr const char kAlnum64[] =
    "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz01";
static_assert(sizeof(kAlnum64) == 65);

inline uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

__extension__ typedef unsigned __int128 Uint128;

// splitmix64: tiny, fast and identical everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() { return Mix(state_ += kGolden); }
  // Uniform in [0, n) by the multiply-high method; n > 0.
  uint64_t Below(uint64_t n) {
    return static_cast<uint64_t>((static_cast<Uint128>(Next()) * n) >> 64);
  }

 private:
  uint64_t state_;
};

// A bijection on 32-bit values: distinct indexes give distinct heads.
inline uint32_t Permute32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// A bijection on 48-bit values.
inline uint64_t Permute48(uint64_t x) {
  constexpr uint64_t kMask = (uint64_t{1} << 48) - 1;
  x &= kMask;
  x ^= x >> 24;
  x = (x * 0xD6E8FEB86659FDull) & kMask;
  x ^= x >> 23;
  x = (x * 0xAD3F2A1B7C51ull) & kMask;
  x ^= x >> 24;
  return x;
}

// Writes `digits` base-36 digits of v, most significant first.
inline char* PutBase36(char* out, uint64_t v, int digits) {
  // Five digits at a time in 32 bits: 64-bit division is slow.
  constexpr uint64_t kFive = 36ull * 36 * 36 * 36 * 36;
  for (int end = digits; end > 0; end -= 5) {
    auto part = static_cast<uint32_t>(v % kFive);
    v /= kFive;
    for (int k = end - 1; k >= 0 && k >= end - 5; --k) {
      out[k] = kAlnum[part % 36];
      part /= 36;
    }
  }
  return out + digits;
}

inline char* PutRandomAlnum(char* out, uint64_t bits, int count) {
  for (int k = 0; k < count; ++k, bits >>= 6) *out++ = kAlnum64[bits & 63];
  return out;
}

inline char* PutDecimal(char* out, uint64_t v, int width) {
  for (int k = width - 1; k >= 0; --k) {
    out[k] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return out + width;
}

inline char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

enum class Kind { kWordlist, kLogs, kUnique, kFew, kCsv };

class Generator {
 public:
  Generator(Kind kind, uint64_t seed) : kind_(kind), seed_(seed), salt_(Mix(seed ^ kGolden)) {}

  // Writes the line of distinct index `i` (without its line end) and returns
  // the end; at most kMaxLine bytes.
  char* Line(uint64_t i, char* out) const {
    switch (kind_) {
      case Kind::kWordlist:
      case Kind::kFew:
        return Word(i, out);
      case Kind::kLogs:
        return LogLine(i, out);
      case Kind::kUnique:
        return UniqueLine(i, out);
      case Kind::kCsv:
        return CsvLine(i, out);
    }
    return out;
  }

  static constexpr size_t kMaxLine = 128;

 private:
  uint64_t Bits(uint64_t i) const { return Mix(salt_ + i * kGolden); }

  char* Word(uint64_t i, char* out) const {
    uint64_t r = Bits(i);
    out = PutBase36(out, Permute32(static_cast<uint32_t>(i + seed_)), 6);
    int tail = static_cast<int>((r & 0xFFFF) % 11);  // 6 to 16 in all
    return PutRandomAlnum(out, Mix(r), tail);
  }

  char* UniqueLine(uint64_t i, char* out) const {
    uint64_t r = Bits(i);
    out = PutBase36(out, Permute48(i + seed_ * kGolden), 10);
    return PutRandomAlnum(out, r >> 8, 1 + static_cast<int>(r % 3));
  }

  // A CSV record of 100 bytes without quotes: id, user, e-mail, city and a
  // note; the user and the e-mail are distinct for each distinct index.
  char* CsvLine(uint64_t i, char* out) const {
    static constexpr std::string_view kCities[] = {"Oslo",  "Lyon", "Porto", "Graz",
                                                   "Turku", "Brno", "Cork",  "Gent"};
    constexpr uint64_t kMask = (uint64_t{1} << 48) - 1;
    char* begin = out;
    const uint64_t r = Bits(i);
    out = PutBase36(out, Permute48(i + seed_ * kGolden), 10);
    out = PutText(out, ",user");
    out = PutBase36(out, Permute48((i + salt_) & kMask), 10);
    out = PutText(out, ",u");
    out = PutBase36(out, Permute48((i * kGolden ^ salt_) & kMask), 10);
    out = PutText(out, "@example.org,");
    out = PutText(out, kCities[r & 7]);
    *out++ = ',';
    uint64_t bits = Mix(r);
    while (out - begin < 100) {
      const int count = static_cast<int>(std::min<ptrdiff_t>(10, 100 - (out - begin)));
      out = PutRandomAlnum(out, bits, count);
      bits = Mix(bits + kGolden);
    }
    return out;
  }

  char* LogLine(uint64_t i, char* out) const {
    static constexpr std::string_view kLevels[] = {"INFO ", "INFO ", "INFO ", "INFO ",
                                                   "DEBUG", "DEBUG", "WARN ", "ERROR"};
    static constexpr std::string_view kComponents[] = {"http",  "db",    "cache", "auth",
                                                       "queue", "sched", "store", "mail"};
    static constexpr std::string_view kMessages[] = {
        "GET /api/items/", "query rows=", "cache miss key=", "login uid=",
        "job queued id=",  "tick lag=",   "flush bytes=",    "mail sent id="};
    char* begin = out;
    uint64_t r = Bits(i);
    uint64_t r2 = Mix(r);
    size_t length = 80 + static_cast<size_t>(r % 41);
    // Strictly growing time stamps make every distinct index a distinct line.
    uint64_t ms = i * 7 + (r >> 8) % 7;
    out = PutDate(out, 19723 + ms / 86400000);  // days since 1970: 2024-01-01
    *out++ = 'T';
    uint64_t in_day = ms % 86400000;
    out = PutDecimal(out, in_day / 3600000, 2);
    *out++ = ':';
    out = PutDecimal(out, in_day / 60000 % 60, 2);
    *out++ = ':';
    out = PutDecimal(out, in_day / 1000 % 60, 2);
    *out++ = '.';
    out = PutDecimal(out, in_day % 1000, 3);
    out = PutText(out, "Z ");
    out = PutText(out, kLevels[(r >> 16) & 7]);
    out = PutText(out, " [");
    out = PutText(out, kComponents[(r >> 19) & 7]);
    *out++ = '-';
    out = PutDecimal(out, (r >> 22) % 100, 2);
    out = PutText(out, "] ");
    out = PutText(out, kMessages[(r >> 29) & 7]);
    out = PutDecimal(out, (r >> 32) % 1000000, 6);
    // The fixed part is at most 70 bytes, so every line gets some of the
    // trace and the length is the one drawn.
    out = PutText(out, " trace=");
    while (static_cast<size_t>(out - begin) < length) {
      *out++ = "0123456789abcdef"[r2 & 15];
      r2 = (r2 >> 4) | (r2 << 60);
      r2 += kGolden;
    }
    return begin + length;
  }

  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  static char* PutDate(char* out, uint64_t days) {
    int64_t z = static_cast<int64_t>(days) + 719468;
    int64_t era = z / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    out = PutDecimal(out, static_cast<uint64_t>(year), 4);
    *out++ = '-';
    out = PutDecimal(out, static_cast<uint64_t>(month), 2);
    *out++ = '-';
    return PutDecimal(out, static_cast<uint64_t>(day), 2);
  }

  Kind kind_;
  uint64_t seed_;
  uint64_t salt_;
};

// The sequence of lines of one kind: each call of Next writes one line with
// its line end.
class LineSource {
 public:
  // `pool` is the number of distinct lines of the few-distinct kind.
  LineSource(Kind kind, uint64_t seed, std::string_view eol, uint64_t pool = 1000)
      : kind_(kind),
        generator_(kind, seed),
        random_(Mix(seed) ^ static_cast<uint64_t>(kind)),
        eol_(eol),
        pool_(pool),
        // Repeat chances as fractions of 2^64.
        repeat_below_(kind == Kind::kWordlist || kind == Kind::kCsv ? uint64_t{1} << 63
                      : kind == Kind::kLogs                         ? UINT64_MAX / 10 * 3
                                                                    : 0) {}

  // Writes the next line at `out`, which has room for kMaxLine bytes, and
  // returns its end.
  char* Next(char* out) {
    uint64_t index;
    if (kind_ == Kind::kFew) {
      index = random_.Below(pool_);
    } else if (distinct_ > 0 && random_.Next() < repeat_below_) {
      index = random_.Below(distinct_);
    } else {
      index = distinct_++;
    }
    return PutText(generator_.Line(index, out), eol_);
  }

  static constexpr size_t kMaxLine = Generator::kMaxLine + 2;

 private:
  Kind kind_;
  Generator generator_;
  Random random_;
  std::string_view eol_;
  uint64_t pool_;
  uint64_t repeat_below_;
  uint64_t distinct_ = 0;
};

// Whole lines until at least `size` bytes, in memory.
inline std::string GenerateText(Kind kind, uint64_t seed, size_t size,
                                std::string_view eol = "\n") {
  LineSource source(kind, seed, eol);
  std::string text;
  text.reserve(size + LineSource::kMaxLine);
  char line[LineSource::kMaxLine];
  while (text.size() < size) text.append(line, source.Next(line));
  return text;
}

}  // namespace quillmere_gen
