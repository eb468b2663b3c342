// SPDX-License-Identifier: GPL-3.0-or-later
// The command line among its neighbours in a shell: one message per
// problem in the system's own words, names quoted so that a message stays
// one line, a reader that goes away, a full device, long options by a
// start of their names, and nothing on standard error but our messages.
// Through quillmere-cli and, where the case applies, quillmere-mpi.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/programs.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

using namespace programs;
namespace fs = std::filesystem;

class CliConventions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AllowMpiAsRoot(); }
};

// One problem, one line, worded as strerror words it: no "skipped" line
// after an error, and with -v one line a file.
TEST_F(CliConventions, OneMessagePerProblem) {
  for (const FrontEnd& p : FrontEnds()) {
    SCOPED_TRACE(p.command);
    TempFolder t;
    fs::create_directories(t / "folder");
    t.Write("a.txt", "x\nx\ny\n");
    t.Write("one.txt", "lonely\n");
    fs::create_symlink("loop2", t / "loop1");
    fs::create_symlink("loop1", t / "loop2");
    struct Case {
      std::vector<std::string> args;
      std::string err;
    } cases[] = {
        {{"missing.txt", "a.txt"}, Said(p, {"missing.txt: No such file or directory"})},
        {{"folder", "a.txt"}, Said(p, {"folder: Is a directory"})},
        {{"loop1", "a.txt"}, Said(p, {"loop1: Too many levels of symbolic links"})},
        {{"one.txt", "a.txt"}, Said(p, {"one.txt: fewer than two entities, skipped"})},
        {{"-v", "missing.txt", "one.txt", "a.txt"},
         Said(p, {"missing.txt: No such file or directory", "missing.txt: skipped",
                  "one.txt: fewer than two entities, skipped",
                  "a.txt: 3 entities, 2 kept, 1 removed"})},
    };
    for (const Case& c : cases) {
      Outcome o = RunProgram(t, p, c.args);
      EXPECT_EQ(o.code, 1);
      EXPECT_EQ(o.err, c.err);
    }
  }
}

// A name with a newline, a quote or a space is quoted as ls and the
// coreutils quote it: every message stays one line.
TEST_F(CliConventions, NamesAreQuotedAsCoreutilsQuoteThem) {
  for (const FrontEnd& p : FrontEnds()) {
    SCOPED_TRACE(p.command);
    TempFolder t;
    t.Write("a.txt", "x\nx\ny\n");
    struct Case {
      std::string name;
      std::string quoted;
    } cases[] = {
        {"new\nline.txt", "'new'$'\\n''line.txt'"},
        {"it's.txt", "'it'\\''s.txt'"},
        {"two words.txt", "'two words.txt'"},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
        {"\x01", "$'\\001'"},
    };
    for (const Case& c : cases) {
      Outcome o = RunProgram(t, p, {c.name, "a.txt"});
      EXPECT_EQ(o.err, Said(p, {c.quoted + ": No such file or directory"}));
    }
  }
}

