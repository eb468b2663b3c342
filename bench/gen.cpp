// quillmere-gen: reproducible test data for the benchmarks and for
// bench/compare, written to standard output.
//
//   quillmere-gen --kind=wordlist|logs|unique|few --size=200M --seed=N
//                 [--crlf] [--distinct=N]
//
// The same arguments give the same bytes on every machine and library: the
// generator uses its own mixing functions, never the standard distributions.
// Every line is a function of the seed and of its distinct index, so a repeat
// is made by drawing an earlier index and writing that line again; nothing is
// remembered and memory stays flat whatever the size.
//
// Kinds:
//   wordlist  6-16 characters of [a-z0-9]; half the lines repeat an earlier
//             line drawn uniformly from all distinct lines so far.
//   logs      80-120 character log lines (time stamp, level, component,
//             message); 30 % of the lines repeat an earlier one.
//   unique    11-13 characters of [a-z0-9], every line distinct (even with
//             letter case ignored).
//   few       wordlist-like lines drawn from a pool of --distinct lines
//             (1000 unless given).
//
// Lines end in LF, or in CR LF with --crlf. Output stops after the first
// whole line that reaches --size bytes (suffixes K, M, G: powers of 1024).
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr const char kAlnum[] = "abcdefghijklmnopqrstuvwxyz0123456789";
// 64 entries so that six random bits pick one; a few letters come twice,
// which costs nothing here.
constexpr const char kAlnum64[] =
    "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz01";
static_assert(sizeof(kAlnum64) == 65);

uint64_t Mix(uint64_t x) {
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
uint32_t Permute32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// A bijection on 48-bit values.
uint64_t Permute48(uint64_t x) {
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
char* PutBase36(char* out, uint64_t v, int digits) {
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

char* PutRandomAlnum(char* out, uint64_t bits, int count) {
  for (int k = 0; k < count; ++k, bits >>= 6) *out++ = kAlnum64[bits & 63];
  return out;
}

char* PutDecimal(char* out, uint64_t v, int width) {
  for (int k = width - 1; k >= 0; --k) {
    out[k] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return out + width;
}

char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

enum class Kind { kWordlist, kLogs, kUnique, kFew };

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

  char* LogLine(uint64_t i, char* out) const {
    static constexpr std::string_view kLevels[] = {"INFO ", "INFO ", "INFO ", "INFO ",
                                                   "DEBUG", "DEBUG", "WARN ", "ERROR"};
    static constexpr std::string_view kComponents[] = {"http", "db", "cache", "auth",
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

class Output {
 public:
  Output() : buffer_(static_cast<char*>(std::malloc(kSize))) {}
  ~Output() { std::free(buffer_); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Room for one more line.
  char* Reserve() {
    if (used_ + Generator::kMaxLine + 2 > kSize) Flush();
    return buffer_ + used_;
  }
  void Commit(char* end) { used_ = static_cast<size_t>(end - buffer_); }
  void Flush() {
    size_t done = 0;
    while (done < used_) {
      ssize_t n = ::write(STDOUT_FILENO, buffer_ + done, used_ - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        std::fprintf(stderr, "quillmere-gen: cannot write: %s\n", std::strerror(errno));
        std::exit(1);
      }
      done += static_cast<size_t>(n);
    }
    used_ = 0;
  }

 private:
  static constexpr size_t kSize = size_t{4} << 20;
  char* buffer_;
  size_t used_ = 0;
};

bool ParseCount(std::string_view text, uint64_t* value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  size_t k = 0;
  for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
    if (v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + static_cast<uint64_t>(text[k] - '0');
  }
  if (k == 0) return false;
  std::string_view unit = text.substr(k);
  int shift = 0;
  if (!unit.empty()) {
    switch (unit[0]) {
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      default: return false;
    }
    unit.remove_prefix(1);
    if (unit != "" && unit != "B" && unit != "iB") return false;
  }
  if (shift > 0 && v > (UINT64_MAX >> shift)) return false;
  *value = v << shift;
  return true;
}

int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "quillmere-gen: %s\n", problem);
  std::fprintf(stderr,
               "Usage: quillmere-gen --kind=wordlist|logs|unique|few --size=SIZE --seed=N\n"
               "                     [--crlf] [--distinct=N] > FILE\n"
               "SIZE takes the suffixes K, M, G (powers of 1024).\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Kind kind = Kind::kWordlist;
  uint64_t size = 0, seed = 1, pool = 1000;
  bool have_size = false, crlf = false;
  for (int a = 1; a < argc; ++a) {
    std::string_view arg = argv[a];
    size_t eq = arg.find('=');
    std::string_view name = arg.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? "" : arg.substr(eq + 1);
    if (arg == "--help" || arg == "-h") {
      Usage(nullptr);
      return 0;
    } else if (arg == "--crlf") {
      crlf = true;
    } else if (name == "--kind") {
      if (value == "wordlist") kind = Kind::kWordlist;
      else if (value == "logs") kind = Kind::kLogs;
      else if (value == "unique") kind = Kind::kUnique;
      else if (value == "few") kind = Kind::kFew;
      else return Usage("unknown --kind");
    } else if (name == "--size") {
      if (!ParseCount(value, &size)) return Usage("bad --size");
      have_size = true;
    } else if (name == "--seed") {
      if (!ParseCount(value, &seed)) return Usage("bad --seed");
    } else if (name == "--distinct") {
      if (!ParseCount(value, &pool) || pool == 0) return Usage("bad --distinct");
    } else {
      return Usage(("unknown argument " + std::string(arg)).c_str());
    }
  }
  if (!have_size) return Usage("--size is required");

  // Repeat probabilities as fractions of 2^64.
  const uint64_t repeat_below = kind == Kind::kWordlist ? uint64_t{1} << 63
                                : kind == Kind::kLogs   ? UINT64_MAX / 10 * 3
                                                        : 0;
  const std::string_view eol = crlf ? "\r\n" : "\n";
  Generator generator(kind, seed);
  Random random(Mix(seed) ^ static_cast<uint64_t>(kind));
  Output output;
  uint64_t written = 0, distinct = 0;
  while (written < size) {
    uint64_t index;
    if (kind == Kind::kFew) {
      index = random.Below(pool);
    } else if (distinct > 0 && random.Next() < repeat_below) {
      index = random.Below(distinct);
    } else {
      index = distinct++;
    }
    char* begin = output.Reserve();
    char* end = PutText(generator.Line(index, begin), eol);
    output.Commit(end);
    written += static_cast<uint64_t>(end - begin);
  }
  output.Flush();
  return 0;
}
