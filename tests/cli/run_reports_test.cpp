// SPDX-License-Identifier: GPL-3.0-or-later
// What quillmere-cli tells of a run: the -v line of every outcome, a counts
// file that cannot be written, and the figures of -v and --stats and the
// counts when the run is decided on disk past --memory.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/cli_observer.h"
#include "tests/cli/cli_run.h"
#include "tests/support/fault_env.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// The names in a folder that a run may have left of its own (they start
// with ".").
std::vector<std::string> Hidden(const std::string& folder) {
  std::vector<std::string> hidden;
  for (const std::string& name : TempFolder::Names(folder)) {
    if (name[0] == '.') hidden.push_back(name);
  }
  return hidden;
}

// Every outcome's -v line, word for word, after the messages of its file.
// Catches a line that names the wrong file, a wording that drifts, and an
// outcome told as another.
TEST(CliVerbose, EveryOutcomeHasItsLine) {
  TempFolder t;
  const std::string a = t.Write("a.txt", "x\ny\nx\n");
  const std::string lonely = t.Write("lonely.txt", "one\n");
  const std::string again = t.path() + "/./a.txt";
  const std::string b = t.Write("b.txt", "p\nq\n");
  FaultEnv env;
  env.FailWriteAfter("-b.txt.part", 0, ENOSPC);
  CliRun r = RunCliIn({"-v", "--in-place", a, lonely, again, b}, &env);
  EXPECT_EQ(r.code, kExitPartial);
  EXPECT_EQ(r.err, "quillmere-cli: " + a + ": 3 entities, 2 kept, 1 removed -> " + a + "\n" +
                       "quillmere-cli: " + lonely + ": fewer than two entities, skipped\n" +
                       "quillmere-cli: " + again + ": listed before, processed once\n" +
                       "quillmere-cli: " + again + ": listed before, not processed again\n" +
                       "quillmere-cli: " + b + ": No space left on device\n" +
                       "quillmere-cli: " + b + ": failed, nothing written\n");
  EXPECT_EQ(TempFolder::Read(b), "p\nq\n");
}

// Stops the run when a file whose path holds `piece` is opened.
class StopWhenOpened final : public EnvWrapper {
 public:
  StopWhenOpened(std::string piece, std::atomic<bool>* stop)
      : EnvWrapper(Env::Default()), piece_(std::move(piece)), stop_(stop) {}
  Status NewSequentialFile(const std::string& p, std::unique_ptr<SequentialFile>* r) override {
    if (p.find(piece_) != std::string::npos) stop_->store(true);
    return EnvWrapper::NewSequentialFile(p, r);
  }

 private:
  std::string piece_;
  std::atomic<bool>* stop_;
};

// A file stopped in the middle: its line, and nothing after it. Neither
// command line stops a run of its own accord today (an interrupt ends the
// process), so the run is stopped here through the engine's stop flag,
// with the command line's observer.
TEST(CliVerbose, AStoppedFileHasItsLine) {
  TempFolder t;
  const std::string a = t.Write("a.txt", "x\ny\nx\n");
  const std::string b = t.Write("b.txt", "p\nq\np\n");
  const std::string c = t.Write("c.txt", "r\ns\n");
  CliOptions options;
  options.output = OutputChoice::kInPlace;
  options.verbose = true;
  std::ostringstream err;
  CliObserver observer("quillmere-cli", err, options, nullptr, nullptr);
  std::atomic<bool> stop{false};
  StopWhenOpened env("b.txt", &stop);
  RunSummary s = RunProcessing({a, b, c}, ToRunOptions(options), &observer, &env, &stop);
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(err.str(), "quillmere-cli: " + a + ": 3 entities, 2 kept, 1 removed -> " + a + "\n" +
                           "quillmere-cli: " + b + ": stopped, nothing written\n");
  EXPECT_EQ(TempFolder::Read(b), "p\nq\np\n");
  EXPECT_EQ(TempFolder::Read(c), "r\ns\n");
}

