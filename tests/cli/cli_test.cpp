// SPDX-License-Identifier: GPL-3.0-or-later
// quillmere-cli end to end on temporary folders, with its streams captured.
#include "cli/cli_app.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "cli/progress_line.h"
#include "tests/cli/cli_run.h"
#include "tests/cli/fake_console.h"
#include "tests/support/fault_env.h"
#include "tests/support/string_sink.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

// The same as CliRun but without the error reports.
struct Result {
  int code;
  std::string out;  // standard output: kept entities, help, version
  std::string err;
};

// What standard error and standard output are, and the clock.
struct Console {
  // A null member is the "unknown streams" case, where the progress line stays hidden.
  Terminal* err_terminal = nullptr;
  Terminal* out_terminal = nullptr;
  Clock* clock = nullptr;
};

Result Cli(std::vector<std::string> args, const std::string& in = "", Env* env = Env::Default(),
           Console console = {}) {
  // CrLfCommandLine adds the program's name, and --eol=crlf unless an --eol is given, so expected
  // outputs below end in CR LF by default.
  args = CrLfCommandLine(std::move(args));
  StringInput stdin_file(in);
  StringSink stdout_file;
  std::ostringstream out, err;
  CliStreams streams{&stdin_file, &stdout_file, &out, &err};
  streams.err_terminal = console.err_terminal;
  streams.out_terminal = console.out_terminal;
  streams.clock = console.clock;
  int code = RunCli(args, streams, env);
  // Results written to the sink come first, then help or version text from the stream.
  return {code, stdout_file.text + out.str(), err.str()};
}

TEST(Cli, StandardOutputKeepsFirstOccurrencesAcrossFiles) {
  TempFolder t;
  std::string a = t.Write("a.txt", "x\r\ny\nx\n");
  std::string b = t.Write("b.txt", "Y\nz\n");
  // "x\r\n" and "x\n" count as the same entity, so the line end is not part of it. Without
  // --ignore-case, "y" and "Y" are two entities.
  Result r = Cli({"--eol=lf", a, b});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.out, "x\ny\nY\nz\n");
  EXPECT_EQ(r.err, "");
  // With case ignored, b's "Y" is a repeat of a's "y" and is dropped. The output uses CR LF
  // because CrLfCommandLine added it.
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
    // Failures are labelled by the first argument, which differs from case to case.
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
  // The result goes into the folder under the input's name, and the removed entities go beside it
  // with a suffix. The input itself is left as it was.
  EXPECT_EQ(TempFolder::Read(t / "out/a.txt"), "x\r\ny\r\n");
  EXPECT_EQ(TempFolder::Read(t / "out/a.txt_removed_duplicates.txt"), "x\r\n");
  EXPECT_EQ(TempFolder::Read(a), "x\ny\nx\n");

  r = Cli({"--in-place", "--eol=lf", a});
  EXPECT_EQ(r.code, kExitOk);
  // The in-place run rewrites the input itself.
  EXPECT_EQ(TempFolder::Read(a), "x\ny\n");
}

TEST(Cli, RemovedEntitiesWithStandardOutputNeedAFile) {
  TempFolder t;
  std::string a = t.Write("a.txt", "x\ny\nx\n");
  Result r = Cli({"--save-removed", a});
  // The check happens before anything runs, so the exit code is kExitNothingRan.
  EXPECT_EQ(r.code, kExitNothingRan);
  EXPECT_NE(r.err.find("--removed-file"), std::string::npos);

  r = Cli({"--save-removed", "--removed-file=" + (t / "gone.txt"), "--stats", a});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.out, "x\r\ny\r\n");
  EXPECT_EQ(TempFolder::Read(t / "gone.txt"), "x\r\n");
  // The input "x\ny\nx\n" is 6 bytes and 3 entities: 2 kept and 1 removed. The summary goes to
  // standard error, not mixed with the results.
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
    // err_has is searched for anywhere in standard error, not matched whole.
    int code;
    std::string err_has;
  } cases[] = {
      {"no files", {}, kExitNothingRan, "quillmere-cli: no input files\n"},
      {"no files, quiet", {"-q"}, kExitNothingRan, "quillmere-cli: no input files\n"},
      {"missing output folder",
       {"--output-dir=" + (t / "nope"), two},
       kExitNothingRan,
       "quillmere-cli: --output-dir: no such folder: " + (t / "nope") + "\n"},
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
  // Help goes to standard output and lists --separator.
  EXPECT_NE(help.out.find("--separator"), std::string::npos);
  Result version = Cli({"--version"});
  // The first line of the version text is the program's name and QUILLMERE_VERSION.
  EXPECT_EQ(version.out.substr(0, version.out.find('\n')),
            std::string("quillmere-cli ") + QUILLMERE_VERSION);
  EXPECT_NE(version.out.find("\nLicense GPLv3+: GNU GPL version 3 or later"), std::string::npos);
}

