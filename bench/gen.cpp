// SPDX-License-Identifier: GPL-3.0-or-later
// quillmere-gen: reproducible test data for the benchmarks and for
// bench/compare, written to standard output.
//
//   quillmere-gen --kind=wordlist|logs|unique|few|csv --size=200M --seed=N
//                 [--crlf] [--distinct=N]
//
// The same arguments give the same bytes on every machine and library, and
// memory stays flat whatever the size (see gen_lines.h).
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
//   csv       100-byte CSV records without quotes (id,user,e-mail,city,note);
//             half the records repeat an earlier one whole.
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

#include "bench/gen_lines.h"

namespace {

using namespace quillmere_gen;

class Output {
 public:
  Output() : buffer_(static_cast<char*>(std::malloc(kSize))) {}
  ~Output() { std::free(buffer_); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Room for one more line.
  char* Reserve() {
    if (used_ + LineSource::kMaxLine > kSize) Flush();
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
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      default:
        return false;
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
               "Usage: quillmere-gen --kind=wordlist|logs|unique|few|csv --size=SIZE --seed=N\n"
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
      if (value == "wordlist")
        kind = Kind::kWordlist;
      else if (value == "logs")
        kind = Kind::kLogs;
      else if (value == "unique")
        kind = Kind::kUnique;
      else if (value == "few")
        kind = Kind::kFew;
      else if (value == "csv")
        kind = Kind::kCsv;
      else
        return Usage("unknown --kind");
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

  LineSource source(kind, seed, crlf ? "\r\n" : "\n", pool);
  Output output;
  uint64_t written = 0;
  while (written < size) {
    char* begin = output.Reserve();
    char* end = source.Next(begin);
    output.Commit(end);
    written += static_cast<uint64_t>(end - begin);
  }
  output.Flush();
  return 0;
}
