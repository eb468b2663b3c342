// SPDX-License-Identifier: GPL-3.0-or-later
// Reference files: read before the inputs and never touched, a run that
// cannot read one writes nothing, and what they remove is told apart.
// Their agreement with a plain reference in every mode is in
// run_reference_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/run/processing_run.h"
#include "tests/support/fault_env.h"
#include "tests/support/string_sink.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// Keeps each callback's whole value, so tests can check the refusal kind, the error path, the
// notice kinds and the per-file counts.
class Recorder : public RunObserver {
 public:
  void OnRunRefused(RunRefusal why) override { refusals.push_back(why); }
  void OnError(const ErrorReport& r) override { errors.push_back(r); }
  void OnNotice(const RunNotice& n) override { notices.push_back(n); }
  void OnFileFinished(const FileResult& r) override { results.push_back(r); }
  std::vector<RunRefusal> refusals;
  std::vector<ErrorReport> errors;
  std::vector<RunNotice> notices;
  std::vector<FileResult> results;
};

// Lines "w0" to "w(n-1)", LF-ended.
std::string Words(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += 'w';
    text += std::to_string(i);
    text += '\n';
  }
  return text;
}

TEST(ReferenceFiles, OneThatCannotBeReadStopsTheRunBeforeAnythingIsWritten) {
  enum class Fault { kMissing, kFolder, kReadFails };
  // Each fault makes the second reference unusable in its own way. Each one is tried in every
  // output mode, with and without a budget.
  for (Fault fault : {Fault::kMissing, Fault::kFolder, Fault::kReadFails}) {
    for (OutputMode mode : {OutputMode::kStream, OutputMode::kFolder, OutputMode::kOverwrite}) {
      for (uint64_t budget : {uint64_t{0}, uint64_t{1}}) {
        SCOPED_TRACE("fault " + std::to_string(static_cast<int>(fault)) + ", mode " +
                     std::to_string(static_cast<int>(mode)) + ", budget " + std::to_string(budget));
        TempFolder t;
        fs::create_directory(t / "out");
        // The input has a duplicate plus 30000 more lines, so any write would change it.
        const std::string input_text = "a\nb\na\n" + Words(30000);
        const std::string input = t.Write("in.txt", input_text);
        const std::string good = t.Write("good.txt", "x\ny\n");
        std::string bad = t / "bad.txt";
        FaultEnv env;
        if (fault == Fault::kFolder) fs::create_directory(bad);
        if (fault == Fault::kReadFails) {
          // Far enough in that the run has taken entities from it, and with
          // a budget of one byte has gone on disk.
          t.Write("bad.txt", Words(50000));
          env.FailReadAfter("bad.txt", 200000, EIO);
        }
        StringSink kept, removed;
        RunOptions o;
        // good is read without trouble, so the refusal comes from bad alone.
        o.references = {good, bad};
        // A counts path is set so that the final listing also shows no counts file was made.
        o.counts_path = t / "counts.tsv";
        o.output_mode = mode;
        o.output_folder = t / "out";
        o.save_removed = true;
        o.kept_sink = &kept;
        o.removed_sink = &removed;
        o.memory_budget = budget;
        o.temp_folder = t.path();
        Recorder r;
        RunSummary s = RunProcessing({input}, o, &r, &env);
        // Every combination refuses with kNoReference and exactly one error naming bad.txt. No
        // file result, sink text, output or counts file follows.
        EXPECT_FALSE(s.ran);
        EXPECT_EQ(r.refusals, std::vector<RunRefusal>{RunRefusal::kNoReference});
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.errors[0].status.path(), bad);
        EXPECT_TRUE(r.results.empty());
        EXPECT_EQ(kept.text, "");
        EXPECT_EQ(removed.text, "");
        EXPECT_EQ(TempFolder::Read(input), input_text);
        EXPECT_TRUE(TempFolder::Names(t / "out").empty());
        std::vector<std::string> want = {"bad.txt", "good.txt", "in.txt", "out"};
        // With no bad.txt on disk, the sorted listing lacks its first name.
        if (fault == Fault::kMissing) want.erase(want.begin());
        EXPECT_EQ(TempFolder::Names(t.path()), want);
      }
    }
  }
}

