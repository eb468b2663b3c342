// SPDX-License-Identifier: GPL-3.0-or-later
// The on-disk duplicate decision (SpillDecider) against the in-memory seen
// set, on generated words or on the lines of a file: time for Add and for
// Resolve, and the process's peak resident memory. Run one mode per process,
// since the peak covers the whole process.
//
//   quillmere_spill_bench --units=20000000 --distinct=10000000 --budget-mb=64
//   quillmere_spill_bench --mode=memory --units=20000000 --distinct=10000000
//   quillmere_spill_bench --file=big.txt --budget-mb=64
//
// With generated words the decisions are checked against the ids drawn.
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/decide/seen_set.h"
#include "engine/decide/spill_decider.h"
#include "engine/files/env.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time from `since` to now, in seconds, measured on the steady clock so clock adjustments
// cannot skew it.
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// ru_maxrss is the process's high-water mark, so successive calls never report less; on Linux it
// is in kilobytes, and dividing by 1024 gives whole megabytes, rounded down.
long PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// A word of about eight letters for each id below 2^40, distinct for
// distinct ids: a bijection of the 40 bits, written in base 26.
class WordSource {
 public:
  // `distinct` must be nonzero, since NextId takes the draw modulo it.
  WordSource(uint64_t distinct, uint64_t seed) : distinct_(distinct), rng_(seed) {}

  // Ids in [0, distinct); a source made with the same seed repeats the same sequence, which the
  // check at the end of main relies on.
  uint64_t NextId() { return rng_() % distinct_; }

  // Both multipliers are odd and each xor-shift stays within the 40 bits, so every step is
  // invertible and distinct ids below 2^40 give distinct x. Digits are written least significant
  // first; x = 0 gives "a", and at most nine letters come out, since 26^9 exceeds 2^40.
  static std::string_view Word(uint64_t id, char* out) {
    constexpr uint64_t kMask = (uint64_t{1} << 40) - 1;
    uint64_t x = (id * 0x9E3779B97Full) & kMask;
    x ^= x >> 20;
    x = (x * 0xC2B2AE3Dull) & kMask;
    x ^= x >> 17;
    size_t n = 0;
    do {
      out[n++] = static_cast<char>('a' + x % 26);
      x /= 26;
    } while (x != 0);
    return {out, n};
  }

 private:
  uint64_t distinct_;
  std::mt19937_64 rng_;
};

// Calls f(key) for every line of a file, without its line end.
template <typename F>
bool ForEachLine(const std::string& path, F f) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  std::vector<char> buffer(size_t{1} << 20);
  std::string carry;
  size_t got;
  // A read error ends the loop like end of file, so false is returned only when the file cannot be
  // opened.
  while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    std::string_view chunk(buffer.data(), got);
    size_t start = 0;
    for (size_t eol; (eol = chunk.find('\n', start)) != std::string_view::npos; start = eol + 1) {
      std::string_view line = chunk.substr(start, eol - start);
      // A line cut at the end of the previous 1 MiB chunk sits in `carry` and is completed here by
      // the first newline of the next chunk.
      if (!carry.empty()) {
        carry.append(line);
        // `line` now views `carry`, which is cleared after the call, so `f` must not keep the
        // view.
        line = carry;
      }
      // Removing the CR makes a CR LF file give the same keys as an LF file.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      f(line);
      carry.clear();
    }
    carry.append(chunk.substr(start));
  }
  // A last line without a newline is still passed on; a final newline produces no extra empty key.
  if (!carry.empty()) f(std::string_view(carry));
  std::fclose(in);
  return true;
}

// Takes the first `name=value` argument; strtoull gives 0 for a value that is not a number.
uint64_t Arg(int argc, char** argv, const char* name, uint64_t fallback) {
  size_t n = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') {
      return std::strtoull(argv[i] + n + 1, nullptr, 10);
    }
  }
  return fallback;
}

