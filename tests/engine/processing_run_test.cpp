// SPDX-License-Identifier: GPL-3.0-or-later
// The processing run end to end on real temporary folders: every case runs
// through folder output, in-place output and stream output, which must agree.
#include "engine/run/processing_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <unordered_set>

#include "tests/engine/run_cases.h"
#include "tests/support/fault_env.h"
#include "tests/support/string_sink.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// The run's events in order, as short texts.
constexpr const char* kDoneMessage = "done";
constexpr const char* kNoFilesMessage = "refused: no files";
constexpr const char* kNoFolderMessage = "refused: no output folder";
std::string Skip(const std::string& path) { return "skipped: " + path; }

// Records each callback in call order. Refusals, skips and the final done share one list, so its
// order shows that nothing follows a refusal and that done comes last.
class RecordingObserver : public RunObserver {
 public:
  // Any refusal other than kNoFiles is recorded as the no-folder text, so a new refusal kind would
  // read as that one here.
  void OnRunRefused(RunRefusal why) override {
    messages.push_back(why == RunRefusal::kNoFiles ? kNoFilesMessage : kNoFolderMessage);
  }
  void OnFileSkipped(const std::string& path) override { messages.push_back(Skip(path)); }
  void OnRunDone() override { messages.push_back(kDoneMessage); }
  // Location, step and description are joined by spaces. Tests match the location and step as a
  // prefix of this text.
  void OnError(const ErrorReport& r) override {
    errors.push_back(r.location + " " + std::to_string(r.step) + " " + r.description);
  }
  void OnNotice(const RunNotice& n) override { notices.push_back(n.wanted + " -> " + n.chosen); }
  void OnFileFinished(const FileResult& r) override { outcomes.push_back(r.outcome); }
  std::vector<std::string> messages, errors, notices;
  std::vector<FileOutcome> outcomes;
};

// Maps a case's separator, case and line-break settings onto the options. save_removed is forced
// on so that every mode's removed-duplicates output can be checked.
RunOptions OptionsFor(const RunCase& c, int threads, uint64_t budget) {
  RunOptions o;
  o.threads = threads;
  o.memory_budget = budget;
  o.separator_mode = c.mode;
  o.custom_separator = c.custom;
  o.ignore_case = c.ignore_case;
  o.ignore_line_breaks = c.cut;
  o.save_removed = true;
  return o;
}

