// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's inner loop, piece by piece: cutting a stream into entities,
// inserting keys into the seen set, hashing short keys and lower-casing them.
// Data comes from the same generator as quillmere-gen, in memory, so the
// figures leave the disk and the page cache out.
//
//   quillmere_micro_bench --benchmark_filter=SeenSet
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/gen_lines.h"
#include "engine/decide/batch_decider.h"
#include "engine/decide/seen_set.h"
#include "engine/text/block_source.h"
#include "engine/text/cutting_rules.h"
#include "engine/text/text_codec.h"
#include "engine/text/unit_batch.h"

namespace {

using quillmere::SeenSet;
using quillmere::SeparatorMode;
using quillmere_gen::GenerateText;
using quillmere_gen::Kind;

constexpr uint64_t kSeed = 1;
constexpr size_t kTextBytes = size_t{64} << 20;
// The run's usual block.
constexpr size_t kBlockBytes = size_t{1} << 20;

class StringFile final : public quillmere::SequentialFile {
 public:
  explicit StringFile(std::string_view text) : text_(text) {}
  quillmere::Status Read(size_t n, char* scratch, size_t* read) override {
    *read = std::min(n, text_.size());
    std::memcpy(scratch, text_.data(), *read);
    text_.remove_prefix(*read);
    return quillmere::Status::Ok();
  }

