// SPDX-License-Identifier: GPL-3.0-or-later
// A run whose memory budget lasts through the reference files and part of
// the inputs, so that it turns to deciding on disk in the middle of an
// input of several blocks, with references, inputs decided in memory
// before the turn and inputs after it: the results, the figures of every
// file and of the run, and the counts are those of a run in memory and of a
// plain model (std::unordered_set). Budgets of one byte (the turn in the
// first reference) are covered by the tables of cases and the random runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/run/processing_run.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// Lines "<prefix><n>" for n drawn from [0, range), `count` of them, LF-ended.
std::string Words(const std::string& prefix, int count, uint64_t range, uint64_t seed) {
  std::string text;
  uint64_t x = seed;
  for (int i = 0; i < count; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    text += prefix;
    text += std::to_string(x % range);
    text += '\n';
  }
  return text;
}

// Lines of `a` and `b` in turn.
std::string Interleave(const std::string& a, const std::string& b) {
  std::string text;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    for (const std::string* s : {&a, &b}) {
      size_t& at = s == &a ? i : j;
      if (at >= s->size()) continue;
      const size_t end = s->find('\n', at) + 1;
      text.append(*s, at, end - at);
      at = end;
    }
  }
  return text;
}

struct Figures {
  FileOutcome outcome = FileOutcome::kWritten;
  uint64_t entities = 0, kept = 0, removed = 0, by_reference = 0, bytes = 0;
  std::string kept_text, removed_text;  // LF-ended lines
  bool operator==(const Figures&) const = default;
};

struct Model {
  std::vector<Figures> files;
  std::string counts;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The run's rules, plainly: references first, each file in order, a file
// of fewer than two lines skipped, a file listed again not read again.
Model Plain(const std::vector<std::string>& references, const std::vector<std::string>& inputs,
            const std::vector<std::string>& names) {
  Model m;
  std::unordered_set<std::string> in_references, seen;
  for (const std::string& r : references) {
    for (const std::string& line : Lines(r)) in_references.insert(line);
  }
  seen = in_references;
  std::vector<std::pair<std::string, uint64_t>> counts;
  std::unordered_map<std::string, size_t> count_of;
  std::set<std::string> listed;
  for (size_t i = 0; i < inputs.size(); ++i) {
    Figures f;
    const std::vector<std::string> lines = Lines(inputs[i]);
    if (!listed.insert(names[i]).second) {
      f.outcome = FileOutcome::kRepeat;
    } else if (lines.size() < 2) {
      f.outcome = FileOutcome::kSkipped;
      f.bytes = inputs[i].size();
    } else {
      f.bytes = inputs[i].size();
      for (const std::string& line : lines) {
        ++f.entities;
        if (seen.insert(line).second) {
          ++f.kept;
          f.kept_text += line + "\n";
          count_of[line] = counts.size();
          counts.emplace_back(line, 0);
        } else {
          ++f.removed;
          f.removed_text += line + "\n";
          if (in_references.count(line) > 0) ++f.by_reference;
        }
        auto at = count_of.find(line);
        if (at != count_of.end()) ++counts[at->second].second;
      }
    }
    m.files.push_back(f);
  }
  for (const auto& [line, n] : counts) m.counts += std::to_string(n) + "\t" + line + "\n";
  return m;
}

// Which file the run was reading when it turned to deciding on disk: the
// last one started before the first phase of the work on disk ("" while
// references were read, "none" when it never turned).
class Watcher : public RunObserver {
 public:
  void OnFileStarted(int, int, const std::string& path) override {
    last_started_ = fs::path(path).filename().string();
  }
  void OnPhaseProgress(RunPhase phase, const std::string& path, int) override {
    if (turned_in == "none") turned_in = last_started_;
    if (phase == RunPhase::kReadingAhead && fs::path(path).filename() == turned_in) {
      read_ahead_in_turn = true;
    }
  }
  void OnError(const ErrorReport& r) override { errors.push_back(r.description); }
  void OnFileFinished(const FileResult& r) override { results.push_back(r); }
  std::string turned_in = "none";
  bool read_ahead_in_turn = false;  // blocks of that file were left to read ahead
  std::vector<std::string> errors;
  std::vector<FileResult> results;