// Runs one case in every output mode and checks that they agree with the
// expected results.
// budget: 0 for none, or a memory budget so small that every file after the
// first block is decided on disk.
void CheckAllModes(const RunCase& c, int threads, uint64_t budget = 0) {
  SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads) + ", budget " +
               std::to_string(budget));
  // Folder output: inputs in in/, results in out/.
  {
    TempFolder t;
    fs::create_directory(t / "in");
    fs::create_directory(t / "out");
    std::vector<std::string> paths;
    // Write returns the full path, which is what the run is given and what the input-untouched
    // check rereads.
    for (auto& [name, bytes] : c.inputs) paths.push_back(t.Write("in/" + name, bytes));
    RunOptions o = OptionsFor(c, threads, budget);
    o.output_mode = OutputMode::kFolder;
    o.output_folder = t / "out";
    RecordingObserver obs;
    RunProcessing(paths, o, &obs);
    EXPECT_TRUE(obs.errors.empty()) << obs.errors[0];
    for (size_t i = 0; i < c.inputs.size(); ++i) {
      std::string out = t / ("out/" + c.inputs[i].first);
      // Read yields "<missing>" for an absent file, so a case that expects no output (nullopt)
      // asserts that the file was never made.
      EXPECT_EQ(TempFolder::Read(out), c.outputs[i].value_or("<missing>")) << "folder output " << i;
      EXPECT_EQ(TempFolder::Read(out + "_removed_duplicates.txt"),
                c.removed[i].value_or("<missing>"))
          << "folder removed " << i;
      // Folder output must leave every input byte for byte as it was.
      EXPECT_EQ(TempFolder::Read(paths[i]), c.inputs[i].second) << "input untouched " << i;
    }
    EXPECT_EQ(obs.messages.back(), kDoneMessage);
  }
  // In place: a skipped file keeps its bytes; a file whose every entity was
  // seen before becomes empty.
  {
    TempFolder t;
    std::vector<std::string> paths;
    for (auto& [name, bytes] : c.inputs) paths.push_back(t.Write(name, bytes));
    RunOptions o = OptionsFor(c, threads, budget);
    o.output_mode = OutputMode::kOverwrite;
    RecordingObserver obs;
    RunProcessing(paths, o, &obs);
    EXPECT_TRUE(obs.errors.empty());
    for (size_t i = 0; i < c.inputs.size(); ++i) {
      // A case gives in_place only where rewriting in place differs from folder output. A nullopt
      // there means the input keeps its original bytes.
      const Opt& after = c.in_place.empty() ? c.outputs[i] : c.in_place[i];
      EXPECT_EQ(TempFolder::Read(paths[i]), after.value_or(c.inputs[i].second)) << "in place " << i;
      EXPECT_EQ(TempFolder::Read(paths[i] + "_removed_duplicates.txt"),
                c.removed[i].value_or("<missing>"))
          << "in place removed " << i;
    }
    // Nothing but the results is left behind.
    for (const std::string& name : TempFolder::Names(t.path())) {
      EXPECT_NE(name[0], '.') << name;
    }
  }
  // Stream: all kept entities in order into one sink.
  {
    TempFolder t;
    std::vector<std::string> paths;
    for (auto& [name, bytes] : c.inputs) paths.push_back(t.Write(name, bytes));
    StringSink kept, removed;
    RunOptions o = OptionsFor(c, threads, budget);
    o.output_mode = OutputMode::kStream;
    o.kept_sink = &kept;
    o.removed_sink = &removed;
    RecordingObserver obs;
    RunProcessing(paths, o, &obs);
    std::string all_kept, all_removed;
    for (size_t i = 0; i < c.inputs.size(); ++i) {
      // The expected stream text is each file's expectation passed through AsStream and
      // concatenated in listing order.
      all_kept += AsStream(c.outputs[i]);
      all_removed += AsStream(c.removed[i]);
    }
    EXPECT_EQ(kept.text, all_kept) << "stream";
    EXPECT_EQ(removed.text, all_removed) << "stream removed";
  }
}

TEST(ProcessingRun, CasesAgreeInEveryOutputMode) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<RunCase>& cases = RunCases();
  // Every thread count and a budget of one byte (decided on disk) give the
  // same bytes.
  for (int threads : {1, 2, 3, 8}) {
    // A budget of 0 means none. A budget of 1 byte can hold no block in memory, so the run takes
    // its on-disk path.
    for (uint64_t budget : {uint64_t{0}, uint64_t{1}}) {
      // Each case runs 4 thread counts times 2 budgets, and each of those in all 3 output modes.
      for (const RunCase& c : cases) CheckAllModes(c, threads, budget);
    }
  }
}

TEST(ProcessingRun, RefusesToStart) {
  RecordingObserver obs;
  RunOptions o;
  // With no files, ran is false and the refusal is the only event, with no done after it.
  EXPECT_FALSE(RunProcessing({}, o, &obs).ran);
  EXPECT_EQ(obs.messages, std::vector<std::string>{kNoFilesMessage});

  TempFolder t;
  std::string a = t.Write("a.txt", "x\nx\n");
  RecordingObserver obs2;
  // Default options with an empty folder trigger the refusal before a is read or written, so a
  // keeps its duplicate.
  o.output_folder = "";  // folder mode with no folder
  EXPECT_FALSE(RunProcessing({a}, o, &obs2).ran);
  EXPECT_EQ(obs2.messages, std::vector<std::string>{kNoFolderMessage});
  EXPECT_EQ(TempFolder::Read(a), "x\nx\n");

  // Overwrite mode never looks at the folder text.
  RecordingObserver obs3;
  o.output_mode = OutputMode::kOverwrite;
  // In overwrite mode a folder that does not exist is ignored. a is rewritten to its one kept
  // entity, ended with CRLF since no eol is set.
  o.output_folder = "/no/such/folder";
  EXPECT_TRUE(RunProcessing({a}, o, &obs3).ran);
  EXPECT_EQ(TempFolder::Read(a), "x\r\n");
}