// Makes a folder at `path` when a file whose path holds `piece` is opened:
// after the command line checked the name, before the run writes there.
class FolderInTheWay final : public EnvWrapper {
 public:
  FolderInTheWay(std::string piece, std::string path)
      : EnvWrapper(Env::Default()), piece_(std::move(piece)), path_(std::move(path)) {}
  Status NewSequentialFile(const std::string& p, std::unique_ptr<SequentialFile>* r) override {
    if (p.find(piece_) != std::string::npos) fs::create_directory(path_);
    return EnvWrapper::NewSequentialFile(p, r);
  }

 private:
  std::string piece_, path_;
};

// A counts file that cannot be written: the run's results stand, the
// failure is told under the counts file's name, the exit status is 1, an
// older counts file stays as it was and nothing of the run's own is left.
// Catches a failure that ends with status 0, a message that names the
// run's private file instead, and a half-written counts file put in place.
TEST(CliCounts, AFileThatCannotBeWrittenIsToldAndExitsWithOne) {
  struct Case {
    const char* name;
    std::function<void(FaultEnv*)> fault;  // nullptr: a folder in the way
    std::string message;
  } cases[] = {
      {"cannot be created", [](FaultEnv* e) { e->FailCreate("counts.tsv", EACCES); },
       "Permission denied"},
      {"disk full while written",
       [](FaultEnv* e) { e->FailWriteAfter("counts.tsv", 4, ENOSPC, true); },
       "No space left on device"},
      {"cannot be put in place", [](FaultEnv* e) { e->FailRename("counts.tsv", EIO); },
       "Input/output error"},
      {"a folder in the way", nullptr, "Is a directory"},
  };
  for (const Case& c : cases) {
    for (const char* memory : {"", "--memory=1K"}) {
      SCOPED_TRACE(std::string(c.name) + " " + memory);
      TempFolder t;
      fs::create_directory(t / "out");
      const std::string a = t.Write("a.txt", "x\ny\nx\n");
      const std::string b = t.Write("b.txt", "y\nz\n");
      const std::string counts = t / "counts.tsv";
      if (c.fault) t.Write("counts.tsv", "older\n");
      FaultEnv faults;
      FolderInTheWay folder("b.txt", counts);
      if (c.fault) c.fault(&faults);
      std::vector<std::string> args = {"--output-dir=" + (t / "out"), "--counts=" + counts,
                                       "--temp-dir=" + t.path(), a, b};
      if (*memory != 0) args.insert(args.begin(), memory);
      CliRun r = RunCliIn(args, c.fault ? static_cast<Env*>(&faults) : &folder);
      EXPECT_EQ(r.code, kExitPartial);
      EXPECT_EQ(r.err, "quillmere-cli: " + counts + ": " + c.message + "\n");
      EXPECT_EQ(TempFolder::Read(t / "out/a.txt"), "x\r\ny\r\n");
      EXPECT_EQ(TempFolder::Read(t / "out/b.txt"), "z\r\n");
      if (c.fault) {
        EXPECT_EQ(TempFolder::Read(counts), "older\n");
      } else {
        EXPECT_TRUE(fs::is_directory(counts));
      }
      EXPECT_TRUE(Hidden(t.path()).empty()) << Hidden(t.path())[0];
      EXPECT_TRUE(Hidden(t / "out").empty());
    }
  }
}

// Lines "<prefix><n>" for n drawn from [0, range), LF-ended.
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

// "f3.txt". Appended, not added: GCC 12 warns wrongly (-Wrestrict) on a
// literal added to a string at -O3.
std::string FileName(size_t i) {
  std::string name = "f";
  name += std::to_string(i);
  name += ".txt";
  return name;
}

// The messages with the seconds of --stats taken out.
std::string WithoutSeconds(std::string err) {
  const size_t at = err.find(", seconds: ");
  if (at != std::string::npos) err.erase(at, err.find('\n', at) - at);
  return err;
}