 private:
  std::string last_started_;
};

// The data of the test below, and its runs with a budget for every place
// the run can turn at.
struct TurnToDiskData {
  struct Outcome {
    uint64_t budget = 0;
    Watcher watcher;
    RunSummary summary;
    std::vector<std::string> kept, removed;  // per input, as written
    std::string counts;
  };

  TurnToDiskData() {
    // Two references, the second sharing some of the first; inputs of
    // about two blocks each that hold entities of both references, of the
    // inputs before them and of their own, a file too short for a result,
    // and a file listed twice.
    references = {Words("ref", 40000, 30000, 1), Words("ref", 20000, 60000, 2)};
    const std::string a = Words("a", 150000, 120000, 3);
    const std::string b = Words("b", 250000, 200000, 4);
    inputs = {Interleave(a, Words("ref", 8000, 60000, 5)), "lonely\n",
              Interleave(Interleave(b, Words("a", 30000, 120000, 6)), Words("ref", 8000, 60000, 7)),
              Interleave(Words("c", 150000, 100000, 8),
                         Interleave(Words("ref", 20000, 60000, 9), Words("b", 20000, 120000, 10)))};
    names = {"a.txt", "lonely.txt", "b.txt", "c.txt", "a.txt"};
    inputs.push_back(inputs[0]);
    model = Plain(references, inputs, names);
    // Where a run turns for a budget: the later the file, the larger the
    // budget; within a file, the larger the budget, the later the block.
    // Budgets doubling from 256 KB meet every place but a narrow one, or
    // meet a file only in its last block (nothing of it left to read
    // ahead): those are looked for between the budgets around them.
    const std::vector<std::string> order = {"", names[0], names[2], names[3], "none"};
    const size_t never = order.size() - 1;
    auto place_of = [&](const Outcome& out) {
      return static_cast<size_t>(std::find(order.begin(), order.end(), out.watcher.turned_in) -
                                 order.begin());
    };
    // a.txt and b.txt must turn with blocks of theirs left.
    auto wanted = [&](size_t place, const Outcome& out) {
      return place_of(out) == place &&
             (out.watcher.read_ahead_in_turn || (place != 1 && place != 2));
    };
    std::map<uint64_t, Outcome> runs;
    for (uint64_t budget = uint64_t{256} << 10; budget <= uint64_t{1} << 30; budget *= 2) {
      Run(budget, &runs[budget]);
      if (place_of(runs[budget]) == never) break;
    }
    for (size_t place = 1; place < never; ++place) {
      for (int probe = 0; probe < 8; ++probe) {
        uint64_t low = 0, high = 0;  // the last budget before it, the first at it or past
        bool found = false;
        for (const auto& [budget, out] : runs) {
          found = found || wanted(place, out);
          if (place_of(out) < place) {
            low = budget;
          } else if (high == 0) {
            high = budget;
          }
        }
        if (found || low == 0 || high == 0) break;
        Run(low + (high - low) / 2, &runs[low + (high - low) / 2]);
      }
    }
    std::vector<uint64_t> chosen;
    for (size_t place = 0; place <= never; ++place) {
      for (const auto& [budget, out] : runs) {
        if (wanted(place, out)) {
          chosen.push_back(budget);
          break;
        }
      }
    }
    Run(0, &outcomes.emplace_back());
    for (uint64_t budget : chosen) outcomes.push_back(std::move(runs[budget]));
  }

  // One run into a folder with the given budget.
  void Run(uint64_t budget, Outcome* out) {
    TempFolder t;
    fs::create_directory(t / "out");
    fs::create_directory(t / "in");
    fs::create_directory(t / "spill");
    RunOptions o;
    for (size_t r = 0; r < references.size(); ++r) {
      o.references.push_back(t.Write("ref" + std::to_string(r) + ".txt", references[r]));
    }
    std::vector<std::string> paths;
    for (size_t i = 0; i < inputs.size(); ++i) {
      paths.push_back(t.Write("in/" + names[i], inputs[i]));
    }
    o.output_mode = OutputMode::kFolder;
    o.output_folder = t / "out";
    o.save_removed = true;
    o.eol = "\n";
    o.threads = 2;
    o.memory_budget = budget;
    o.temp_folder = t / "spill";
    o.counts_path = t / "counts.tsv";
    out->budget = budget;
    out->summary = RunProcessing(paths, o, &out->watcher);
    for (const std::string& name : names) {
      out->kept.push_back(TempFolder::Read(t / ("out/" + name)));
      out->removed.push_back(TempFolder::Read(t / ("out/" + name + "_removed_duplicates.txt")));
    }
    out->counts = TempFolder::Read(t / "counts.tsv");
    EXPECT_TRUE(TempFolder::Names(t / "spill").empty());
  }