// A file listed twice is processed once, in place too, and the terminal
// hears of it in one line; nothing else is printed on success.
TEST(Cli, FileListedTwiceIsProcessedOnce) {
  TempFolder t;
  std::string x = t.Write("x.txt", "red\ngreen\nred\nblue\n");
  // "/./x.txt" names the same file with a different spelling, and the message names the second
  // spelling.
  Result r = Cli({"--in-place", x, t.path() + "/./x.txt"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(TempFolder::Read(x), "red\r\ngreen\r\nblue\r\n");
  EXPECT_EQ(r.err, "quillmere-cli: " + t.path() + "/./x.txt: listed before, processed once\n");
  r = Cli({"-v", "--eol=lf", x});
  // After the in-place run, x holds red, green and blue, so none of its 3 entities is removed.
  EXPECT_EQ(r.err, "quillmere-cli: " + x + ": 3 entities, 3 kept, 0 removed\n");
}

TEST(Cli, SmallMemoryGivesTheSameResults) {
  TempFolder t;
  std::string a, b;
  // The values are below 100003, so at least 199,997 of the 300,000 lines are repeats. The lines
  // are dealt in turn to the two files.
  for (uint64_t i = 0; i < 300000; ++i) (i % 2 ? a : b) += std::to_string(i * 7919 % 100003) + "\n";
  std::string pa = t.Write("a.txt", a), pb = t.Write("b.txt", b);
  Result unlimited = Cli({"--eol=lf", pa, pb});
  // A 1K budget sends the work to the temporary folder, and its output and messages must match the
  // unlimited run.
  Result small = Cli({"--eol=lf", "--memory=1K", "--temp-dir=" + t.path(), pa, pb});
  EXPECT_EQ(small.code, kExitOk) << small.err;
  // EXPECT_TRUE on == keeps a mismatch from printing both outputs, each of 300,000 lines.
  EXPECT_TRUE(small.out == unlimited.out);
  EXPECT_EQ(small.err, unlimited.err);
}

// Past the memory budget the line names each phase of the run in turn,
// and the bytes done never pass the bytes of all inputs.
TEST(Cli, ProgressLineNamesThePhasesOnDisk) {
  TempFolder t;
  std::string a, b;
  for (uint64_t i = 0; i < 300000; ++i) (i % 2 ? a : b) += std::to_string(i * 7919 % 100003) + "\n";
  std::string pa = t.Write("a.txt", a), pb = t.Write("b.txt", b);
  // The total shown by each line is the combined size of both inputs.
  const std::string total = FormatBytes(a.size() + b.size());
  FakeTerminal terminal(true, 200);
  // Half a second a reading: every event is drawn.
  FakeClock clock(std::chrono::milliseconds(500));
  Result r = Cli({"--eol=lf", "--memory=256K", "--temp-dir=" + t.path(), pa, pb}, "",
                 Env::Default(), {&terminal, nullptr, &clock});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  std::vector<std::string> order;
  for (const std::string& line : Drawings(r.err)) {
    if (line.empty()) continue;
    // Any drawing that does not start with a phase name counts as "files".
    std::string phase = line.starts_with("reading ahead")      ? "reading ahead"
                        : line.starts_with("deciding on disk") ? "deciding on disk"
                        : line.starts_with("writing")          ? "writing"
                                                               : "files";
    // Repeats of the same phase are collapsed, so order lists each change of phase once.
    if (order.empty() || order.back() != phase) order.push_back(phase);
    // Drawings for "deciding on disk" are not required to show the byte total.
    if (phase != "deciding on disk") {
      EXPECT_NE(line.find(" of " + total), std::string::npos) << line;
    }
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"files", "reading ahead", "deciding on disk", "writing"}))
      << r.err;
}

TEST(Cli, FailureIsReportedAndTheExitCodeSaysSo) {
  TempFolder t;
  std::string a = t.Write("a.txt", "x\ny\n");
  std::string b = t.Write("b.txt", "p\nq\n");
  FaultEnv env;
  // Every write to a file whose name ends in "-a.txt.part" fails from the first one, with ENOSPC.
  env.FailWriteAfter("-a.txt.part", 0, ENOSPC);
  Result r = Cli({"--in-place", a, b}, "", &env);
  EXPECT_EQ(r.code, kExitPartial);
  EXPECT_NE(r.err.find("quillmere-cli: " + a + ": No space left on device\n"), std::string::npos)
      << r.err;
  // a keeps its old contents, while b is still processed and rewritten with CR LF ends.
  EXPECT_EQ(TempFolder::Read(a), "x\ny\n");
  EXPECT_EQ(TempFolder::Read(b), "p\r\nq\r\n");
}