TEST(ReferenceFiles, AreNeverWrittenAndWhatTheyRemoveIsToldApart) {
  for (uint64_t budget : {uint64_t{0}, uint64_t{1}}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    TempFolder t;
    fs::create_directory(t / "out");
    fs::create_directory(t / "sub");
    const std::string ref_text = "b\r\nb\r\nc\r\n";
    const std::string ref = t.Write("out/a.txt", ref_text);  // where a.txt's result would go
    const std::string a = t.Write("sub/a.txt", "a\nb\na\nc\nd\n");
    const std::string b = t.Write("b.txt", "d\ne\nb\n");
    RunOptions o;
    o.references = {ref};
    o.output_mode = OutputMode::kFolder;
    o.output_folder = t / "out";
    o.save_removed = true;
    o.eol = "\n";
    o.memory_budget = budget;
    o.temp_folder = t.path();
    Recorder r;
    // The reference listed as an input too is read once, as a reference.
    RunSummary s = RunProcessing({a, ref, b}, o, &r);
    EXPECT_TRUE(s.ran);
    EXPECT_EQ(TempFolder::Read(ref), ref_text);
    ASSERT_EQ(r.results.size(), 3u);
    // The reference listed as an input gets kRepeat instead of a result.
    EXPECT_EQ(r.results[1].outcome, FileOutcome::kRepeat);
    ASSERT_EQ(r.notices.size(), 2u);
    EXPECT_EQ(r.notices[0].kind, RunNotice::Kind::kOtherName);
    EXPECT_EQ(r.notices[1].kind, RunNotice::Kind::kListedTwice);
    // a's wanted output is the reference itself, so the kOtherName notice's chosen path is where
    // a's result went.
    const std::string a_result = r.notices[0].chosen;
    EXPECT_NE(a_result, ref);
    EXPECT_EQ(TempFolder::Read(a_result), "a\nd\n");
    // b's d was kept in a and its b is in the reference, so only e stays: 2 removed, 1 of them by
    // reference.
    EXPECT_EQ(TempFolder::Read(t / "out/b.txt"), "e\n");
    EXPECT_EQ(TempFolder::Read(t / "out/b.txt_removed_duplicates.txt"), "d\nb\n");
    // a's entities are a,b,a,c,d. b and c are in the reference and the second a is a repeat, so 3
    // are removed, 2 of them by reference, and a and d are kept.
    EXPECT_EQ(r.results[0].removed_count, 3u);
    EXPECT_EQ(r.results[0].removed_by_reference, 2u);
    EXPECT_EQ(r.results[2].removed_by_reference, 1u);
    // 5 = 3 + 2 removed and 3 = 2 + 1 by reference. The total of 8 counts only a's 5 and b's 3
    // entities.
    EXPECT_EQ(s.removed, 5u);
    EXPECT_EQ(s.removed_by_reference, 3u);
    EXPECT_EQ(s.entities, 8u);  // the references' entities are not the inputs'
  }
}

TEST(ReferenceFiles, InPlaceLeavesThemAsTheyWere) {
  TempFolder t;
  const std::string ref_text = "\xEF\xBB\xBFx\r\ny";  // one line has no end
  const std::string ref = t.Write("ref.txt", ref_text);
  const std::string single =
      t.Write("single.txt", "y");  // too short for a result, still a reference
  const std::string in = t.Write("in.txt", "x\ny\nz\nz\n");
  RunOptions o;
  o.references = {ref, single};
  o.output_mode = OutputMode::kOverwrite;
  o.eol = "\n";
  Recorder r;
  // in.txt loses x and y, both found in ref.txt despite its leading bytes and unterminated last
  // line, and keeps z once.
  RunSummary s = RunProcessing({in, ref}, o, &r);
  EXPECT_TRUE(s.ran);
  EXPECT_EQ(TempFolder::Read(ref), ref_text);
  EXPECT_EQ(TempFolder::Read(single), "y");
  EXPECT_EQ(TempFolder::Read(in), "z\n");
  EXPECT_EQ(TempFolder::Names(t.path()),
            (std::vector<std::string>{"in.txt", "ref.txt", "single.txt"}));
}

TEST(ReferenceFiles, CountsLeaveOutReferencesAndFilesWithoutResults) {
  for (uint64_t budget : {uint64_t{0}, uint64_t{1}}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    TempFolder t;
    const std::string ref = t.Write("ref.txt", "r\nr\n");
    // Under ignore_case, "Tab\there" and "TAB\there" are one entity, kept in the spelling seen
    // first.
    const std::string a = t.Write("a.txt", "Tab\there\nr\nback\\slash\nTAB\there\n");
    const std::string lone = t.Write("lone.txt", "back\\slash");  // skipped: one entity
    const std::string b = t.Write("b.txt", "cr\rin\nback\\slash\ntab\there\n");
    StringSink kept;
    RunOptions o;
    o.references = {ref};
    o.counts_path = t / "counts.tsv";
    o.output_mode = OutputMode::kStream;
    o.ignore_case = true;
    o.kept_sink = &kept;
    o.memory_budget = budget;
    o.temp_folder = t.path();
    Recorder r;
    RunProcessing({a, lone, b}, o, &r);
    // Tab\there is 2 in a plus 1 in b. back\slash is 1 in a plus 1 in b, without the copy in lone,
    // which was skipped. cr\rin is 1, and r is left out as a reference entity. Tabs, CRs and
    // backslashes are written escaped.
    EXPECT_EQ(TempFolder::Read(t / "counts.tsv"), "3\tTab\\there\n2\tback\\\\slash\n1\tcr\\rin\n");
  }
}

}  // namespace
}  // namespace quillmere