// A reader that goes away ends the run quietly, as cat and sort end; a
// full device is a write error, also for --help.
TEST_F(CliConventions, ClosedPipesEndQuietlyFullDevicesDoNot) {
  TempFolder t;
  std::string big;
  for (int i = 0; i < 400000; ++i) big += std::to_string(i) + "\n";
  t.Write("big.txt", big);
  ASSERT_EQ(::mknod((t / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  const std::string cli = QUILLMERE_CLI_BIN;
  Outcome o = RunShell(t, "set -o pipefail; " + cli + " big.txt | head -1 > head.out");
  EXPECT_EQ(o.err, "");
  // The shell's status of a process ended by SIGPIPE, as cat ends.
  EXPECT_EQ(o.code, 128 + SIGPIPE);
  EXPECT_EQ(TempFolder::Read(t / "head.out"), "0\n");
  for (const char* arg : {"--help", "big.txt"}) {
    SCOPED_TRACE(arg);
    o = RunShell(t, cli + " " + arg + " > full");
    EXPECT_EQ(o.err, "quillmere-cli: write error: No space left on device\n");
    EXPECT_NE(o.code, 0);
  }
}

// Long options by an unambiguous start of their names, as getopt_long
// takes them; an empty separator is bad usage; a library's warnings never
// reach standard error (more threads than processors).
TEST_F(CliConventions, UsageAndQuietLibraries) {
  for (const FrontEnd& p : FrontEnds()) {
    SCOPED_TRACE(p.command);
    TempFolder t;
    t.Write("a.txt", "X\nx\ny\n");
    Outcome o = RunProgram(t, p, {"--ignore-c", "--eol=lf", "a.txt"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "X\ny\n");
    o = RunProgram(t, p, {"--ign", "a.txt"});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, Said(p, {"option '--ign' is ambiguous; possibilities: "
                              "'--ignore-line-breaks' '--ignore-case' '--ignore-space'"}) +
                         "Try '" + p.name + " --help'.\n");
    o = RunProgram(t, p, {"--separator=  ", "a.txt"});
    EXPECT_EQ(o.code, 2);
    o = RunProgram(t, p, {"--threads=16", "-q", "a.txt"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err, "");
  }
}

// A result keeps its input's own line ends (the first it holds; LF when it
// has none); standard output and the counts file take LF; --eol forces one
// for all.
TEST_F(CliConventions, ResultsKeepTheirInputsLineEnds) {
  for (const FrontEnd& p : FrontEnds()) {
    SCOPED_TRACE(p.command);
    struct Case {
      std::vector<std::string> args;
      std::string out, lf_result, crlf_result, counts;
    } cases[] = {
        {{"--output-dir=out"}, "", "a\nb\n", "c\r\nd\r\n", "2\ta\n1\tb\n2\tc\n1\td\n"},
        {{"--in-place"}, "", "a\nb\n", "c\r\nd\r\n", "2\ta\n1\tb\n2\tc\n1\td\n"},
        {{}, "a\nb\nc\nd\n", "", "", "2\ta\n1\tb\n2\tc\n1\td\n"},
        {{"--eol=crlf", "--output-dir=out"},
         "",
         "a\r\nb\r\n",
         "c\r\nd\r\n",
         "2\ta\n1\tb\n2\tc\n1\td\n"},
        {{"--eol=lf"}, "a\nb\nc\nd\n", "", "", "2\ta\n1\tb\n2\tc\n1\td\n"},
    };
    for (const Case& c : cases) {
      TempFolder t;
      fs::create_directories(t / "out");
      t.Write("lf.txt", "a\nb\na\n");
      t.Write("crlf.txt", "c\r\nd\r\nc");
      t.Write("none.txt", "e f e");
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--counts=counts.tsv", "lf.txt", "crlf.txt"});
      Outcome o = RunProgram(t, p, args);
      EXPECT_EQ(o.code, 0) << o.err;
      EXPECT_EQ(o.out, c.out);
      const std::string at = c.args.empty() || c.args.back() != "--in-place" ? "out/" : "";
      if (!c.lf_result.empty()) {
        EXPECT_EQ(TempFolder::Read(t / (at + "lf.txt")), c.lf_result);
        EXPECT_EQ(TempFolder::Read(t / (at + "crlf.txt")), c.crlf_result);
      }
      EXPECT_EQ(TempFolder::Read(t / "counts.tsv"), c.counts);
    }
    // A file without a line end gets LF.
    TempFolder t;
    t.Write("none.txt", "e f e");
    Outcome o = RunProgram(t, p, {"--spaces", "--in-place", "none.txt"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(TempFolder::Read(t / "none.txt"), "e\nf\n");
  }
}

// Process substitution, a named pipe and /dev/stdin are read as streams,
// as - is; a stream is never rewritten in place.
TEST_F(CliConventions, PipesAndDevicesAreReadAsStreams) {
  TempFolder t;
  t.Write("b.txt", "q\nr\n");
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0644), 0);
  const std::string cli = QUILLMERE_CLI_BIN;
  struct Case {
    std::string line, out;
  } cases[] = {
      {cli + " <(printf 'p\\nq\\np\\n') b.txt > out", "p\nq\nr\n"},
      {"printf 'p\\nq\\n' | " + cli + " /dev/stdin b.txt > out", "p\nq\nr\n"},
      {"(printf 'p\\np\\n' > fifo &); " + cli + " fifo b.txt > out", "p\nq\nr\n"},
      // A file redirected to standard input, its first line read before.
      {"printf 'x\\np\\nq\\np\\n' > in.txt; { head -c 2 > skipped; " + cli +
           " - b.txt > out; } < in.txt",
       "p\nq\nr\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Outcome o = RunShell(t, c.line);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(TempFolder::Read(t / "out"), c.out);
  }
  // quillmere-mpi reads a named pipe and /dev/stdin once, on rank 0. (A
  // process substitution names a descriptor of mpirun's own, which its
  // ranks do not have.)
  for (const FrontEnd& p : FrontEnds()) {
    if (p.name != "quillmere-mpi") continue;
    SCOPED_TRACE(p.command);
    for (const std::string& line :
         {"(printf 'p\\np\\n' > fifo &); " + p.command + " fifo b.txt > out",
          "printf 'p\\nq\\n' | " + p.command + " /dev/stdin b.txt > out"}) {
      Outcome o = RunShell(t, line);
      EXPECT_EQ(o.code, 0) << o.err;
      EXPECT_EQ(TempFolder::Read(t / "out"), "p\nq\nr\n");
    }
  }
  Outcome o = RunShell(t, "(printf 'p\\np\\n' > fifo &); " + cli + " --in-place fifo");
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "quillmere-cli: fifo: Bad file mode\n");
  // The writer waits for a reader that never came: one comes now.
  (void)RunShell(t, "cat fifo > /dev/null");
}

// An entity larger than the memory a run may use fails its file, named,
// within the budget and a block, and replaces nothing.
TEST_F(CliConventions, EntityLargerThanTheBudgetFailsItsFile) {
  for (const FrontEnd& cli : FrontEnds()) {
    SCOPED_TRACE(cli.command);
    TempFolder t;
    const std::string long_line(6 << 20, 'z');
    t.Write("long.txt", "a\n" + long_line + "\na\n");
    t.Write("b.txt", "b\nb\n");
    Outcome o = RunProgram(t, cli, {"--memory=2M", "--in-place", "long.txt", "b.txt"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, Said(cli, {"long.txt: An entity is larger than the memory the run may use"}));
    EXPECT_EQ(TempFolder::Read(t / "long.txt"), "a\n" + long_line + "\na\n");
    EXPECT_EQ(TempFolder::Read(t / "b.txt"), "b\n");
  }
}

// In place with a backup, as cp, mv and install keep a file they replace:
// by a rename beside it just before the result goes in.
TEST_F(CliConventions, BackupsAsGnuToolsMakeThem) {
  for (const FrontEnd& p : FrontEnds()) {
    SCOPED_TRACE(p.command);
    TempFolder t;
    const std::string old_text = "a\na\nb\n";
    struct Case {
      std::string env;  // assignments before the program
      std::vector<std::string> args;
      std::vector<std::string> backups;  // every backup of l.txt after the run
    } cases[] = {
        {"", {"--backup=simple"}, {"l.txt~"}},
        {"", {"--backup=numbered"}, {"l.txt.~1~", "l.txt~"}},
        {"", {"-b"}, {"l.txt.~1~", "l.txt.~2~", "l.txt~"}},  // existing: numbered now
        {"VERSION_CONTROL=never ",
         {"--backup", "--suffix=.bak"},
         {"l.txt.bak", "l.txt.~1~", "l.txt.~2~", "l.txt~"}},
        {"SIMPLE_BACKUP_SUFFIX=.old ",
         {"--backup=simple"},
         {"l.txt.bak", "l.txt.old", "l.txt.~1~", "l.txt.~2~", "l.txt~"}},
        {"", {"--backup=none"}, {"l.txt.bak", "l.txt.old", "l.txt.~1~", "l.txt.~2~", "l.txt~"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.env + c.args[0]);
      t.Write("l.txt", old_text);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--in-place", "l.txt"});
      Outcome o = RunProgram(t, p, args, c.env);
      EXPECT_EQ(o.code, 0) << o.err;
      EXPECT_EQ(TempFolder::Read(t / "l.txt"), "a\nb\n");
      std::vector<std::string> backups;
      for (const std::string& name : TempFolder::Names(t.path())) {
        if (name != "l.txt") backups.push_back(name);
      }
      EXPECT_EQ(backups, c.backups);
      for (const std::string& b : backups) EXPECT_EQ(TempFolder::Read(t / b), old_text) << b;
    }
    // A backup name that is a listed input, and a backup with no input to
    // replace, are bad usage: nothing is written.
    t.Write("m.txt", "x\nx\n");
    t.Write("m.txt~", "y\ny\n");
    Outcome o = RunProgram(t, p, {"--in-place", "--backup=simple", "m.txt", "m.txt~"});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, Said(p, {"'m.txt~': is an input; a backup needs a name of its own"}));
    EXPECT_EQ(TempFolder::Read(t / "m.txt"), "x\nx\n");
    o = RunProgram(t, p, {"--backup", "m.txt"});
    EXPECT_EQ(o.code, 2);
    o = RunProgram(t, p, {"--in-place", "--backup=sometimes", "m.txt"}, "");
    EXPECT_EQ(o.code, 2);
  }
}

}  // namespace
}  // namespace quillmere