TEST(ProcessingRun, SkipClearsOlderResultsAndNamesTheListedPath) {
  TempFolder t;
  fs::create_directory(t / "out");
  // A single entity gets no result, so the file is skipped. The skip still deletes both older
  // outputs under out/.
  std::string a = t.Write("list.txt", "one line\n");
  t.Write("out/list.txt", "old output");
  t.Write("out/list.txt_removed_duplicates.txt", "old removed");
  RunOptions o;
  o.output_folder = t / "out";
  RecordingObserver obs;
  RunSummary s = RunProcessing({a}, o, &obs);
  // The skip message names the path as listed, not an output path.
  EXPECT_EQ(obs.messages, (std::vector<std::string>{Skip(a), kDoneMessage}));
  EXPECT_EQ(s.skipped, 1);
  EXPECT_TRUE(TempFolder::Names(t / "out").empty());
}

TEST(ProcessingRun, OlderRemovedFileGoesEvenWithoutSaving) {
  TempFolder t;
  fs::create_directory(t / "out");
  std::string a = t.Write("list.txt", "x\ny\n");
  // save_removed is not set here, yet the older removed file is deleted, leaving only the new
  // result.
  t.Write("out/list.txt_removed_duplicates.txt", "old");
  RunOptions o;
  o.output_folder = t / "out/";  // a final separator is fine
  RecordingObserver obs;
  RunProcessing({a}, o, &obs);
  EXPECT_EQ(TempFolder::Names(t / "out"), std::vector<std::string>{"list.txt"});
}

TEST(ProcessingRun, OutputFolderThatHoldsTheInputOverwritesSafely) {
  TempFolder t;
  std::string a = t.Write("list.txt", "x\ny\nx\n");
  RunOptions o;
  // The doubled separator still names the input's own folder. The result therefore replaces the
  // input itself instead of taking a numbered name, and nothing else is left there.
  o.output_folder = t.path() + "//";
  RecordingObserver obs;
  RunProcessing({a}, o, &obs);
  EXPECT_EQ(TempFolder::Read(a), "x\r\ny\r\n");
  EXPECT_EQ(TempFolder::Names(t.path()), std::vector<std::string>{"list.txt"});
}

TEST(ProcessingRun, OutputThatCannotBeReplacedGetsNumberedNames) {
  TempFolder t;
  fs::create_directory(t / "out");
  std::string a = t.Write("list.txt", "x\ny\n");
  t.Write("out/list.txt", "locked");
  t.Write("out/list1.txt", "locked too");
  FaultEnv env;
  // Both names refuse replacement, so the result walks past them: list.txt, then list1.txt, then
  // list12.txt, with the number appended to the last name tried.
  env.FailRename("out/list.txt", EACCES);
  env.FailRename("out/list1.txt", EACCES);
  RunOptions o;
  o.output_folder = t / "out";
  RecordingObserver obs;
  RunProcessing({a}, o, &obs, &env);
  // Giving way to a name that cannot be replaced is not an error.
  EXPECT_TRUE(obs.errors.empty());
  EXPECT_EQ(TempFolder::Read(t / "out/list12.txt"), "x\r\ny\r\n");
  EXPECT_EQ(TempFolder::Read(t / "out/list.txt"), "locked");
}

