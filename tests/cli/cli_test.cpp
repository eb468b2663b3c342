// SPDX-License-Identifier: GPL-3.0-or-later
// quillmere-cli end to end on temporary folders, with its streams captured.
#include "cli/cli_app.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "tests/engine/fault_env.h"
#include "tests/engine/temp_folder.h"

namespace quillmere {
namespace {

class StringIn final : public SequentialFile {
 public:
  explicit StringIn(std::string data) : data_(std::move(data)) {}
  Status Read(size_t n, char* scratch, size_t* read) override {
    *read = std::min(n, data_.size() - pos_);
    std::memcpy(scratch, data_.data() + pos_, *read);
    pos_ += *read;
    return Status::Ok();
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

class StringOut final : public WritableFile {
 public:
  Status Append(std::string_view d) override {
    text.append(d);
    return Status::Ok();
  }
  Status Sync() override { return Status::Ok(); }
  Status Close() override { return Status::Ok(); }
  std::string text;
};

struct Result {
  int code;
  std::string out;  // standard output: kept entities, help, version
  std::string err;
};

Result Cli(std::vector<std::string> args, const std::string& in = "", Env* env = Env::Default()) {
  args.insert(args.begin(), "quillmere-cli");
  StringIn stdin_file(in);
  StringOut stdout_file;
  std::ostringstream out, err;
  CliStreams streams{&stdin_file, &stdout_file, &out, &err};
  int code = RunCli(args, streams, env);
  return {code, stdout_file.text + out.str(), err.str()};
}

TEST(Cli, StandardOutputKeepsFirstOccurrencesAcrossFiles) {
  TempFolder t;
  std::string a = t.Write("a.txt", "x\r\ny\nx\n");
  std::string b = t.Write("b.txt", "Y\nz\n");
  Result r = Cli({"--eol=lf", a, b});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.out, "x\ny\nY\nz\n");
  EXPECT_EQ(r.err, "");
  r = Cli({"--ignore-case", "-q", a, b});
  EXPECT_EQ(r.out, "x\r\ny\r\nz\r\n");
  EXPECT_EQ(r.err, "");
}

TEST(Cli, SeparatorModesAndStandardInput) {
  struct Case {
    std::vector<std::string> args;
    std::string in, out;
  } cases[] = {
      {{"--tabs", "-"}, "a\tb\ta", "a\r\nb\r\n"},
      {{"--spaces", "--ignore-line-breaks", "-"}, "a b a\r\n", "a\r\nb\r\n\r\n"},
      {{"--spaces", "-"}, "a b a\r\n", "a\r\nb\r\na\r\n\r\n"},
      {{"--separator= ; ", "-"}, "a;b;a", "a\r\nb\r\n"},
      {{"--separator=ab", "-"}, "xabyaabz", "x\r\nya\r\nz\r\n"},
  };
  for (const Case& c : cases) {
    Result r = Cli(c.args, c.in);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.code, kExitOk) << c.args[0];
  }
}

TEST(Cli, FolderAndInPlaceOutputs) {
  TempFolder t;
  std::filesystem::create_directory(t / "out");
  std::string a = t.Write("a.txt", "x\ny\nx\n");
  Result r = Cli({"--output-dir=" + (t / "out"), "--save-removed", a});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(TempFolder::Read(t / "out/a.txt"), "x\r\ny\r\n");
  EXPECT_EQ(TempFolder::Read(t / "out/a.txt_removed_duplicates.txt"), "x\r\n");
  EXPECT_EQ(TempFolder::Read(a), "x\ny\nx\n");

  r = Cli({"--in-place", "--eol=lf", a});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(TempFolder::Read(a), "x\ny\n");
}

TEST(Cli, RemovedEntitiesWithStandardOutputNeedAFile) {
  TempFolder t;
  std::string a = t.Write("a.txt", "x\ny\nx\n");
  Result r = Cli({"--save-removed", a});
  EXPECT_EQ(r.code, kExitNothingRan);
  EXPECT_NE(r.err.find("--removed-file"), std::string::npos);

  r = Cli({"--save-removed", "--removed-file=" + (t / "gone.txt"), "--stats", a});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.out, "x\r\ny\r\n");
  EXPECT_EQ(TempFolder::Read(t / "gone.txt"), "x\r\n");
  EXPECT_NE(r.err.find("files: 1, entities read: 3, kept: 2, removed: 1, bytes: 6, seconds: "),
            std::string::npos)
      << r.err;
}

TEST(Cli, ExitCodesAndMessages) {
  TempFolder t;
  std::string one = t.Write("one.txt", "single line\n");
  std::string two = t.Write("two.txt", "a\nb\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string err_has;
  } cases[] = {
      {"no files", {}, kExitNothingRan, "quillmere-cli: no input files\n"},
      {"no files, quiet", {"-q"}, kExitNothingRan, "quillmere-cli: no input files\n"},
      {"missing output folder",
       {"--output-dir=" + (t / "nope"), two},
       kExitNothingRan,
       "quillmere-cli: " + (t / "nope") + ": no such folder\n"},
      {"skip names the path",
       {one, two},
       kExitPartial,
       "quillmere-cli: " + one + ": fewer than two entities, skipped\n"},
      {"unknown option", {"--frobnicate", two}, kExitNothingRan, "--frobnicate"},
      {"two modes",
       {"--tabs", "--spaces", two},
       kExitNothingRan,
       "quillmere-cli: options '--tabs' and '--spaces' cannot be used together\n"
       "Try 'quillmere-cli --help'.\n"},
      {"folder and in place",
       {"--in-place", "--output-dir=/tmp", two},
       kExitNothingRan,
       "cannot be used together"},
      {"stdin with in place", {"--in-place", "-"}, kExitNothingRan, "standard input"},
      {"bad eol", {"--eol=cr", two}, kExitNothingRan, "--eol"},
      {"bad memory size", {"--memory=12X", two}, kExitNothingRan, "--memory"},
      {"missing temp folder",
       {"--memory=1M", "--temp-dir=" + (t / "nope"), two},
       kExitNothingRan,
       "--temp-dir"},
  };
  for (const Case& c : cases) {
    Result r = Cli(c.args);
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << c.name << ": " << r.err;
  }
  Result help = Cli({"--help"});
  EXPECT_EQ(help.code, kExitOk);
  EXPECT_NE(help.out.find("--separator"), std::string::npos);
  Result version = Cli({"--version"});
  EXPECT_EQ(version.out, std::string("quillmere-cli ") + QUILLMERE_VERSION + "\n");
}

// A file listed twice is processed once, in place too, and the terminal
// hears of it in one line; nothing else is printed on success.
TEST(Cli, FileListedTwiceIsProcessedOnce) {
  TempFolder t;
  std::string x = t.Write("x.txt", "red\ngreen\nred\nblue\n");
  Result r = Cli({"--in-place", x, t.path() + "/./x.txt"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(TempFolder::Read(x), "red\r\ngreen\r\nblue\r\n");
  EXPECT_EQ(r.err, "quillmere-cli: " + t.path() + "/./x.txt: listed before, processed once\n");
  r = Cli({"-v", "--eol=lf", x});
  EXPECT_EQ(r.err, "quillmere-cli: " + x + ": 3 entities, 3 kept, 0 removed\n");
}

TEST(Cli, SmallMemoryGivesTheSameResults) {
  TempFolder t;
  std::string a, b;
  for (uint64_t i = 0; i < 300000; ++i) (i % 2 ? a : b) += std::to_string(i * 7919 % 100003) + "\n";
  std::string pa = t.Write("a.txt", a), pb = t.Write("b.txt", b);
  Result unlimited = Cli({"--eol=lf", pa, pb});
  Result small = Cli({"--eol=lf", "--memory=1K", "--temp-dir=" + t.path(), pa, pb});
  EXPECT_EQ(small.code, kExitOk) << small.err;
  EXPECT_TRUE(small.out == unlimited.out);
  EXPECT_EQ(small.err, unlimited.err);
}

TEST(Cli, FailureIsReportedAndTheExitCodeSaysSo) {
  TempFolder t;
  std::string a = t.Write("a.txt", "x\ny\n");
  std::string b = t.Write("b.txt", "p\nq\n");
  FaultEnv env;
  env.FailWriteAfter("-a.txt.part", 0, ENOSPC);
  Result r = Cli({"--in-place", a, b}, "", &env);
  EXPECT_EQ(r.code, kExitPartial);
  EXPECT_NE(r.err.find("quillmere-cli: " + a + ": Disk full\n"), std::string::npos) << r.err;
  EXPECT_EQ(TempFolder::Read(a), "x\ny\n");
  EXPECT_EQ(TempFolder::Read(b), "p\r\nq\r\n");
}

// --removed-file is written like every result: into a private file beside
// it, renamed into place once complete. A failure leaves the older file as
// it was and nothing of the run's own beside it.
TEST(Cli, RemovedFileIsPutInPlaceOnlyWhenComplete) {
  TempFolder t;
  std::string a = t.Write("a.txt", "x\ny\nx\ny\n");
  std::string gone = t.Write("gone.txt", "older\n");
  FaultEnv env;
  env.FailWriteAfter("gone.txt.part", 0, ENOSPC);
  Result r = Cli({"--removed-file=" + gone, "--eol=lf", a}, "", &env);
  EXPECT_EQ(r.code, kExitPartial);
  EXPECT_EQ(r.out, "x\ny\n");
  EXPECT_EQ(r.err, "quillmere-cli: " + gone + ": Disk full\n");
  EXPECT_EQ(TempFolder::Read(gone), "older\n");
  for (const auto& entry : std::filesystem::directory_iterator(t.path())) {
    EXPECT_TRUE(entry.path().filename() == "a.txt" || entry.path().filename() == "gone.txt")
        << entry.path();
  }
  env.Clear();
  r = Cli({"--removed-file=" + gone, "--eol=lf", a}, "", &env);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(TempFolder::Read(gone), "x\ny\n");
  // Nothing removed: the file is there, and empty.
  std::string b = t.Write("b.txt", "p\nq\n");
  r = Cli({"--removed-file=" + gone, b});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(TempFolder::Read(gone), "");
}

TEST(Cli, RemovedFileMustBeAFileOfItsOwn) {
  TempFolder t;
  std::string a = t.Write("a.txt", "x\ny\nx\n");
  std::filesystem::create_directory(t / "folder");
  struct Case {
    const char* name;
    std::string removed_file;
    std::string err;
  } cases[] = {
      {"an input", a, "quillmere-cli: " + a + ": is an input"},
      {"an input by another name", t.path() + "/./a.txt",
       "quillmere-cli: " + t.path() + "/./a.txt: is an input"},
      {"a folder", t / "folder", "quillmere-cli: " + (t / "folder") + ": is a folder"},
      {"in a missing folder", t / "nope/gone.txt",
       "quillmere-cli: " + (t / "nope/") + ": no such folder"},
  };
  for (const Case& c : cases) {
    Result r = Cli({"--removed-file=" + c.removed_file, a});
    EXPECT_EQ(r.code, kExitNothingRan) << c.name;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(TempFolder::Read(a), "x\ny\nx\n") << c.name;
  }
}

}  // namespace
}  // namespace quillmere