 private:
  std::string_view text_;
};

const std::string& WordlistText() {
  static const std::string text = GenerateText(Kind::kWordlist, kSeed, kTextBytes);
  return text;
}

const std::string& WordlistTabText() {
  static const std::string text = [] {
    std::string t = WordlistText();
    std::replace(t.begin(), t.end(), '\n', '\t');
    return t;
  }();
  return text;
}

// The first `count` lines of generated data of a kind, as views into a text
// kept for the life of the program: the benchmark functions run several
// times and should not make their keys again.
const std::vector<std::string_view>& Keys(Kind kind, size_t count) {
  struct KeySet {
    std::string text;
    std::vector<std::string_view> keys;
  };
  static std::map<std::pair<Kind, size_t>, std::unique_ptr<KeySet>> made;
  std::unique_ptr<KeySet>& set = made[{kind, count}];
  if (set == nullptr) {
    set = std::make_unique<KeySet>();
    quillmere_gen::LineSource source(kind, kSeed, "\n");
    char line[quillmere_gen::LineSource::kMaxLine];
    for (size_t i = 0; i < count; ++i) set->text.append(line, source.Next(line));
    std::string_view rest = set->text;
    set->keys.reserve(count);
    for (size_t end; (end = rest.find('\n')) != std::string_view::npos;
         rest.remove_prefix(end + 1)) {
      set->keys.push_back(rest.substr(0, end));
    }
  }
  return set->keys;
}

// The text read as blocks of the run's usual size, each block cut into
// entities and their keys hashed, as a run does before deciding.
void CutBlocks(benchmark::State& state, const std::string& text, SeparatorMode mode) {
  quillmere::CutOptions cut;
  cut.mode = mode;
  cut.separator = quillmere::SeparatorFor(mode, "");
  quillmere::UnitBatch batch;
  for (auto _ : state) {
    StringFile file(text);
    quillmere::BlockSource source(&file, mode, cut.separator, kBlockBytes);
    size_t count = 0;
    while (source.Next(&batch)) {
      batch.Cut(cut, batch.last);
      count += batch.units.size();
    }
    benchmark::DoNotOptimize(count);
    if (!source.status().ok()) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_CutBlocksLines(benchmark::State& state) {
  CutBlocks(state, WordlistText(), SeparatorMode::kLines);
}
BENCHMARK(BM_CutBlocksLines)->Unit(benchmark::kMillisecond);

void BM_CutBlocksTabs(benchmark::State& state) {
  CutBlocks(state, WordlistTabText(), SeparatorMode::kTabs);
}
BENCHMARK(BM_CutBlocksTabs)->Unit(benchmark::kMillisecond);

// Arguments: the number of keys, and whether the set is sized for them up
// front (the difference is the cost of growing).
void InsertAll(benchmark::State& state, Kind kind) {
  const auto count = static_cast<size_t>(state.range(0));
  const bool sized = state.range(1) != 0;
  const std::vector<std::string_view>& keys = Keys(kind, count);
  size_t distinct = 0;
  for (auto _ : state) {
    SeenSet set(SeenSet::PartitionBitsFor(count * 12));
    if (sized) set.Reserve(count);
    for (std::string_view key : keys) set.Insert(key, SeenSet::Hash(key));
    distinct = set.size();
    benchmark::DoNotOptimize(distinct);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.counters["distinct"] = static_cast<double>(distinct);
}

void BM_SeenSetInsertWordlist(benchmark::State& state) { InsertAll(state, Kind::kWordlist); }
BENCHMARK(BM_SeenSetInsertWordlist)
    ->ArgNames({"keys", "sized"})
    ->ArgsProduct({{1 << 16, 1 << 20, 1 << 23}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_SeenSetInsertUnique(benchmark::State& state) { InsertAll(state, Kind::kUnique); }
BENCHMARK(BM_SeenSetInsertUnique)
    ->ArgNames({"keys", "sized"})
    ->ArgsProduct({{1 << 16, 1 << 20, 1 << 23}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Text of a kind, cut into the run's blocks and hashed once, kept for the
// life of the program.
const std::vector<std::unique_ptr<quillmere::UnitBatch>>& CutText(Kind kind, size_t bytes) {
  static std::map<std::pair<Kind, size_t>, std::vector<std::unique_ptr<quillmere::UnitBatch>>> made;
  std::vector<std::unique_ptr<quillmere::UnitBatch>>& batches = made[{kind, bytes}];
  if (batches.empty()) {
    const std::string text = GenerateText(kind, kSeed, bytes);
    StringFile file(text);
    quillmere::CutOptions cut;
    cut.separator = quillmere::SeparatorFor(SeparatorMode::kLines, "");
    quillmere::BlockSource source(&file, SeparatorMode::kLines, cut.separator, kBlockBytes);
    for (;;) {
      auto batch = std::make_unique<quillmere::UnitBatch>();
      if (!source.Next(batch.get())) break;
      batch->Cut(cut, batch->last);
      batches.push_back(std::move(batch));
    }
  }
  return batches;
}

// Deciding as a run decides: block after block of cut and hashed units
// through the batch decider into a set sized up front, on one thread.
// Argument: megabytes of text (the set's tables then far exceed the caches).
void DecideBlocks(benchmark::State& state, Kind kind) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  const auto& batches = CutText(kind, bytes);
  size_t units = 0;
  for (const auto& batch : batches) units += batch->units.size();
  size_t distinct = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto set = std::make_unique<SeenSet>(SeenSet::PartitionBitsFor(bytes));
    set->Reserve(kind == Kind::kUnique ? units : units / 4);
    quillmere::BatchDecider decider(set.get(), 1);
    state.ResumeTiming();
    for (const auto& batch : batches) decider.Decide(batch.get());
    distinct = set->size();
    state.PauseTiming();
    set.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * units));
  state.counters["distinct"] = static_cast<double>(distinct);
}

void BM_DecideBlocksUnique(benchmark::State& state) { DecideBlocks(state, Kind::kUnique); }
BENCHMARK(BM_DecideBlocksUnique)->ArgName("MiB")->Arg(256)->Unit(benchmark::kMillisecond);
void BM_DecideBlocksWordlist(benchmark::State& state) { DecideBlocks(state, Kind::kWordlist); }
BENCHMARK(BM_DecideBlocksWordlist)->ArgName("MiB")->Arg(256)->Unit(benchmark::kMillisecond);

void BM_HashShortKeys(benchmark::State& state) {
  const std::vector<std::string_view>& keys = Keys(Kind::kWordlist, 1 << 16);
  size_t bytes = 0;
  for (std::string_view key : keys) bytes += key.size();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (std::string_view key : keys) sum += SeenSet::Hash(key);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_HashShortKeys);

// Argument: 0 for keys already in lower case, 1 for keys with every other
// letter in upper case.
void BM_AppendLowerCaseAscii(benchmark::State& state) {
  std::vector<std::string> keys;
  for (std::string_view key : Keys(Kind::kWordlist, 1 << 16)) {
    std::string k(key);
    if (state.range(0) != 0) {
      for (size_t i = 0; i < k.size(); i += 2) {
        if (k[i] >= 'a' && k[i] <= 'z') k[i] = static_cast<char>(k[i] - 'a' + 'A');
      }
    }
    keys.push_back(std::move(k));
  }
  size_t bytes = 0;
  for (const std::string& key : keys) bytes += key.size();
  std::string out;
  for (auto _ : state) {
    for (const std::string& key : keys) {
      out.clear();
      quillmere::AppendLowerCase(key, &out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_AppendLowerCaseAscii)->ArgName("mixed")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