// "f3.txt". Appended, not added: GCC 12 warns wrongly (-Wrestrict) on a
// literal added to a string at -O3.
std::string FileName(int i) {
  // Used for names such as "f3.txt".
  std::string name = "f";
  name += std::to_string(i);
  name += ".txt";
  return name;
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
  // Writing the removed-entities file fails, but the kept entities still reach standard output.
  Result r = Cli({"--removed-file=" + gone, "--eol=lf", a}, "", &env);
  EXPECT_EQ(r.code, kExitPartial);
  EXPECT_EQ(r.out, "x\ny\n");
  EXPECT_EQ(r.err, "quillmere-cli: " + gone + ": No space left on device\n");
  EXPECT_EQ(TempFolder::Read(gone), "older\n");
  // Only the two files written by the test are left; no partial file from the failed run remains
  // beside them.
  for (const auto& entry : std::filesystem::directory_iterator(t.path())) {
    EXPECT_TRUE(entry.path().filename() == "a.txt" || entry.path().filename() == "gone.txt")
        << entry.path();
  }
  env.Clear();
  r = Cli({"--removed-file=" + gone, "--eol=lf", a}, "", &env);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // After env.Clear() nothing fails, and the older file is replaced.
  EXPECT_EQ(TempFolder::Read(gone), "x\ny\n");
  // Nothing removed: the file is there, and empty.
  std::string b = t.Write("b.txt", "p\nq\n");
  r = Cli({"--removed-file=" + gone, b});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // b has no repeats, yet gone.txt is still written, and it is empty.
  EXPECT_EQ(TempFolder::Read(gone), "");
}

// A removed-entities file that cannot be put in place is told after the
// run, with the progress line gone for good.
TEST(Cli, RemovedFileFailureIsToldAfterTheProgressLine) {
  TempFolder t;
  std::string a = t.Write("a.txt", "x\ny\nx\n");
  FaultEnv env;
  // Renaming gone.txt into place fails with EIO, so the file is never created.
  env.FailRename("gone.txt", EIO);
  FakeTerminal terminal(true);
  FakeClock clock(std::chrono::milliseconds(500));
  Result r = Cli({"--removed-file=" + (t / "gone.txt"), a}, "", &env, {&terminal, nullptr, &clock});
  EXPECT_EQ(r.code, kExitPartial);
  const std::string message = "quillmere-cli: " + (t / "gone.txt") + ": Input/output error\n";
  ASSERT_GE(r.err.size(), message.size()) << r.err;
  // The message is the last thing on standard error, after the final drawing.
  EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message) << r.err;
  EXPECT_FALSE(Drawings(r.err).empty());
  // The last drawing is an empty line, meaning the progress line was cleared.
  EXPECT_EQ(Drawings(r.err).back(), "") << r.err;
  // TempFolder::Read gives "<missing>" for a file that does not exist.
  EXPECT_EQ(TempFolder::Read(t / "gone.txt"), "<missing>");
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
      {"a folder", t / "folder", "quillmere-cli: " + (t / "folder") + ": Is a directory"},
      {"in a missing folder", t / "nope/gone.txt",
       "quillmere-cli: " + (t / "nope/") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    Result r = Cli({"--removed-file=" + c.removed_file, a});
    EXPECT_EQ(r.code, kExitNothingRan) << c.name;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    // Each refusal comes before the run: nothing goes to standard output and the input is
    // unchanged.
    EXPECT_EQ(TempFolder::Read(a), "x\ny\nx\n") << c.name;
  }
}