// Returns an empty string when the argument is absent, so an empty value counts as absent.
std::string TextArg(int argc, char** argv, const char* name) {
  size_t n = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t units = Arg(argc, argv, "--units", 20000000);
  const uint64_t distinct = Arg(argc, argv, "--distinct", units / 2);
  const size_t budget = static_cast<size_t>(Arg(argc, argv, "--budget-mb", 64)) << 20;
  const std::string mode =
      TextArg(argc, argv, "--mode").empty() ? "spill" : TextArg(argc, argv, "--mode");
  const std::string file = TextArg(argc, argv, "--file");
  std::string folder = TextArg(argc, argv, "--folder");
  if (folder.empty()) folder = std::filesystem::temp_directory_path().string();
  // mkdtemp replaces the X's in place with a fresh folder name, which is removed again before main
  // returns.
  std::string spill_folder = folder + "/quillmere-spill-bench-XXXXXX";
  if (mkdtemp(spill_folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::printf("mode=%s source=%s budget=%zu MB start RSS=%ld MB\n", mode.c_str(),
              file.empty() ? "words" : file.c_str(), budget >> 20, PeakRssMb());

  // Feeds every unit of the source to `f(position, key)`.
  auto each_unit = [&](auto f) {
    if (!file.empty()) {
      // Positions count lines from 0, so they match the indexes later passed to Kept.
      uint64_t position = 0;
      return ForEachLine(file, [&](std::string_view key) { f(position++, key); });
    }
    // Seed 1 again, as in the check below, so both walk the same ids.
    WordSource source(distinct, 1);
    char word[256];
    for (uint64_t i = 0; i < units; ++i) f(i, WordSource::Word(source.NextId(), word));
    return true;
  };

  int rc = 0;
  uint64_t count = 0;
  uint64_t kept = 0;
  auto start = Clock::now();
  if (mode == "memory") {
    // Insert reports kNew only for the first sight of a key, so `kept` counts distinct keys.
    quillmere::SeenSet seen(quillmere::SeenSet::kMaxPartitionBits);
    each_unit([&](uint64_t, std::string_view key) {
      ++count;
      kept += seen.Insert(key, quillmere::SeenSet::Hash(key)) == quillmere::SeenSet::Outcome::kNew
                  ? 1
                  : 0;
    });
    double t = Seconds(start);
    std::printf("units=%llu kept=%llu insert %.2f s (%.1f M units/s) set=%zu MB\n",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(kept), t,
                static_cast<double>(count) / t / 1e6, seen.MemoryBytes() >> 20);
  } else {
    quillmere::SpillDecider decider(quillmere::Env::Default(), spill_folder, budget);
    quillmere::Status s;
    each_unit([&](uint64_t position, std::string_view key) {
      // After the first failing Add the rest of the units are still visited but no longer added.
      if (s.ok()) s = decider.Add(position, key, quillmere::SeenSet::Hash(key));
    });
    double add_time = Seconds(start);
    long add_rss = PeakRssMb();
    // Taken before Resolve, so the difference from spilled_bytes afterwards is what Resolve itself
    // wrote, printed as the splits.
    uint64_t added_bytes = decider.spilled_bytes();
    auto resolve_start = Clock::now();
    if (s.ok()) s = decider.Resolve(nullptr, {});
    double resolve_time = Seconds(resolve_start);
    long resolve_rss = PeakRssMb();
    if (!s.ok()) {
      std::fprintf(stderr, "failed: %s\n", s.ToString().c_str());
      rc = 1;
    }
    count = decider.recorded();
    // A unit is kept when Kept(i) holds, i.e. when the decider resolved it as the first of its
    // key.
    for (uint64_t i = 0; i < count; ++i) kept += decider.Kept(i) ? 1 : 0;
    std::printf("units=%llu kept=%llu spilled=%llu MB (splits %llu MB)\n",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(kept),
                static_cast<unsigned long long>(added_bytes >> 20),
                static_cast<unsigned long long>((decider.spilled_bytes() - added_bytes) >> 20));
    std::printf(
        "add %.2f s (%.1f M units/s, peak RSS %ld MB), resolve %.2f s (%.1f M units/s, peak RSS "
        "%ld MB)\n",
        add_time, static_cast<double>(count) / add_time / 1e6, add_rss, resolve_time,
        static_cast<double>(count) / resolve_time / 1e6, resolve_rss);
    std::printf("total %.2f s (%.1f M units/s)\n", add_time + resolve_time,
                static_cast<double>(count) / (add_time + resolve_time) / 1e6);
    // Only generated words have known ids, and the check runs only when Resolve succeeded.
    if (file.empty() && rc == 0) {
      // The same draws again: a unit is kept exactly when its id is new.
      std::vector<bool> seen_id(distinct);
      WordSource source(distinct, 1);
      uint64_t wrong = 0;
      for (uint64_t i = 0; i < count; ++i) {
        uint64_t id = source.NextId();
        // An id seen for the first time must be kept; every later unit with it must be dropped.
        bool expected = !seen_id[id];
        seen_id[id] = true;
        wrong += decider.Kept(i) != expected ? 1 : 0;
      }
      std::printf("check: %llu wrong decisions\n", static_cast<unsigned long long>(wrong));
      if (wrong != 0) rc = 1;
    }
  }
  std::printf("peak RSS %ld MB\n", PeakRssMb());
  std::error_code ec;
  std::filesystem::remove_all(spill_folder, ec);
  return rc;
}