TEST(ProcessingRun, NeverReplacesAPendingInputOrAnEarlierResult) {
  TempFolder t;
  for (auto f : {"in1", "in2", "out"}) fs::create_directory(t / f);
  std::string first = t.Write("in1/a.txt", "x\ny\nx\n");
  std::string second = t.Write("in2/a.txt", "z\nw\nz\n");
  std::string listed_in_out = t.Write("out/b.txt", "b1\nb2\n");
  std::string third = t.Write("in1/b.txt", "q\nr\nq\n");
  RunOptions o;
  o.output_folder = t / "out";
  o.save_removed = true;
  RecordingObserver obs;
  // Trace: in1/a.txt takes out/a.txt. in2/a.txt finds that name held by an earlier result and gets
  // a1.txt. in1/b.txt would replace out/b.txt, which is still a pending input, so it gets b1.txt.
  // out/b.txt, listed last, is its own target and is rewritten in place.
  RunProcessing({first, second, third, listed_in_out}, o, &obs);
  EXPECT_EQ(TempFolder::Read(t / "out/a.txt"), "x\r\ny\r\n");
  EXPECT_EQ(TempFolder::Read(t / "out/a1.txt"), "z\r\nw\r\n");
  EXPECT_EQ(TempFolder::Read(t / "out/b1.txt"), "q\r\nr\r\n");
  // Each removed-duplicates file goes beside its own result: those of the
  // numbered results never replace the first ones.
  EXPECT_EQ(TempFolder::Read(t / "out/a.txt_removed_duplicates.txt"), "x\r\n");
  EXPECT_EQ(TempFolder::Read(t / "out/a1.txt_removed_duplicates.txt"), "z\r\n");
  EXPECT_EQ(TempFolder::Read(t / "out/b1.txt_removed_duplicates.txt"), "q\r\n");
  // out/b.txt had no duplicates, so no removed file is made beside it.
  EXPECT_EQ(TempFolder::Read(t / "out/b.txt_removed_duplicates.txt"), "<missing>");
  // The listed out/b.txt was read intact, then de-duplicated in place.
  EXPECT_EQ(TempFolder::Read(listed_in_out), "b1\r\nb2\r\n");
  // One notice each for a1.txt and b1.txt, the two results that went elsewhere than wanted.
  EXPECT_EQ(obs.notices.size(), 2u);
}