  std::vector<std::string> references, inputs, names;
  Model model;
  std::vector<Outcome> outcomes;
};

TEST(TurnToDisk, AfterTheReferencesResultsFiguresAndCountsAsInMemory) {
  const TurnToDiskData d;
  // The runs looked at turned while the references were read, in the
  // middle of a.txt, of b.txt and of c.txt, and never (no budget, and one
  // too large to be reached).
  std::vector<std::string> places;
  for (const auto& out : d.outcomes) {
    places.push_back(out.watcher.turned_in + (out.watcher.read_ahead_in_turn ? " midway" : ""));
  }
  EXPECT_EQ(places, (std::vector<std::string>{"none", "", "a.txt midway", "b.txt midway",
                                              "c.txt midway", "none"}));
  uint64_t entities = 0, kept = 0, removed = 0, by_reference = 0, bytes = 0;
  for (const Figures& f : d.model.files) {
    entities += f.entities, kept += f.kept, removed += f.removed;
    by_reference += f.by_reference, bytes += f.bytes;
  }
  for (const auto& out : d.outcomes) {
    SCOPED_TRACE("budget " + std::to_string(out.budget) + ", turned in " + out.watcher.turned_in);
    EXPECT_TRUE(out.watcher.errors.empty());
    // A reference's entity met again in an input read after the turn stays
    // removed: a unit found among the references while collecting is
    // decided at once, as a duplicate. Catches a run that sends such units
    // to the disk as if never seen, where they become first occurrences
    // and are kept.
    for (size_t i = 0; i + 1 < d.names.size(); ++i) {
      const Figures& want = d.model.files[i];
      const bool has_result = want.outcome == FileOutcome::kWritten;
      EXPECT_TRUE(out.kept[i] == (has_result && !want.kept_text.empty() ? want.kept_text
                                                                        : std::string("<missing>")))
          << d.names[i];
      EXPECT_TRUE(
          out.removed[i] ==
          (has_result && !want.removed_text.empty() ? want.removed_text : std::string("<missing>")))
          << d.names[i];
    }
    // What the run tells of each file and of itself, and the counts, do
    // not depend on where it turned. Catches units of the file read at the
    // turn counted twice or not at all (those decided in memory and those
    // read again), units removed by a reference while collecting not told
    // apart, and counts that miss or repeat units around the turn.
    ASSERT_EQ(out.watcher.results.size(), d.model.files.size());
    for (size_t i = 0; i < d.model.files.size(); ++i) {
      const Figures& want = d.model.files[i];
      const FileResult& got = out.watcher.results[i];
      EXPECT_EQ(got.outcome, want.outcome) << d.names[i];
      EXPECT_EQ(got.entities, want.entities) << d.names[i];
      EXPECT_EQ(got.kept, want.kept) << d.names[i];
      EXPECT_EQ(got.removed_count, want.removed) << d.names[i];
      EXPECT_EQ(got.removed_by_reference, want.by_reference) << d.names[i];
      EXPECT_EQ(got.bytes, want.bytes) << d.names[i];
    }
    const RunSummary& s = out.summary;
    EXPECT_EQ(s.entities, entities);
    EXPECT_EQ(s.kept, kept);
    EXPECT_EQ(s.removed, removed);
    EXPECT_EQ(s.removed_by_reference, by_reference);
    EXPECT_EQ(s.bytes, bytes);
    EXPECT_EQ(s.skipped, 1);
    EXPECT_EQ(s.repeats, 1);
    EXPECT_EQ(s.failed, 0);
    EXPECT_TRUE(out.counts == d.model.counts);
  }
}

}  // namespace
}  // namespace quillmere
