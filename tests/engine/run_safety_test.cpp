// SPDX-License-Identifier: GPL-3.0-or-later
// What protects a user's files in a run: a file listed twice is processed
// once, a file that gets no result takes nothing from the files after it,
// the files a run makes for itself are private and hidden, and those a
// killed run left are cleared away by the next run that writes there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/files/private_files.h"
#include "engine/run/processing_run.h"
#include "tests/support/fault_env.h"
#include "tests/support/string_sink.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

class Recorder : public RunObserver {
 public:
  void OnError(const ErrorReport& r) override { errors.push_back(r); }
  void OnNotice(const RunNotice& n) override { notices.push_back(n); }
  void OnFileFinished(const FileResult& r) override { outcomes.push_back(r.outcome); }
  std::vector<ErrorReport> errors;
  std::vector<RunNotice> notices;
  std::vector<FileOutcome> outcomes;
};

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// The same file listed again, by the same path, through "./" or a hard
// link, is processed once: the later listing would otherwise read the first
// one's result and, in place, empty the file.
TEST(RunSafety, FileListedTwiceIsProcessedOnce) {
  const char* kHow[] = {"same path", "./ in the path", "hard link"};
  for (SeparatorMode mode : {SeparatorMode::kLines, SeparatorMode::kTabs}) {
    for (OutputMode out : {OutputMode::kOverwrite, OutputMode::kFolder, OutputMode::kStream}) {
      for (const char* how : kHow) {
        SCOPED_TRACE(std::string(how) + (mode == SeparatorMode::kTabs ? ", tabs" : ", lines") +
                     ", output mode " + std::to_string(static_cast<int>(out)));
        TempFolder t;
        fs::create_directory(t / "out");
        const bool tabs = mode == SeparatorMode::kTabs;
        const std::string colors = tabs ? "red\tgreen\tred\tblue" : "red\ngreen\nred\nblue\n";
        const std::string x = t.Write("colors.txt", colors);
        const std::string y = t.Write("more.txt", tabs ? "blue\twhite" : "blue\nwhite\n");
        std::string again = x;
        if (std::string(how) == "./ in the path") again = t.path() + "/./colors.txt";
        if (std::string(how) == "hard link") {
          again = t / "link.txt";
          ASSERT_EQ(::link(x.c_str(), again.c_str()), 0);
        }
        StringSink sink;
        RunOptions o;
        o.separator_mode = mode;
        o.output_mode = out;
        o.output_folder = t / "out";
        o.kept_sink = &sink;
        Recorder rec;
        RunSummary s = RunProcessing({x, again, y}, o, &rec);
        EXPECT_EQ(rec.outcomes,
                  (std::vector<FileOutcome>{FileOutcome::kWritten, FileOutcome::kRepeat,
                                            FileOutcome::kWritten}));
        // A hard link rewritten in place keeps the old content under its
        // other name: the user is told so once, and the other name is never
        // called processed.
        const bool other_name = std::string(how) == "hard link" && out == OutputMode::kOverwrite;
        ASSERT_EQ(rec.notices.size(), other_name ? 2u : 1u);
        if (other_name) {
          EXPECT_EQ(rec.notices[0].kind, RunNotice::Kind::kOtherNamesKept);
          EXPECT_EQ(rec.notices[0].wanted, x);
          EXPECT_EQ(rec.notices[0].other_names, 1u);
          EXPECT_EQ(TempFolder::Read(again), colors);
        }
        const RunNotice& repeat = rec.notices.back();
        EXPECT_EQ(repeat.kind, RunNotice::Kind::kListedTwice);
        EXPECT_EQ(repeat.wanted, again);
        EXPECT_EQ(repeat.chosen, x);
        EXPECT_EQ(repeat.other_name, other_name);
        EXPECT_TRUE(rec.errors.empty());
        EXPECT_EQ(s.failed + s.skipped, 0);
        const std::string first = "red\r\ngreen\r\nblue\r\n", second = "white\r\n";
        if (out == OutputMode::kOverwrite) {
          EXPECT_EQ(TempFolder::Read(x), first);
          EXPECT_EQ(TempFolder::Read(y), second);
        } else if (out == OutputMode::kFolder) {
          EXPECT_EQ(TempFolder::Read(t / "out/colors.txt"), first);
          EXPECT_EQ(TempFolder::Read(t / "out/more.txt"), second);
          EXPECT_EQ(TempFolder::Read(x), colors);
          EXPECT_EQ(TempFolder::Read(t / "out/link.txt"), "<missing>");
        } else {
          EXPECT_EQ(sink.text, first + second);
        }
      }
    }
  }
}

// An Env whose stamp of one file changes at every look, as if someone wrote
// to it all the time.
class ChangingStampEnv : public FaultEnv {
 public:
  explicit ChangingStampEnv(std::string piece) : piece_(std::move(piece)) {}
  Status GetFileStamp(const std::string& path, std::string* stamp) override {
    Status s = FaultEnv::GetFileStamp(path, stamp);
    if (path.find(piece_) != std::string::npos) {
      stamp->push_back('#');
      stamp->append(std::to_string(++looks_));
    }
    return s;
  }