TEST(ProcessingRun, OverwriteKeepsTheInputWhenAnythingGoesWrong) {
  // k appears twice, so a successful run would change the file. An unchanged file therefore shows
  // that the fault left it alone.
  const std::string original = "k\nk\nl\nm\n";
  struct Case {
    const char* name;
    SeparatorMode mode;
    std::function<void(FaultEnv&)> fault;
    std::string error;  // location and step of the one report expected
  } cases[] = {
      {"disk full while writing", SeparatorMode::kLines,
       [](FaultEnv& e) { e.FailWriteAfter("list.txt.part", 3, ENOSPC, true); },
       "Tarnwick2019/09/26.Form1.PushButton2_Click 200"},
      {"cannot create the result", SeparatorMode::kLines,
       [](FaultEnv& e) { e.FailCreate("list.txt.part", EACCES); },
       "Tarnwick2019/09/26.Form1.PushButton2_Click 200"},
      {"sync fails", SeparatorMode::kLines, [](FaultEnv& e) { e.FailSync("list.txt.part", EIO); },
       "Tarnwick2019/09/26.Form1.PushButton2_Click 200"},
      {"rename fails", SeparatorMode::kLines, [](FaultEnv& e) { e.FailRename("list.txt", EIO); },
       "Tarnwick2019/09/26.Form1.PushButton2_Click 144"},
      {"read fails midway, lines", SeparatorMode::kLines,
       [](FaultEnv& e) { e.FailReadAfter("list.txt", 4, EIO); },
       "Tarnwick2019/09/26.Main.ReadFileToStringFSOLine 110"},
      {"read fails midway, tabs", SeparatorMode::kTabs,
       [](FaultEnv& e) { e.FailReadAfter("list.txt", 4, EIO); },
       "Tarnwick2019/09/26.Form1.PushButton2_Click 162"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder t;
    std::string list =
        t.Write("list.txt", c.mode == SeparatorMode::kTabs ? "k\tk\tl\tm" : original);
    std::string before = TempFolder::Read(list);
    std::string next = t.Write("next.txt", c.mode == SeparatorMode::kTabs ? "n\tn" : "n\nn\n");
    FaultEnv env;
    c.fault(env);
    RunOptions o;
    o.separator_mode = c.mode;
    o.output_mode = OutputMode::kOverwrite;
    RecordingObserver obs;
    RunSummary s = RunProcessing({list, next}, o, &obs, &env);
    EXPECT_EQ(TempFolder::Read(list), before);
    ASSERT_EQ(obs.errors.size(), 1u);
    // Only the location-and-step prefix is compared, since the rest of the report carries the
    // description.
    EXPECT_EQ(obs.errors[0].substr(0, c.error.size()), c.error);
    EXPECT_EQ(s.failed, 1);
    // The run goes on with the next file.
    EXPECT_EQ(TempFolder::Read(next), "n\r\n");
    // Neither list.txt.part nor any other extra file survives the failure.
    EXPECT_EQ(TempFolder::Names(t.path()), (std::vector<std::string>{"list.txt", "next.txt"}));
  }
}

TEST(ProcessingRun, UsersTempNamedFileIsNeverTouched) {
  TempFolder t;
  std::string list = t.Write("list.txt", "a\nb\na\n");
  std::string mine = t.Write("list_temp.txt", "mine");
  RunOptions o;
  o.output_mode = OutputMode::kOverwrite;
  RecordingObserver obs;
  RunProcessing({list, mine}, o, &obs);
  EXPECT_EQ(TempFolder::Read(list), "a\r\nb\r\n");
  // list.txt is processed without a message, so the first message is the skip of mine. mine keeps
  // its bytes, and no extra file appears beside the two.
  EXPECT_EQ(obs.messages[0], Skip(mine));
  EXPECT_EQ(TempFolder::Read(mine), "mine");
  EXPECT_EQ(TempFolder::Names(t.path()), (std::vector<std::string>{"list.txt", "list_temp.txt"}));
}

TEST(ProcessingRun, OverwriteKeepsPermissionsAndStaysInItsFolder) {
  TempFolder t;
  // A folder with a dot in its name. The listing of t afterwards shows that no working file was
  // left outside it.
  fs::create_directory(t / "my.dir");
  std::string list = t.Write("my.dir/list", "a\nb\na\n");
  ::chmod(list.c_str(), 0600);
  RunOptions o;
  o.output_mode = OutputMode::kOverwrite;
  RecordingObserver obs;
  RunProcessing({list}, o, &obs);
  EXPECT_EQ(TempFolder::Read(list), "a\r\nb\r\n");
  struct stat st;
  ASSERT_EQ(::stat(list.c_str(), &st), 0);
  // The replaced file is checked for 0600, so the input's mode carried over to the rewritten file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(TempFolder::Names(t.path()), std::vector<std::string>{"my.dir"});
}

TEST(ProcessingRun, UnreadableFilesReportOnceThenSkip) {
  TempFolder t;
  std::string a = t.Write("a.txt", "x\ny\n");
  std::string folder = t / "folder.txt";
  fs::create_directory(folder);
  FaultEnv env;
  // The open fault stays armed across both modes.
  env.FailOpenRead("a.txt", EACCES);
  for (SeparatorMode mode : {SeparatorMode::kLines, SeparatorMode::kTabs}) {
    RunOptions o;
    o.separator_mode = mode;
    o.output_mode = OutputMode::kOverwrite;
    RecordingObserver obs;
    // Three unreadable inputs: one refused on open, a folder, and a path that does not exist.
    RunProcessing({a, folder, t / "missing.txt"}, o, &obs, &env);
    bool lines = mode == SeparatorMode::kLines;
    // The reporting location and step differ between lines and tabs modes, and each report starts
    // with them.
    std::string where = lines ? "Tarnwick2019/09/26.Main.ReadFileToStringFSOLine 102 "
                              : "Tarnwick2019/09/26.Form1.PushButton2_Click 162 ";
    std::vector<std::string> expected = {where + "Permission denied: " + a,
                                         where + "Path/File access error: " + folder};
    // Outside lines mode a missing file is simply empty.
    if (lines) expected.push_back(where + "File not found: " + (t / "missing.txt"));
    EXPECT_EQ(obs.errors, expected);
    // All three are skipped in both modes, including the missing file that reports no error in
    // tabs mode.
    EXPECT_EQ(obs.messages, (std::vector<std::string>{Skip(a), Skip(folder),
                                                      Skip(t / "missing.txt"), kDoneMessage}));
    // a's open failed, so its bytes are unchanged.
    EXPECT_EQ(TempFolder::Read(a), "x\ny\n");
  }
}

// A file that gets no result gives back what it took: a later file holds
// what it would hold had the failed one not been listed.
TEST(ProcessingRun, FailedWriteReportedOnceAndItsEntitiesForgotten) {
  TempFolder t;
  fs::create_directory(t / "out");
  std::string big;
  // 200000 distinct lines from "0" to "199999", so a is large and holds "7".
  for (int i = 0; i < 200000; ++i) big += std::to_string(i) + "\n";
  std::string a = t.Write("a.txt", big);
  std::string b = t.Write("b.txt", "7\nnew\n");
  FaultEnv env;
  // Writing a's part file fails partway with a full disk.
  env.FailWriteAfter("-a.txt.part", 1000, ENOSPC);
  RunOptions o;
  o.output_folder = t / "out";
  RecordingObserver obs;
  RunSummary s = RunProcessing({a, b}, o, &obs, &env);
  ASSERT_EQ(obs.errors.size(), 1u);
  // 46 is the length of the expected location-and-step prefix.
  EXPECT_EQ(obs.errors[0].substr(0, 46), "Tarnwick2019/09/26.Form1.PushButton2_Click 200");
  EXPECT_NE(obs.errors[0].find("Disk full"), std::string::npos);
  EXPECT_EQ(TempFolder::Read(t / "out/a.txt"), "<missing>");
  // "7" also appears in a, yet b keeps it: a got no result, so its entities no longer count as
  // seen.
  EXPECT_EQ(TempFolder::Read(t / "out/b.txt"), "7\r\nnew\r\n");
  EXPECT_EQ(s.failed, 1);
  // Nothing of a's failed output remains in out/.
  EXPECT_EQ(TempFolder::Names(t / "out"), std::vector<std::string>{"b.txt"});
}

// Raises the shared stop flag at the first progress report, or else after the first file finishes.
// Either way, outcomes are still recorded through the base class.
class StopAt : public RecordingObserver {
 public:
  StopAt(std::atomic<bool>* stop, bool on_progress) : stop_(stop), on_progress_(on_progress) {}
  void OnFileProgress(int) override {
    if (on_progress_) stop_->store(true);
  }
  void OnFileFinished(const FileResult& r) override {
    RecordingObserver::OnFileFinished(r);
    if (!on_progress_) stop_->store(true);
  }

 private:
  std::atomic<bool>* stop_;
  bool on_progress_;
};

TEST(ProcessingRun, StopLeavesDoneFilesAndTheCurrentInputIntact) {
  for (bool mid_file : {false, true}) {
    SCOPED_TRACE(mid_file ? "stop inside a file" : "stop between files");
    TempFolder t;
    std::string small = t.Write("small.txt", "s\ns\nt\n");
    // The big file is 1,500,000 lines cycling through 1000 values. It is mostly duplicates, so any
    // rewrite would change it.
    std::string big;
    // Large enough that it waits for the files before it to be put in place.
    for (int i = 0; i < 1500000; ++i) big += std::to_string(i % 1000) + "\n";
    // With a stop inside a file, the big one goes first.
    std::string first = mid_file ? t.Write("big.txt", big) : small;
    // Between files, small goes first and finishes, then the stop comes before big is replaced.
    // Inside a file, big's first progress report stops the run, and small is never processed.
    std::string second = mid_file ? small : t.Write("big.txt", big);
    std::atomic<bool> stop{false};
    StopAt obs(&stop, mid_file);
    RunOptions o;
    o.output_mode = OutputMode::kOverwrite;
    // Passing the flag as the last argument lets the observer stop the run. The default Env
    // injects no faults.
    RunSummary s = RunProcessing({first, second}, o, &obs, Env::Default(), &stop);
    EXPECT_TRUE(s.stopped);
    EXPECT_TRUE(obs.messages.empty());  // no "Done." after a stop
    EXPECT_EQ(TempFolder::Read(t / "big.txt"), big);
    // small is rewritten only when it finished before the stop.
    EXPECT_EQ(TempFolder::Read(small), mid_file ? "s\ns\nt\n" : "s\r\nt\r\n");
    EXPECT_EQ(TempFolder::Names(t.path()), (std::vector<std::string>{"big.txt", "small.txt"}));
  }
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

// Many blocks, every mode's options, one and two threads: the results must
// be byte-identical to a plain reference.
TEST(ProcessingRun, LargeInputsAgreeWithReferenceOnEveryThreadCount) {
  TempFolder t;
  std::string a, b, expected_kept, expected_removed;
  std::unordered_set<std::string> seen;
  // Appends the line with CRLF when its length is divisible by 3, else LF. The lowercased form
  // decides the reference: a first sighting goes to kept, a repeat to removed, each ended with LF
  // to match eol.
  auto add = [&](std::string* file, const std::string& line) {
    *file += line + (line.size() % 3 == 0 ? "\r\n" : "\n");
    std::string key = line;
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    (seen.insert(key).second ? expected_kept : expected_removed) += line + "\n";
  };
  // A fixed seed, so every run builds the same data.
  uint64_t x = 88172645463325252ull;
  for (int i = 0; i < 400000; ++i) {
    // A shift-and-xor step gives the next pseudo-random value.
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // About one line in seven starts with "Key", which ignore_case must match with "key". 150000
    // values over 400000 lines give many repeats within and across files.
    std::string line = (x % 7 == 0 ? "Key" : "key") + std::to_string(x % 150000);
    // The first 250000 lines go to a and the rest to b, so b's repeats of a's lines must be
    // removed.
    add(i < 250000 ? &a : &b, line);
  }
  std::string pa = t.Write("a.txt", a), pb = t.Write("b.txt", b);
  // Budgets are none, 1 byte (on disk), and 3 << 20 bytes, i.e. 3 MiB.
  for (auto [threads, budget] :
       {std::pair{1, 0}, std::pair{2, 0}, std::pair{2, 1}, std::pair{1, 3 << 20}}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    StringSink kept, removed;
    RunOptions o;
    o.threads = threads;
    o.memory_budget = budget;
    o.temp_folder = t.path();
    o.ignore_case = true;
    o.save_removed = true;
    o.eol = "\n";
    o.output_mode = OutputMode::kStream;
    o.kept_sink = &kept;
    o.removed_sink = &removed;
    RecordingObserver obs;
    RunProcessing({pa, pb}, o, &obs);
    EXPECT_TRUE(kept.text == expected_kept) << "threads " << threads;
    EXPECT_TRUE(removed.text == expected_removed) << "threads " << threads;
  }
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

// Once the run decides on disk, files are written only after everything was
// read: a full disk for the spill files loses nothing and says so.
TEST(ProcessingRun, SpillFailureLeavesInputsAsTheyWere) {
  TempFolder t;
  std::string a = t.Write("a.txt", "a\nb\na\n");
  std::string b = t.Write("b.txt", "c\nd\nc\n");
  std::string c = t.Write("c.txt", "e\nf\n");
  FaultEnv env;
  // Every spill write fails from the start with a full disk.
  env.FailWriteAfter(".spill", 0, ENOSPC);
  RunOptions o;
  o.output_mode = OutputMode::kOverwrite;
  // A one-byte budget makes the run decide on disk, which needs the spill files.
  o.memory_budget = 1;
  RecordingObserver obs;
  RunSummary s = RunProcessing({a, b, c}, o, &obs, &env);
  ASSERT_EQ(obs.errors.size(), 1u);
  // The single report carries step 194 and the disk-full text.
  EXPECT_NE(obs.errors[0].find(" 194 Disk full"), std::string::npos) << obs.errors[0];
  EXPECT_EQ(TempFolder::Read(a), "a\nb\na\n");
  EXPECT_EQ(TempFolder::Read(b), "c\nd\nc\n");
  EXPECT_EQ(TempFolder::Read(c), "e\nf\n");
  // At least one file counts as failed, and no spill file remains beside the inputs.
  EXPECT_GT(s.failed, 0);
  EXPECT_EQ(TempFolder::Names(t.path()), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

}  // namespace
}  // namespace quillmere