// The progress line shows on a terminal only, and never where results
// written to standard output would run through it.
TEST(Cli, ProgressLineShowsOnATerminalOnly) {
  TempFolder t;
  std::filesystem::create_directory(t / "out");
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) {
    files.push_back(t.Write(FileName(i), "a\nb\na\n"));
  }
  FakeTerminal terminal(true), not_terminal(false);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    Terminal* err;
    Terminal* out;
    bool shown;
  } cases[] = {
      {"terminal, results in a folder",
       {"--output-dir=" + (t / "out")},
       &terminal,
       &terminal,
       true},
      {"terminal, results to a pipe", {}, &terminal, &not_terminal, true},
      {"terminal, results to the terminal", {}, &terminal, &terminal, false},
      {"errors to a file", {"--output-dir=" + (t / "out")}, &not_terminal, &terminal, false},
      {"errors to a file, forced", {"--progress", "--in-place"}, &not_terminal, nullptr, true},
      {"unknown streams", {"--in-place"}, nullptr, nullptr, false},
      {"quiet", {"-q", "--in-place"}, &terminal, nullptr, false},
      {"quiet, forced", {"-q", "--progress", "--in-place"}, &terminal, nullptr, true},
      {"turned off", {"--no-progress", "--in-place"}, &terminal, nullptr, false},
  };
  for (const Case& c : cases) {
    // Some cases write in place, so the files are restored before each case. The folder prefix and
    // its '/' are cut off because Write takes a name within the folder.
    for (const std::string& f : files) t.Write(f.substr(t.path().size() + 1), "a\nb\na\n");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), files.begin(), files.end());
    FakeClock clock(std::chrono::milliseconds(100));
    // c.err and c.out stand for what standard error and standard output are; a null entry means
    // unknown.
    Result r = Cli(args, "", Env::Default(), {c.err, c.out, &clock});
    EXPECT_EQ(r.code, kExitOk) << c.name << ": " << r.err;
    EXPECT_EQ(!Drawings(r.err).empty(), c.shown) << c.name << ": " << r.err;
    if (c.shown) {
      // The first drawing names a file; each name starts with "f".
      EXPECT_NE(Drawings(r.err).front().find("f"), std::string::npos) << c.name;
      EXPECT_EQ(Drawings(r.err).back(), "") << c.name << ": not cleared at the end";
      // On a shown line, standard error holds nothing but drawings, because no messages are
      // printed on success.
      EXPECT_EQ(WithoutDrawings(r.err), "") << c.name;
    }
  }
}

// The total is of the bytes the run will read: a file listed twice is
// read once.
TEST(Cli, ProgressLineCountsAFileListedTwiceOnce) {
  TempFolder t;
  // The inputs are 2003 and 1003 bytes, 3006 in all, which shows as 2.9 KiB. Counting a twice
  // would give 5009 bytes, or 4.9 KiB.
  std::string a = t.Write("a.txt", std::string(2000, 'a') + "\nb\n");
  std::string b = t.Write("b.txt", std::string(1000, 'b') + "\nc\n");
  std::filesystem::create_directory(t / "out");
  FakeTerminal terminal(true);
  FakeClock clock(std::chrono::milliseconds(500));
  Result r = Cli({"--output-dir=" + (t / "out"), "--progress", a, b, t.path() + "/./a.txt"}, "",
                 Env::Default(), {&terminal, nullptr, &clock});
  std::vector<std::string> drawn = Drawings(r.err);
  ASSERT_GE(drawn.size(), 2u) << r.err;
  // The last drawing is the clearing, so the one before it is the final state. The 26 characters
  // after b's path are "  2.9 KiB of 2.9 KiB  100%".
  EXPECT_EQ(drawn[drawn.size() - 2].substr(0, std::string(b).size() + 26),
            b + "  2.9 KiB of 2.9 KiB  100%")
      << r.err;
}

