// SPDX-License-Identifier: GPL-3.0-or-later
// Probing a listed file and the two-entity test, which the run on one
// machine and quillmere-mpi both take from the engine.
#include "engine/run/input_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/fault_env.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

using Outcome = ProbedInput::Outcome;

TEST(InputProbe, WhatIsOpenedAndWhatIsTold) {
  TempFolder t;
  t.Write("plain.txt", "a\nb\n");
  t.Write("marked.txt",
          "\xEF\xBB\xBF"
          "a\n");
  ASSERT_EQ(::mkdir((t / "folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("loop", (t / "loop").c_str()), 0);
  t.Write("locked.txt", "a\nb\n");
  t.Write("unreadable.txt", "a\nb\n");
  FaultEnv env;
  env.FailOpenRead("locked.txt", EACCES);
  env.FailReadAfter("unreadable.txt", 0, EIO);
  struct Case {
    const char* name;
    bool missing_fails;
    Outcome outcome;
    std::string message;  // of the failure; "" when nothing is told
  };
  const std::vector<Case> cases = {
      {"plain.txt", false, Outcome::kOpened, ""},
      {"marked.txt", false, Outcome::kOpened, ""},
      {"missing.txt", false, Outcome::kMissing, ""},
      {"missing.txt", true, Outcome::kOpenFailed, "File not found"},
      // Not missing: it leads nowhere, and that is told in every mode.
      {"loop", false, Outcome::kOpenFailed, Status::FromErrno(ELOOP, "").message()},
      {"folder", false, Outcome::kOpenFailed, "Path/File access error"},
      {"fifo", false, Outcome::kOpenFailed, "Bad file mode"},
      {"locked.txt", false, Outcome::kOpenFailed, "Permission denied"},
      {"unreadable.txt", false, Outcome::kReadFailed, "Device I/O error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.missing_fails ? ", missing fails" : ""));
    // Failures are named as the user listed the file, whatever was read.
    ProbedInput in = ProbeInput(&env, t / c.name, "listed", c.missing_fails);
    EXPECT_EQ(in.outcome, c.outcome);
    EXPECT_EQ(in.failure.message(), c.message);
    if (!in.failure.ok()) {
      EXPECT_EQ(in.failure.path(), "listed");
    }
    EXPECT_EQ(in.text != nullptr, c.outcome == Outcome::kOpened);
  }
  ProbedInput marked = ProbeInput(&env, t / "marked.txt", "m", false);
  EXPECT_EQ(marked.encoding, TextEncoding::kUtf8Mark);
  EXPECT_EQ(marked.size, 5u);
}

TEST(InputProbe, TwoEntitiesOrAReference) {
  TempFolder t;
  struct Case {
    const char* text;
    bool reference;
    uint64_t read_limit;  // bytes read before a failure; 0 for none
    EntityTest::Verdict verdict;
    const char* line_end;  // the first in what the test read
  };
  using V = EntityTest::Verdict;
  const std::vector<Case> cases = {
      {"", false, 0, V::kTooFew, ""},
      {"one", false, 0, V::kTooFew, ""},
      {"one\n", false, 0, V::kTooFew, "\n"},
      {"one\ntwo", false, 0, V::kProcess, "\n"},
      {"one\r\ntwo\n", false, 0, V::kProcess, "\r\n"},
      {"one", true, 0, V::kProcess, ""},
      {"", true, 0, V::kProcess, ""},
      {"a\nbbbbbbbb\nc\n", false, 4, V::kReadFailed, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"" + (c.reference ? ", reference" : ""));
    const std::string path = t.Write("in.txt", c.text);
    FaultEnv env;
    if (c.read_limit > 0) env.FailReadAfter("in.txt", c.read_limit, EIO);
    ProbedInput in = ProbeInput(&env, path, path, false);
    ASSERT_EQ(in.outcome, Outcome::kOpened);
    BlockSource source(in.text.get(), SeparatorMode::kLines, "", 64);
    CutOptions cut;
    std::vector<std::unique_ptr<UnitBatch>> batches;
    size_t filled = 0, unfilled = 0;
    const EntityTest test = TestForTwoEntities(
        &source, cut, c.reference, "listed",
        [&] { return batches.emplace_back(std::make_unique<UnitBatch>()).get(); },
        [&](UnitBatch* batch, bool was_filled) {
          ++(was_filled ? filled : unfilled);
          if (was_filled) {
            EXPECT_TRUE(batch->is_cut);
          }
        });
    EXPECT_EQ(test.verdict, c.verdict);
    EXPECT_EQ(test.failure.ok(), c.verdict != V::kReadFailed);
    EXPECT_EQ(test.line_end, c.line_end);
    // Every batch taken comes back.
    EXPECT_EQ(filled + unfilled, batches.size());
  }
}

TEST(InputProbe, ChangedWhileRead) {
  const Status s = ChangedWhileRead("a.txt");
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_EQ(s.message(), "The file was changed while it was read");
  EXPECT_EQ(s.path(), "a.txt");
}

// The run sizes its tables by the inputs' bytes: a stream among them
// (standard input, whose size cannot be had, or a FIFO, whose size says
// 0) must leave the length unknown, or a long stream overflows tables
// sized for nothing.
TEST(InputProbe, InputBytesLeaveStreamsUnknown) {
  TempFolder t;
  t.Write("a.txt", "abc\n");
  t.Write("b.txt", "de\n");
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
  class StdinLike final : public EnvWrapper {
   public:
    explicit StdinLike(Env* target) : EnvWrapper(target) {}
    FileKind GetFileKind(const std::string& p) override {
      return p == "-" ? FileKind::kRegular : EnvWrapper::GetFileKind(p);
    }
    Status GetFileSize(const std::string& p, uint64_t* s) override {
      if (p != "-") return EnvWrapper::GetFileSize(p, s);
      return Status::Error(Status::Code::kNotAFile, "Standard input has no size", p);
    }
  };
  StdinLike env(Env::Default());
  bool known = false;
  EXPECT_EQ(InputBytes(&env, {t / "a.txt", t / "b.txt"}, &known), 7u);
  EXPECT_TRUE(known);
  (void)InputBytes(&env, {t / "a.txt", "-"}, &known);
  EXPECT_FALSE(known);
  (void)InputBytes(&env, {t / "fifo", t / "b.txt"}, &known);
  EXPECT_FALSE(known);
}

}  // namespace
}  // namespace quillmere