 private:
  std::string piece_;
  std::atomic<int> looks_{0};
};

// A file that gets no result, for any cause, contributes nothing: the files
// after it hold exactly what a run without it gives them. In memory and
// decided on disk (a budget of one byte), the failed file first (it is
// then the file being read when the decision goes to disk) and in the
// middle.
TEST(RunSafety, DroppedFileContributesNothing) {
  std::string doomed, before, after;
  auto line = [](std::string* text, int n) {
    text->push_back('w');
    text->append(std::to_string(n));
    text->push_back('\n');
  };
  for (int i = 0; i < 120000; ++i) line(&doomed, i * 7 % 50000);
  for (int i = 0; i < 3000; ++i) line(&before, i * 13 % 60000);
  for (int i = 0; i < 5000; ++i) line(&after, i * 11 % 70000);
  struct Cause {
    const char* name;
    std::function<void(ChangingStampEnv*)> inject;
    bool in_place_only;
  } causes[] = {
      {"read fails part-way",
       [](ChangingStampEnv* e) { e->FailReadAfter("doomed.txt", 600000, EIO); }, false},
      {"result cannot be written",
       [](ChangingStampEnv* e) { e->FailWriteAfter("-doomed.txt.part", 2000, ENOSPC); }, false},
      {"result cannot be put in place",
       [](ChangingStampEnv* e) { e->FailRename("doomed.txt", EIO); }, true},
  };
  for (uint64_t budget : {uint64_t{0}, uint64_t{1}}) {
    for (bool doomed_first : {true, false}) {
      for (int cause = 0; cause < 4; ++cause) {
        for (bool in_place : {true, false}) {
          const bool changed = cause == 3;
          if (!changed && causes[cause].in_place_only && !in_place) continue;
          if (changed && !in_place && budget == 0) continue;  // only an in-place run looks
          SCOPED_TRACE(std::string(changed ? "input changed while read" : causes[cause].name) +
                       ", budget " + std::to_string(budget) +
                       (doomed_first ? ", failed file first" : ", failed file second") +
                       (in_place ? ", in place" : ", into a folder"));
          TempFolder t;
          fs::create_directory(t / "out");
          fs::create_directory(t / "ref");
          std::vector<std::string> list, without;
          const std::string pb = t.Write("before.txt", before);
          const std::string pd = t.Write("doomed.txt", doomed);
          const std::string pa = t.Write("after.txt", after);
          list = doomed_first ? std::vector<std::string>{pd, pa}
                              : std::vector<std::string>{pb, pd, pa};
          without = doomed_first ? std::vector<std::string>{pa} : std::vector<std::string>{pb, pa};

          RunOptions o;
          o.memory_budget = budget;
          o.temp_folder = t.path();
          o.save_removed = true;
          o.output_folder = t / "ref";
          Recorder ref;
          RunProcessing(without, o, &ref);

          ChangingStampEnv env(changed ? "doomed.txt" : "no such file");
          if (!changed) causes[cause].inject(&env);
          o.output_mode = in_place ? OutputMode::kOverwrite : OutputMode::kFolder;
          o.output_folder = t / "out";
          Recorder rec;
          RunSummary s = RunProcessing(list, o, &rec, &env);
          EXPECT_EQ(s.failed, 1);
          EXPECT_EQ(rec.errors.size(), 1u);
          EXPECT_EQ(TempFolder::Read(pd), doomed);
          const std::string results = in_place ? t.path() : t / "out";
          const std::string reference = t / "ref";
          std::vector<std::string> names = {"after.txt", "after.txt_removed_duplicates.txt"};
          if (!doomed_first) {
            names.push_back("before.txt");
            names.push_back("before.txt_removed_duplicates.txt");
          }
          for (const std::string& name : names) {
            EXPECT_TRUE(TempFolder::Read(results + "/" + name) ==
                        TempFolder::Read(reference + "/" + name))
                << name;
          }
          for (const std::string& name : TempFolder::Names(in_place ? t.path() : t / "out")) {
            EXPECT_NE(name[0], '.') << name;
          }
        }
      }
    }
  }
}

// Watches every file the run creates for itself while it is being written.
class ModeWatchingEnv : public EnvWrapper {
 public:
  ModeWatchingEnv() : EnvWrapper(Env::Default()) {}
  Status NewExclusiveFile(const std::string& path, std::unique_ptr<WritableFile>* r) override {
    Status s = target()->NewExclusiveFile(path, r);
    if (s.ok()) {
      std::lock_guard<std::mutex> lock(mu_);
      modes[fs::path(path).filename()] = ModeOf(path);
    }
    return s;
  }
  std::mutex mu_;
  std::map<std::string, mode_t> modes;
};