// -v, --stats and --counts with --memory small enough that the run turns to
// deciding on disk at its start, in a file or between files (references, a
// skipped file and a file listed twice among them) tell what a run in
// memory tells, and the --stats line holds the figures of a plain model.
// Catches units of the file read at the turn counted twice or not at all,
// removals by references not told apart after the turn, and counts that
// miss or repeat units around the turn.
TEST(CliMemory, FiguresAndCountsAsInMemory) {
  TempFolder t;
  fs::create_directory(t / "out");
  const std::string ref = Words("r", 20000, 20000, 1);
  const std::vector<std::string> texts = {
      Words("a", 60000, 50000, 2) + Words("r", 3000, 30000, 3), "lonely\n",
      Words("b", 150000, 100000, 4) + Words("a", 5000, 50000, 5) + Words("r", 3000, 30000, 6),
      Words("c", 30000, 20000, 7) + Words("b", 3000, 100000, 8)};
  const std::string ref_path = t.Write("ref.txt", ref);
  std::vector<std::string> args = {"-v",
                                   "--stats",
                                   "--eol=lf",
                                   "--output-dir=" + (t / "out"),
                                   "--reference=" + ref_path,
                                   "--counts=" + (t / "counts.tsv"),
                                   "--temp-dir=" + t.path()};
  for (size_t i = 0; i < texts.size(); ++i) {
    args.push_back(t.Write(FileName(i), texts[i]));
  }
  args.push_back(args.back());
  // The model's figures for --stats.
  std::unordered_set<std::string> seen, in_reference;
  for (size_t at = 0; at < ref.size(); at = ref.find('\n', at) + 1) {
    in_reference.insert(ref.substr(at, ref.find('\n', at) - at));
  }
  seen = in_reference;
  uint64_t entities = 0, kept = 0, removed = 0, by_reference = 0, bytes = 0;
  for (const std::string& text : texts) {
    bytes += text.size();
    if (text == "lonely\n") continue;
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
      const std::string line = text.substr(at, text.find('\n', at) - at);
      ++entities;
      if (seen.insert(line).second) {
        ++kept;
      } else {
        ++removed;
        by_reference += in_reference.count(line);
      }
    }
  }
  const std::string stats = "files: 5, entities read: " + std::to_string(entities) +
                            ", kept: " + std::to_string(kept) +
                            ", removed: " + std::to_string(removed) +
                            ", removed by references: " + std::to_string(by_reference) +
                            ", bytes: " + std::to_string(bytes);

  CliRun in_memory = RunCliIn(args);
  EXPECT_EQ(in_memory.code, kExitPartial) << in_memory.err;  // the skipped file
  EXPECT_NE(in_memory.err.find(stats + ", seconds: "), std::string::npos) << in_memory.err;
  const std::string counts = TempFolder::Read(t / "counts.tsv");
  std::vector<std::string> results;
  for (size_t i = 0; i < texts.size(); ++i) {
    results.push_back(TempFolder::Read(t / ("out/" + FileName(i))));
  }
  for (const char* memory : {"1K", "512K", "1M", "2M", "3M", "4M"}) {
    SCOPED_TRACE(std::string("--memory=") + memory);
    fs::remove_all(t / "out");
    fs::create_directory(t / "out");
    fs::remove(t / "counts.tsv");
    std::vector<std::string> limited = args;
    limited.insert(limited.begin(), std::string("--memory=") + memory);
    CliRun r = RunCliIn(limited);
    EXPECT_EQ(r.code, kExitPartial);
    EXPECT_EQ(WithoutSeconds(r.err), WithoutSeconds(in_memory.err));
    EXPECT_TRUE(TempFolder::Read(t / "counts.tsv") == counts);
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_TRUE(TempFolder::Read(t / ("out/" + FileName(i))) == results[i]) << i;
    }
  }
}

}  // namespace
}  // namespace quillmere
