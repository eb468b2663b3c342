// Hostile conditions around a run, made to happen at an exact moment through
// the file-system layer: the output folder vanishes, an input grows while it
// is read, a folder tree loops back on itself through a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/processing_run.h"
#include "filelist/folder_intake.h"
#include "tests/engine/temp_folder.h"
#include "tests/reliability/cli_runner.h"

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
  EXPECT_NE(r.err.find("File not found: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("at line 144)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("at line 200)"), std::string::npos) << r.err;
  EXPECT_EQ(TempFolder::Read(a), "x\ny\nx\n");
  EXPECT_EQ(TempFolder::Read(b), "p\nq\n");
  EXPECT_FALSE(fs::exists(t / "out"));
}

// Appends a line to the file on disk when its reader first reaches the end,
// as a program still writing the file would.
class GrowingInputEnv : public EnvWrapper {
 public:
  explicit GrowingInputEnv(std::string path) : EnvWrapper(Env::Default()), path_(std::move(path)) {}

  Status NewSequentialFile(const std::string& path, std::unique_ptr<SequentialFile>* r) override {
    Status s = EnvWrapper::NewSequentialFile(path, r);
    if (s.ok() && path == path_) *r = std::make_unique<Growing>(std::move(*r), path_);
    return s;
  }

 private:
  class Growing final : public SequentialFile {
   public:
    Growing(std::unique_ptr<SequentialFile> base, std::string path)
        : base_(std::move(base)), path_(std::move(path)) {}
    Status Read(size_t n, char* scratch, size_t* read) override {
      Status s = base_->Read(n, scratch, read);
      if (s.ok() && *read == 0 && !grown_) {
        grown_ = true;
        std::ofstream(path_, std::ios::app) << "written during the run\n";
      }
      return s;
    }

   private:
    std::unique_ptr<SequentialFile> base_;
    std::string path_;
    bool grown_ = false;
  };

  std::string path_;
};

// Replacing an input with the result of what was read would drop what was
// written to it meanwhile: the file is kept and the run says why.
TEST(HostileRun, InputGrowingDuringAnInPlaceRunIsNotLost) {
  TempFolder t;
  const std::string a = t.Write("a.txt", "x\ny\nx\n");
  GrowingInputEnv env(a);
  CliResult r = RunCliWith({"--in-place", a}, &env);
  EXPECT_EQ(TempFolder::Read(a), "x\ny\nx\nwritten during the run\n");
  EXPECT_EQ(r.code, kExitPartial);
  EXPECT_NE(r.err.find("changed while it was read"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("at line 144)"), std::string::npos) << r.err;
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