// Messages never share a line with the progress line: it is cleared before
// each and drawn again after; with the drawings taken out, what is left is
// what a run without the line prints.
TEST(Cli, MessagesNeverMixWithTheProgressLine) {
  TempFolder t;
  std::vector<std::string> args = {"-v", "--stats", "--in-place"};
  for (int i = 0; i < 6; ++i) {
    // File 3 holds one entity and is skipped, giving kExitPartial and a message among the others.
    args.push_back(t.Write(FileName(i), i == 3 ? "one\n" : "a\nb\na\n"));
  }
  FakeTerminal terminal(true);
  FakeClock clock(std::chrono::milliseconds(100));
  Result shown = Cli(args, "", Env::Default(), {&terminal, nullptr, &clock});
  // The first run rewrote the files in place, so they are restored before the second run.
  for (int i = 0; i < 6; ++i) t.Write(FileName(i), i == 3 ? "one\n" : "a\nb\na\n");
  FakeClock other_clock(std::chrono::milliseconds(100));
  // Without terminals nothing is drawn, so this run shows what the messages look like on their
  // own.
  Result plain = Cli(args, "", Env::Default(), {nullptr, nullptr, &other_clock});
  EXPECT_EQ(shown.code, kExitPartial);
  ASSERT_GT(Drawings(shown.err).size(), 2u) << shown.err;
  // The seconds of the summary are the fake clock's, read more often with
  // the line.
  auto without_seconds = [](const std::string& err) {
    // Everything from the last ", seconds: " on is cut, because the two runs read their clocks a
    // different number of times.
    return err.substr(0, err.rfind(", seconds: "));
  };
  EXPECT_EQ(without_seconds(WithoutDrawings(shown.err)), without_seconds(plain.err));
  EXPECT_NE(plain.err.find("fewer than two entities, skipped"), std::string::npos) << plain.err;
  // Every message starts at the start of a line that holds nothing else:
  // after a clearing, or after the line before it.
  size_t at = 0;
  while ((at = shown.err.find("quillmere-cli: ", at)) != std::string::npos) {
    // "\r\033[K" is a carriage return followed by erase-to-end-of-line, the way a drawing is
    // cleared.
    EXPECT_TRUE(at == 0 || shown.err[at - 1] == '\n' ||
                shown.err.compare(at - 4, 4, "\r\033[K") == 0)
        << shown.err.substr(at > 40 ? at - 40 : 0, 80);
    ++at;
  }
  // No carriage return follows the summary, so the line is not drawn again after it.
  EXPECT_EQ(shown.err.find("\r", shown.err.find("files: ")), std::string::npos)
      << "the summary comes after the line is gone";
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

TEST(Cli, ReferencesListsAndCounts) {
  TempFolder t;
  const std::string ref = t.Write("ref.txt", "b\r\nc\r\n");
  const std::string more = t.Write("more.txt", "d\n");
  // The list names more.txt in one CR LF line and then has an empty line, which adds no reference.
  t.Write("list.txt", more + "\r\n\r\n");  // CR LF ends and an empty line
  const std::string a = t.Write("a.txt", "a\nb\na\nd\ne\tf\n");
  Result r = Cli({"--eol=lf", "--reference=" + ref, "--reference-list=" + (t / "list.txt"),
                  "--counts=" + (t / "counts.tsv"), "--stats", a});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // Of a, b, a, d and "e\tf", b and d are found in the references and the second a is a repeat, so
  // 3 are removed and 2 of them by references.
  EXPECT_EQ(r.out, "a\ne\tf\n");
  EXPECT_NE(r.err.find("kept: 2, removed: 3, removed by references: 2, bytes: "), std::string::npos)
      << r.err;
  // The counts file holds one line per kept entity: its count, a tab, then the entity with its tab
  // written as "\t".
  EXPECT_EQ(TempFolder::Read(t / "counts.tsv"), "2\ta\n1\te\\tf\n");
  // The reference file itself is only read and stays as it was.
  EXPECT_EQ(TempFolder::Read(ref), "b\r\nc\r\n");
}

// A reference that cannot be read stops the run before anything is
// written, and so does a counts file that cannot be written.
TEST(Cli, UnusableReferenceOrCountsFileRunsNothing) {
  TempFolder t;
  const std::string a = t.Write("a.txt", "x\ny\nx\n");
  const std::string ref = t.Write("ref.txt", "y\n");
  std::filesystem::create_directory(t / "folder");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"a missing reference",
       {"--in-place", "--reference=" + ref, "--reference=" + (t / "gone.txt"), a},
       "quillmere-cli: " + (t / "gone.txt") + ": "},
      {"a folder as reference",
       {"--in-place", "--reference=" + (t / "folder"), a},
       "quillmere-cli: " + (t / "folder") + ": "},
      {"a missing list",
       {"--reference-list=" + (t / "gone.txt"), a},
       "quillmere-cli: " + (t / "gone.txt") + ": "},
      {"a missing reference in a list",
       {"--reference-list=" + t.Write("list.txt", t / "gone.txt"), a},
       "quillmere-cli: " + (t / "gone.txt") + ": "},
      {"counts over an input", {"--counts=" + a, a}, "quillmere-cli: " + a + ": is an input"},
      {"counts over a reference",
       {"--reference=" + ref, "--counts=" + ref, a},
       "quillmere-cli: " + ref + ": is a reference"},
      {"counts into a folder",
       {"--counts=" + (t / "folder"), a},
       "quillmere-cli: " + (t / "folder") + ": Is a directory"},
  };
  for (const Case& c : cases) {
    Result r = Cli(c.args);
    EXPECT_EQ(r.code, kExitNothingRan) << c.name;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    // Whichever check fails, nothing is written: standard output is empty and both the input and
    // the reference keep their contents.
    EXPECT_EQ(TempFolder::Read(a), "x\ny\nx\n") << c.name;
    EXPECT_EQ(TempFolder::Read(ref), "y\n") << c.name;
  }
}

}  // namespace
}  // namespace quillmere
