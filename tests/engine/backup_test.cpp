// SPDX-License-Identifier: GPL-3.0-or-later
// An input rewritten in place with a backup: the old file goes to its
// backup name by a rename just before the result takes its place, and
// comes back should the result's rename fail, so that either step may fail
// and nothing is lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run/processing_run.h"
#include "tests/support/fault_env.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

// Fails the rename that would put a result over a name ending in `end`;
// every rename is recorded.
class FailResultRename final : public FaultEnv {
 public:
  explicit FailResultRename(std::string end) : end_(std::move(end)) {}
  Status RenameFile(const std::string& from, const std::string& to) override {
    renames.push_back(from.substr(from.rfind('/') + 1) + " -> " + to.substr(to.rfind('/') + 1));
    if (!end_.empty() && from.ends_with(".part") && to.ends_with(end_)) {
      return Status::FromErrno(EIO, to);
    }
    return FaultEnv::RenameFile(from, to);
  }
  std::vector<std::string> renames;

 private:
  std::string end_;
};

struct Recorder : RunObserver {
  std::vector<ErrorReport> errors;
  void OnError(const ErrorReport& r) override { errors.push_back(r); }
};

TEST(Backup, EitherRenameMayFailAndNothingIsLost) {
  struct Case {
    const char* name;
    const char* fail_backup;  // the backup's rename fails
    const char* fail_result;  // the result's rename fails
    std::string input_after;
    std::vector<std::string> names_after;
    size_t renames;  // backup, result, and the way back
  } cases[] = {
      {"both renames go", "", "", "a\r\nb\r\n", {"l.txt", "l.txt~"}, 2},
      {"the backup cannot be made", "l.txt~", "", "a\na\nb\n", {"l.txt"}, 1},
      {"the result cannot go in", "", "/l.txt", "a\na\nb\n", {"l.txt"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder t;
    const std::string input = t.Write("l.txt", "a\na\nb\n");
    FailResultRename env(c.fail_result);
    if (*c.fail_backup != 0) env.FailRename(c.fail_backup, EIO);
    RunOptions o;
    o.output_mode = OutputMode::kOverwrite;
    o.backup.mode = BackupMode::kSimple;
    Recorder rec;
    RunSummary s = RunProcessing({input}, o, &rec, &env);
    EXPECT_EQ(TempFolder::Read(input), c.input_after);
    EXPECT_EQ(TempFolder::Names(t.path()), c.names_after);
    const bool fails = *c.fail_backup != 0 || *c.fail_result != 0;
    EXPECT_EQ(s.failed, fails ? 1 : 0);
    EXPECT_EQ(rec.errors.size(), fails ? 1u : 0u);
    EXPECT_EQ(env.renames.size(), c.renames);
    if (c.renames == 3) {
      EXPECT_EQ(env.renames.back(), "l.txt~ -> l.txt");
    }
    if (std::string(c.name) == "both renames go") {
      EXPECT_EQ(TempFolder::Read(t / "l.txt~"), "a\na\nb\n");
    }
  }
}

}  // namespace
}  // namespace quillmere
