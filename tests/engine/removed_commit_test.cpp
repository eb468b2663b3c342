// SPDX-License-Identifier: GPL-3.0-or-later
// A file's removed-duplicates file that cannot be put in place, while its
// result could be: the file gets no result at all. The removed entities go
// in place before the result, so that the input (or the older result) is
// never replaced by a result whose removed entities are lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/run/processing_run.h"
#include "tests/support/fault_env.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

class Recorder : public RunObserver {
 public:
  void OnError(const ErrorReport& r) override { errors.push_back(r); }
  void OnFileFinished(const FileResult& r) override { results.push_back(r); }
  std::vector<ErrorReport> errors;
  std::vector<FileResult> results;
};

// Catches a run that puts the result in place before its removed-duplicates
// file (the input is then replaced although the file failed), one that
// leaves either of them half in place, and one that lets the failed file's
// entities count for the files after it.
TEST(RemovedFileCommit, FailingAloneLeavesTheInputAndTheOlderResultsAsTheyWere) {
  const std::string a_text = "x\ny\nx\nshared\n";
  const std::string b_text = "shared\nz\nz\n";
  for (bool in_place : {true, false}) {
    for (uint64_t budget : {uint64_t{0}, uint64_t{1}}) {
      SCOPED_TRACE(std::string(in_place ? "in place" : "into a folder") + ", budget " +
                   std::to_string(budget));
      TempFolder t;
      if (!in_place) fs::create_directory(t / "out");
      const std::string a = t.Write("a.txt", a_text);
      const std::string b = t.Write("b.txt", b_text);
      const std::string results = in_place ? t.path() : t / "out";
      const std::string old_result = "older result\n", old_removed = "older removed\n";
      if (!in_place) t.Write("out/a.txt", old_result);
      t.Write((in_place ? std::string() : std::string("out/")) + "a.txt_removed_duplicates.txt",
              old_removed);
      FaultEnv env;
      env.FailRename("a.txt_removed_duplicates.txt", EIO);
      RunOptions o;
      o.output_mode = in_place ? OutputMode::kOverwrite : OutputMode::kFolder;
      o.output_folder = t / "out";
      o.save_removed = true;
      o.memory_budget = budget;
      o.temp_folder = t.path();
      Recorder rec;
      RunSummary s = RunProcessing({a, b}, o, &rec, &env);

      ASSERT_EQ(rec.errors.size(), 1u);
      EXPECT_EQ(rec.errors[0].step, 204);
      EXPECT_NE(rec.errors[0].description.find("a.txt_removed_duplicates.txt"), std::string::npos)
          << rec.errors[0].description;
      ASSERT_EQ(rec.results.size(), 2u);
      EXPECT_EQ(rec.results[0].outcome, FileOutcome::kFailed);
      EXPECT_EQ(rec.results[0].written[OutputKind::kKept], "");
      EXPECT_EQ(rec.results[0].written[OutputKind::kRemoved], "");
      EXPECT_EQ(rec.results[1].outcome, FileOutcome::kWritten);
      EXPECT_EQ(s.failed, 1);

      EXPECT_EQ(TempFolder::Read(a), a_text);
      if (!in_place) {
        EXPECT_EQ(TempFolder::Read(t / "out/a.txt"), old_result);
      }
      EXPECT_EQ(TempFolder::Read(results + "/a.txt_removed_duplicates.txt"), old_removed);
      // b.txt as if a.txt had not been listed: "shared" is its own.
      EXPECT_EQ(TempFolder::Read(results + "/b.txt"), "shared\r\nz\r\n");
      EXPECT_EQ(TempFolder::Read(results + "/b.txt_removed_duplicates.txt"), "z\r\n");
      std::vector<std::string> names = {"a.txt", "a.txt_removed_duplicates.txt", "b.txt",
                                        "b.txt_removed_duplicates.txt"};
      EXPECT_EQ(TempFolder::Names(results), names);
      if (!in_place) {
        EXPECT_EQ(TempFolder::Names(t.path()), (std::vector<std::string>{"a.txt", "b.txt", "out"}));
      }
    }
  }
}

}  // namespace
}  // namespace quillmere
