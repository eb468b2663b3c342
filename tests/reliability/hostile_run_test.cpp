// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile conditions around a run, made to happen at an exact moment through
// the file-system layer: the output folder vanishes, an input grows while it
// is read, a folder tree loops back on itself through a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/run/processing_run.h"
#include "filelist/folder_intake.h"
#include "tests/reliability/cli_runner.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// Removes a folder with everything in it the first time a file is created
// inside it, as a user deleting the output folder in the middle of a run.
class VanishingFolderEnv : public EnvWrapper {
 public:
  explicit VanishingFolderEnv(std::string folder)
      : EnvWrapper(Env::Default()), folder_(std::move(folder)) {}

  Status NewExclusiveFile(const std::string& path, std::unique_ptr<WritableFile>* r) override {
    Status s = EnvWrapper::NewExclusiveFile(path, r);
    if (s.ok() && !gone_ && path.rfind(folder_ + "/", 0) == 0) {
      gone_ = true;
      fs::remove_all(folder_);
    }
    return s;
  }

 private:
  std::string folder_;
  bool gone_ = false;
};

TEST(HostileRun, OutputFolderVanishesMidRun) {
  TempFolder t;
  fs::create_directory(t / "in");
  fs::create_directory(t / "out");
  const std::string a = t.Write("in/a.txt", "x\ny\nx\n");
  const std::string b = t.Write("in/b.txt", "p\nq\n");
  VanishingFolderEnv env(t / "out");
  CliResult r = RunCliWith({"--output-dir=" + (t / "out"), a, b}, &env);
  EXPECT_EQ(r.code, kExitPartial);
  // The finished result of a.txt has nowhere to go; b.txt cannot start one.
  EXPECT_NE(r.err.find(": No such file or directory\n"), std::string::npos) << r.err;
  ASSERT_EQ(r.reports.size(), 2u) << r.err;
  EXPECT_EQ(r.reports[0].step, 144);
  EXPECT_EQ(r.reports[1].step, 200);
  EXPECT_EQ(TempFolder::Read(a), "x\ny\nx\n");
  EXPECT_EQ(TempFolder::Read(b), "p\nq\n");
  EXPECT_FALSE(fs::exists(t / "out"));
}

// Changes the file on disk the first time a reader of it reaches the end, as
// another program writing it would: appends to it, or writes it anew.
class ChangingInputEnv : public EnvWrapper {
 public:
  ChangingInputEnv(std::string path, std::string bytes, bool append)
      : EnvWrapper(Env::Default()),
        path_(std::move(path)),
        bytes_(std::move(bytes)),
        append_(append) {}

  Status NewSequentialFile(const std::string& path, std::unique_ptr<SequentialFile>* r) override {
    Status s = EnvWrapper::NewSequentialFile(path, r);
    if (s.ok() && path == path_) *r = std::make_unique<Changing>(std::move(*r), this);
    return s;
  }

 private:
  class Changing final : public SequentialFile {
   public:
    Changing(std::unique_ptr<SequentialFile> base, ChangingInputEnv* env)
        : base_(std::move(base)), env_(env) {}
    Status Read(size_t n, char* scratch, size_t* read) override {
      Status s = base_->Read(n, scratch, read);
      if (s.ok() && *read == 0 && !env_->changed_) {
        env_->changed_ = true;
        std::ofstream(env_->path_, env_->append_ ? std::ios::app : std::ios::trunc) << env_->bytes_;
      }
      return s;
    }

   private:
    std::unique_ptr<SequentialFile> base_;
    ChangingInputEnv* env_;
  };

  std::string path_;
  std::string bytes_;
  bool append_;
  bool changed_ = false;
};

// Replacing an input with the result of what was read would drop what was
// written to it meanwhile: the file is kept and the run says why.
TEST(HostileRun, InputGrowingDuringAnInPlaceRunIsNotLost) {
  TempFolder t;
  const std::string a = t.Write("a.txt", "x\ny\nx\n");
  ChangingInputEnv env(a, "written during the run\n", /*append=*/true);
  CliResult r = RunCliWith({"--in-place", a}, &env);
  EXPECT_EQ(TempFolder::Read(a), "x\ny\nx\nwritten during the run\n");
  EXPECT_EQ(r.code, kExitPartial);
  EXPECT_NE(r.err.find("changed while it was read"), std::string::npos) << r.err;
  ASSERT_EQ(r.reports.size(), 1u) << r.err;
  EXPECT_EQ(r.reports[0].step, 144);
}

// A run decided on disk reads every input twice: first to collect what it
// must decide, then to write, applying the decisions in order. An input
// written anew between the two readings must not lose what was written (in
// place) nor get a result that mixes both versions (folder).
TEST(HostileRun, InputRewrittenBetweenTheReadingsOfARunDecidedOnDisk) {
  for (bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "in place" : "folder");
    TempFolder t;
    fs::create_directory(t / "out");
    std::string first, second;
    for (int i = 0; i < 60000; ++i) {
      first += 'k';
      first += std::to_string(i % 40000);
      first += '\n';
      second += "zz";
      second += std::to_string(i % 40000);
      second += '\n';
    }
    const std::string a = t.Write("a.txt", first);
    ChangingInputEnv env(a, second, /*append=*/false);
    CliResult r = RunCliWith({"--memory=256K", "--threads=1",
                              in_place ? "--in-place" : "--output-dir=" + (t / "out"), a},
                             &env);
    EXPECT_EQ(r.code, kExitPartial);
    EXPECT_NE(r.err.find("changed while it was read"), std::string::npos) << r.err;
    EXPECT_TRUE(TempFolder::Read(a) == second);
    EXPECT_EQ(TempFolder::Read(t / "out/a.txt").substr(0, 20), "<missing>");
  }
}

TEST(HostileRun, FolderTreeWithALinkLoopIsListedOnceAndRuns) {
  TempFolder t;
  fs::create_directories(t / "tree/sub");
  t.Write("tree/one.txt", "a\nb\na\n");
  t.Write("tree/sub/two.txt", "b\nc\n");
  fs::create_directory_symlink("..", t / "tree/sub/up");
  fs::create_directory_symlink(t / "tree", t / "tree/sub/again");
  IntakeResult listed = AddAllFilesInFolder(t / "tree", "txt");
  EXPECT_EQ(listed.paths, (std::vector<std::string>{t / "tree/one.txt", t / "tree/sub/two.txt"}));
  fs::create_directory(t / "out");
  std::vector<std::string> args = {"--output-dir=" + (t / "out")};
  args.insert(args.end(), listed.paths.begin(), listed.paths.end());
  CliResult r = RunCliWith(args);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(TempFolder::Read(t / "out/one.txt"), "a\r\nb\r\n");
  EXPECT_EQ(TempFolder::Read(t / "out/two.txt"), "c\r\n");
}

}  // namespace
}  // namespace quillmere