// The files a run makes for itself are hidden, named as the program's own,
// and readable by their owner alone while they are written; a result gets
// its final mode only as it is put in place: the input's, or a new file's.
TEST(RunSafety, OwnFilesArePrivateAndHiddenWhileWritten) {
  std::string big;
  for (int i = 0; i < 100000; ++i) {
    big.push_back('e');
    big.append(std::to_string(i % 30000));
    big.push_back('\n');
  }
  for (uint64_t budget : {uint64_t{0}, uint64_t{1}}) {
    for (bool in_place : {true, false}) {
      SCOPED_TRACE(std::string(in_place ? "in place" : "into a folder") + ", budget " +
                   std::to_string(budget));
      TempFolder t;
      fs::create_directory(t / "out");
      const std::string secret = t.Write("secret.txt", big);
      ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
      const std::string shared = t.Write("shared.txt", "a\nb\na\n");
      ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
      const std::string tool = t.Write("tool.sh", "x\ny\nx\n");
      ASSERT_EQ(::chmod(tool.c_str(), 06775), 0);
      ModeWatchingEnv env;
      RunOptions o;
      o.memory_budget = budget;
      o.save_removed = true;
      o.output_mode = in_place ? OutputMode::kOverwrite : OutputMode::kFolder;
      o.output_folder = t / "out";
      Recorder rec;
      RunProcessing({secret, shared, tool}, o, &rec, &env);
      EXPECT_TRUE(rec.errors.empty());
      ASSERT_FALSE(env.modes.empty());
      bool spilled = false;
      for (const auto& [name, mode] : env.modes) {
        std::string host;
        int pid = 0;
        EXPECT_TRUE(ParsePrivateFileName(name, &host, &pid)) << name;
        EXPECT_EQ(pid, static_cast<int>(::getpid()));
        EXPECT_EQ(mode, 0600u) << name;
        spilled = spilled || name.find(".spill") != std::string::npos;
      }
      EXPECT_EQ(spilled, budget > 0);
      const mode_t umask = [] {
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
      }();
      // In place the input keeps its whole mode, execute and set-id bits
      // included; what is made from an input gets its permission bits less
      // the umask, as a copy of it would: a private input never gives a
      // result others may read.
      if (in_place) {
        EXPECT_EQ(ModeOf(secret), 0600u);
        EXPECT_EQ(ModeOf(shared), 0640u);
        EXPECT_EQ(ModeOf(tool), 06775u);
        EXPECT_EQ(ModeOf(secret + "_removed_duplicates.txt"), 0600u & ~umask);
        EXPECT_EQ(ModeOf(shared + "_removed_duplicates.txt"), 0640u & ~umask);
        EXPECT_EQ(ModeOf(tool + "_removed_duplicates.txt"), 0775u & ~umask);
      } else {
        EXPECT_EQ(ModeOf(t / "out/secret.txt"), 0600u & ~umask);
        EXPECT_EQ(ModeOf(t / "out/secret.txt_removed_duplicates.txt"), 0600u & ~umask);
        EXPECT_EQ(ModeOf(t / "out/shared.txt"), 0640u & ~umask);
        EXPECT_EQ(ModeOf(t / "out/shared.txt_removed_duplicates.txt"), 0640u & ~umask);
        EXPECT_EQ(ModeOf(t / "out/tool.sh"), 0775u & ~umask);
      }
    }
  }
}

// What a killed run left where a later run writes is cleared away: files of
// the program's own form, of this host, of a process that no longer runs.
// A user's file named like an old temporary, a run that still goes and
// another host's files stay.
TEST(RunSafety, LeftoversOfAKilledRunAreClearedByTheNextRun) {
  TempFolder t;
  fs::create_directory(t / "out");
  fs::create_directory(t / "spill");
  // A process id above the kernel's largest never runs.
  const std::string own = PrivateFileName(PrivateKind::kPart, "list.txt");
  std::string host;
  int pid = 0;
  ASSERT_TRUE(ParsePrivateFileName(own, &host, &pid));
  const std::string dead_part = ".quillmere-" + host + "-99999999-abcdefgh-list.txt.part";
  const std::string dead_spill = ".quillmere-" + host + "-99999998-abcdefgh-3-0.spill";
  const std::string live_part = own;
  const std::string elsewhere = ".quillmere-otherhost-1-abcdefgh-list.txt.part";
  const std::string users = "list_temp.txt";
  const std::string out = t / "out";
  for (const std::string& name : {dead_part, live_part, elsewhere, users}) {
    t.Write((fs::path("out") / name).string(), "left " + name);
  }
  t.Write((fs::path("spill") / dead_spill).string(), "left");
  std::string many;
  for (int i = 0; i < 50000; ++i) many += std::to_string(i % 20000) + "\n";
  const std::string list = t.Write("list.txt", many);
  RunOptions o;
  o.output_folder = t / "out";
  o.temp_folder = t / "spill";
  o.memory_budget = 1;
  Recorder rec;
  RunProcessing({list}, o, &rec);
  EXPECT_TRUE(rec.errors.empty());
  std::vector<std::string> expected = {live_part, elsewhere, "list.txt", users};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(TempFolder::Names(t / "out"), expected);
  EXPECT_EQ(TempFolder::Read(out + "/" + users), "left " + users);
  EXPECT_TRUE(TempFolder::Names(t / "spill").empty());
}

}  // namespace
}  // namespace quillmere
