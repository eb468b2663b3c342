// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's first step alone: argument lists to options or to a
// usage error, with nothing run.
#include "cli/cli_options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "cli/cli_app.h"
#include "cli/system.h"
#include "engine/files/machine.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

using Action = ParsedCommandLine::Action;

// Each case's check runs only once the parse has returned kRun. A usage error stops the whole test
// at the ASSERT and shows the parser's own message, so a check never reads the options of a failed
// parse.
TEST(CliOptions, ArgumentListsGiveOptions) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // A lambda per case lets each case assert only the fields it concerns. Every field it leaves
    // alone is covered by the "defaults" case.
    std::function<void(const CliOptions&)> check;
  } cases[] = {
      {"defaults",
       {"a.txt"},
       [](const CliOptions& o) {
         EXPECT_EQ(o.separator_mode, SeparatorMode::kLines);
         EXPECT_EQ(o.output, OutputChoice::kStandardOutput);
         EXPECT_EQ(o.eol, "");  // each result as its input, standard output LF
         // A thread count of 0 is what ToRunOptions later turns into UsableProcessors(), as
         // ThreadsDefaultToTheUsableProcessors shows.
         EXPECT_EQ(o.threads, 0);
         // The command line cannot give 0 (--memory=0 is a usage error in the next test), so here
         // 0 can only be the unset default.
         EXPECT_EQ(o.memory_budget, 0u);
         EXPECT_EQ(o.progress, ProgressChoice::kAuto);
         // One expectation covers five flags, so a failure here does not say which of them was
         // set.
         EXPECT_FALSE(o.save_removed || o.key.case_folding != CaseFolding::kNone || o.quiet ||
                      o.verbose || o.stats);
       }},
      {"every key option",
       {"--key=3,1-2", "--field-separator", ";", "--csv", "--header", "--ignore-case=full",
        "--normalize=nfkc", "--trim", "--ignore-space", "a.txt"},
       [](const CliOptions& o) {
         // The fields 3 and 1-2 come back as a single range from 1 to 3. The order given is not
         // kept, and ranges that touch end up as one.
         ASSERT_EQ(o.key.fields.size(), 1u);
         EXPECT_EQ(o.key.fields[0].first, 1u);
         EXPECT_EQ(o.key.fields[0].last, 3u);
         // --field-separator takes its value from the next argument, ";".
         EXPECT_EQ(o.key.field_separator, ";");
         EXPECT_TRUE(o.key.csv && o.key.header && o.key.trim && o.key.ignore_space);
         EXPECT_EQ(o.key.case_folding, CaseFolding::kFull);
         EXPECT_EQ(o.key.normalize, Normalization::kNfkc);
       }},
      {"the simple case rule by name, the last normal form given",
       {"--ignore-case=simple", "--normalize=nfc", "--normalize=none", "a.txt"},
       [](const CliOptions& o) {
         EXPECT_EQ(o.key.case_folding, CaseFolding::kSimple);
         // --normalize given twice keeps the last value, and "none" sets it back to kNone.
         EXPECT_EQ(o.key.normalize, Normalization::kNone);
         // Without --key, no fields are stored at all.
         EXPECT_TRUE(o.key.fields.empty());
       }},
      {"value after = and as the next argument",
       {"--separator= ; ", "--output-dir", "out", "a.txt"},
       [](const CliOptions& o) {
         EXPECT_EQ(o.separator_mode, SeparatorMode::kCustom);
         // The value after '=' is kept as written, spaces included. A value of spaces alone is
         // refused in the next test.
         EXPECT_EQ(o.separator, " ; ");
         EXPECT_EQ(o.output, OutputChoice::kFolder);
         EXPECT_EQ(o.output_dir, "out");
         // "out" was taken as the value of --output-dir, so only a.txt is left as a file.
         EXPECT_EQ(o.files, (std::vector<std::string>{"a.txt"}));
       }},
      {"long options by an unambiguous start of their names",
       {"--ignore-c", "--out=out", "--sep", ";", "a.txt"},
       [](const CliOptions& o) {
         // "--ignore-c" with no value matches only --ignore-case and gives its default, kSimple.
         EXPECT_EQ(o.key.case_folding, CaseFolding::kSimple);
         // --ignore-line-breaks shares the "--ignore-" start, so this checks that the prefix did
         // not set it as well.
         EXPECT_FALSE(o.ignore_line_breaks);
         // "--out" matches --output-dir, and "--sep" matches --separator only, not
         // --field-separator.
         EXPECT_EQ(o.output_dir, "out");
         EXPECT_EQ(o.separator_mode, SeparatorMode::kCustom);
         EXPECT_EQ(o.separator, ";");
       }},
      {"options between and after files, in order",
       {"b.txt", "--tabs", "a.txt", "-", "--ignore-case"},
       [](const CliOptions& o) {
         EXPECT_EQ(o.separator_mode, SeparatorMode::kTabs);
         EXPECT_EQ(o.key.case_folding, CaseFolding::kSimple);
         // "-" stays in the file list as standard input, and files keep the order in which they
         // were given.
         EXPECT_EQ(o.files, (std::vector<std::string>{"b.txt", "a.txt", "-"}));
       }},
      {"-- ends the options",
       {"--in-place", "--", "--tabs", "-q"},
       [](const CliOptions& o) {
         EXPECT_EQ(o.separator_mode, SeparatorMode::kLines);
         EXPECT_FALSE(o.quiet);
         // After "--", words that look like options are file names, so the mode stays kLines and
         // quiet stays false.
         EXPECT_EQ(o.files, (std::vector<std::string>{"--tabs", "-q"}));
       }},
      {"short options together",
       {"-qv", "a.txt"},
       [](const CliOptions& o) { EXPECT_TRUE(o.quiet && o.verbose); }},
      {"the same mode twice",
       {"--spaces", "--spaces", "--ignore-line-breaks", "a.txt"},
       [](const CliOptions& o) {
         // Giving the same mode twice is no conflict; only two different modes are refused.
         EXPECT_EQ(o.separator_mode, SeparatorMode::kSpaces);
         EXPECT_TRUE(o.ignore_line_breaks);
       }},
      {"lf", {"--eol=lf", "a.txt"}, [](const CliOptions& o) { EXPECT_EQ(o.eol, "\n"); }},
      {"any number of threads",
       {"--threads=64", "a.txt"},
       [](const CliOptions& o) { EXPECT_EQ(o.threads, 64); }},
      {"memory with a suffix",
       {"--memory=3M", "--temp-dir=/var/tmp", "a.txt"},
       [](const CliOptions& o) {
         // 3M is 3 << 20, that is 3,145,728 bytes. The temporary folder is stored as given.
         EXPECT_EQ(o.memory_budget, 3u << 20);
         EXPECT_EQ(o.temp_dir, "/var/tmp");
       }},
      {"removed file implies saving removed entities",
       {"--removed-file=gone.txt", "a.txt"},
       [](const CliOptions& o) {
         // --removed-file sets save_removed on its own, without --save-removed.
         EXPECT_TRUE(o.save_removed);
         EXPECT_EQ(o.removed_file, "gone.txt");
       }},
      {"save removed beside each result",
       {"--in-place", "--save-removed", "a.txt"},
       [](const CliOptions& o) {
         // With --in-place, --save-removed needs no --removed-file, unlike with standard output in
         // the next test.
         EXPECT_EQ(o.output, OutputChoice::kInPlace);
         EXPECT_TRUE(o.save_removed);
       }},
      {"references and lists of them, in the order given",
       {"--reference=r1", "a.txt", "--reference-list", "list", "--reference=r2", "--counts=c"},
       [](const CliOptions& o) {
         // --reference and --reference-list fill one list in argument order, marked by is_list.
         // The file a.txt between them still goes to files.
         ASSERT_EQ(o.references.size(), 3u);
         EXPECT_EQ(o.references[0].path, "r1");
         EXPECT_FALSE(o.references[0].is_list);
         EXPECT_EQ(o.references[1].path, "list");
         EXPECT_TRUE(o.references[1].is_list);
         EXPECT_EQ(o.references[2].path, "r2");
         EXPECT_EQ(o.counts_file, "c");
         EXPECT_EQ(o.files, (std::vector<std::string>{"a.txt"}));
       }},
      {"the last progress choice counts",
       {"--no-progress", "--progress", "a.txt"},
       [](const CliOptions& o) { EXPECT_EQ(o.progress, ProgressChoice::kOn); }},
      {"no progress",
       {"--progress", "--no-progress", "--stats", "a.txt"},
       [](const CliOptions& o) {
         // Of --progress and --no-progress, the last one given counts.
         EXPECT_EQ(o.progress, ProgressChoice::kOff);
         EXPECT_TRUE(o.stats);
       }},
  };
  for (const Case& c : cases) {
    ParsedCommandLine p = ParseCommandLine(c.args);
    // The case name is added by hand here because SCOPED_TRACE only takes effect on the line
    // after.
    ASSERT_EQ(p.action, Action::kRun) << c.name << ": " << p.error;
    SCOPED_TRACE(c.name);
    c.check(p.options);
  }
}

// Only the start of each error is compared, so an expected text may stop partway through the
// parser's message.
TEST(CliOptions, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    // Expected prefixes stand on their own: "--frobnicate=1" reports the name without its value,
    // "-qx" accepts q and reports x, and "--ignore-c=1" reports the full name it matched.
    // 99999999999G overflows 64 bits, since it is about 1.07e20 bytes.
    std::string error;
  } cases[] = {
      {{}, "no input files"},
      {{"-q"}, "no input files"},
      {{"--frobnicate", "a"}, "unrecognized option '--frobnicate'"},
      {{"--frobnicate=1", "a"}, "unrecognized option '--frobnicate'"},
      {{"-x", "a"}, "invalid option -- 'x'"},
      {{"-qx", "a"}, "invalid option -- 'x'"},
      {{"a", "--eol"}, "option '--eol' requires an argument"},
      {{"--tabs=yes", "a"}, "option '--tabs' doesn't allow an argument"},
      {{"--tabs", "--spaces", "a"}, "options '--tabs' and '--spaces' cannot be used together"},
      {{"--lines", "--separator=;", "a"},
       "options '--lines' and '--separator' cannot be used together"},
      {{"--in-place", "--output-dir=out", "a"},
       "options '--in-place' and '--output-dir' cannot be used together"},
      {{"--eol=cr", "a"}, "invalid argument 'cr' for '--eol'; it takes crlf or lf"},
      {{"--eol=CRLF", "a"}, "invalid argument 'CRLF' for '--eol'; it takes crlf or lf"},
      {{"--threads=0", "a"}, "invalid argument '0' for '--threads'; it takes a whole number"},
      {{"--threads=-2", "a"}, "invalid argument '-2' for '--threads'"},
      {{"--threads=2x", "a"}, "invalid argument '2x' for '--threads'"},
      {{"--threads=", "a"}, "invalid argument '' for '--threads'"},
      {{"--threads=99999999999", "a"}, "invalid argument '99999999999' for '--threads'"},
      {{"--memory=12X", "a"}, "invalid argument '12X' for '--memory'; it takes a size"},
      {{"--memory=0", "a"}, "invalid argument '0' for '--memory'"},
      {{"--memory=99999999999G", "a"}, "invalid argument '99999999999G' for '--memory'"},
      {{"--memory=M", "a"}, "invalid argument 'M' for '--memory'"},
      {{"--removed-file=", "a"}, "invalid argument '' for '--removed-file'"},
      {{"--save-removed", "a"},
       "'--save-removed' with standard output needs '--removed-file=FILE'"},
      {{"--in-place", "--removed-file=r", "a"}, "'--removed-file' goes with standard output only"},
      {{"--output-dir=o", "-"}, "standard input (-) goes with standard output only"},
      {{"--reference=", "a"}, "invalid argument '' for '--reference'; it takes a file name"},
      {{"--reference=-", "a"}, "invalid argument '-' for '--reference'; standard input cannot"},
      {{"--reference-list=-", "a"}, "invalid argument '-' for '--reference-list'"},
      {{"--counts=", "a"}, "invalid argument '' for '--counts'"},
      {{"--counts=-", "a"}, "invalid argument '-' for '--counts'; the counts go to a file"},
      {{"--counts=x", "--removed-file=x", "a"},
       "'--counts' and '--removed-file' name the same file"},
      {{"--reference=r"}, "no input files"},
      // A separator of nothing would make every file one entity, and every
      // file skipped.
      {{"--separator=", "a"}, "invalid argument '' for '--separator'; it takes a text other"},
      {{"--separator=   ", "a"}, "invalid argument '   ' for '--separator'"},
      {{"--ign", "a"},
       "option '--ign' is ambiguous; possibilities: '--ignore-line-breaks' '--ignore-case' "
       "'--ignore-space'"},
      {{"--re=x", "a"},
       "option '--re' is ambiguous; possibilities: '--removed-file' '--reference' "
       "'--reference-list'"},
      {{"--ignore-c=1", "a"}, "invalid argument '1' for '--ignore-case'; it takes simple or full"},
      {{"--trim=1", "a"}, "option '--trim' doesn't allow an argument"},
      {{"--tabs", "--key=2", "a"}, "'--key' goes with lines only, not with --tabs"},
      {{"--spaces", "--csv", "a"}, "'--csv' goes with lines only, not with --spaces"},
      {{"--separator=;", "--header", "a"}, "'--header' goes with lines only, not with --separator"},
      {{"--field-separator=;", "a"}, "'--field-separator' goes with '--key'"},
      {{"--key=", "a"}, "invalid argument '' for '--key'; it takes fields such as 3, 1,4 or 2-3"},
      {{"--key=2-1", "a"}, "invalid argument '2-1' for '--key'; a range of fields goes upwards"},
      {{"--key=x", "a"}, "invalid argument 'x' for '--key'; fields are numbered from 1"},
      {{"--key=1", "--field-separator=\"", "a"},
       "invalid argument '\"' for '--field-separator'; a field separator holds no line feed"},
      {{"--normalize=nfd", "a"}, "invalid argument 'nfd' for '--normalize'; it takes nfc, nfkc"},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The arguments are joined with spaces, only to label failures.
    for (const std::string& a : c.args) shown += " " + a;
    ParsedCommandLine p = ParseCommandLine(c.args);
    // EXPECT rather than ASSERT, so every case runs even after one fails.
    EXPECT_EQ(p.action, Action::kUsageError) << shown;
    EXPECT_EQ(p.error.substr(0, c.error.size()), c.error) << shown << ": " << p.error;
  }
}

// --help and --version act where they stand: an error after them is never
// reached, one before them is.
TEST(CliOptions, HelpAndVersionActWhereTheyStand) {
  EXPECT_EQ(ParseCommandLine({"--help"}).action, Action::kHelp);
  // Parsing stops at -h, so the unknown option after it is never looked at.
  EXPECT_EQ(ParseCommandLine({"-h", "--frobnicate"}).action, Action::kHelp);
  // The conflict that --spaces would raise comes after --version and is never reached.
  EXPECT_EQ(ParseCommandLine({"--tabs", "--version", "--spaces"}).action, Action::kVersion);
  // An unknown option before --help is found first and wins.
  EXPECT_EQ(ParseCommandLine({"--frobnicate", "--help"}).action, Action::kUsageError);
}

// Suffixes K, M and G, in either case, multiply by powers of 1024. Anything else after the digits,
// a leading space, a sign or a fraction is refused.
TEST(CliOptions, SizesTakeBinarySuffixes) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t bytes;
  } cases[] = {
      {"100", true, 100},
      {"1K", true, 1024},
      {"1k", true, 1024},
      {"512M", true, 512u << 20},
      {"2G", true, 2ull << 30},
      {"2g", true, 2ull << 30},
      {"", false, 0},
      {"K", false, 0},
      {"1T", false, 0},
      {"1MB", false, 0},
      {" 1M", false, 0},
      {"-1", false, 0},
      {"17179869184G", false, 0},
      {"1.5G", false, 0},
  };
  for (const Case& c : cases) {
    uint64_t bytes = 0;
    EXPECT_EQ(ParseSize(c.text, &bytes), c.ok) << c.text;
    // bytes is checked only when parsing succeeds; nothing is expected of it after a failure.
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

TEST(CliOptions, ThreadsDefaultToTheUsableProcessors) {
  CliOptions o;
  EXPECT_GE(UsableProcessors(), 1);
  // A thread count of 0 becomes UsableProcessors(), and any count that was set is passed through
  // as it is.
  EXPECT_EQ(ToRunOptions(o).threads, UsableProcessors());
  o.threads = 7;
  EXPECT_EQ(ToRunOptions(o).threads, 7);
}

// Standard input's length is told only for a regular file, from where it
// is read up to: a file redirected to it, maybe partly read before.
TEST(CliOptions, StandardInputLengthOnlyForAFile) {
  TempFolder t;
  const int file = ::open(t.Write("in.txt", "0123456789").c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  char skipped[3];
  ASSERT_EQ(::read(file, skipped, sizeof skipped), 3);
  uint64_t bytes = 0;
  // The length is counted from the current offset: 10 bytes in the file, 3 already read, 7 left.
  EXPECT_TRUE(FdReader(file, "-").BytesLeft(&bytes));
  EXPECT_EQ(bytes, 7u);
  ::close(file);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ASSERT_EQ(::write(pipe_ends[1], "ab\n", 3), 3);
  // The pipe already holds 3 bytes, yet no length is reported, because a pipe is not a regular
  // file.
  EXPECT_FALSE(FdReader(pipe_ends[0], "-").BytesLeft(&bytes));
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

// The help fits a terminal of 80 columns, names every option the parser
// takes, and every option it names is one the parser takes.
TEST(CliOptions, HelpFitsAndMatchesTheParser) {
  std::istringstream lines(HelpText());
  std::string line;
  std::vector<std::string> listed;
  // An option's line: "  -q, --quiet ..." or "      --tabs ...". (No
  // std::regex: GCC 12 warns in its own header under the sanitizers.)
  auto option_of = [](const std::string& l) -> std::string {
    size_t at = 0;
    // Long-only lines have six spaces before "--". Lines with a short option read "  -q, --quiet",
    // so the long name also starts at column 6.
    if (l.starts_with("      --")) {
      at = 6;
    } else if (l.size() > 8 && l.starts_with("  -") && l.compare(4, 4, ", --") == 0) {
      at = 6;
    } else {
      return std::string();
    }
    // The search starts after the two dashes and stops at the first character that cannot be part
    // of a name, such as '=', a space or '['.
    size_t end = l.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
    return l.substr(at, end == std::string::npos ? std::string::npos : end - at);
  };
  while (std::getline(lines, line)) {
    // Help lines are kept below 80 characters, and the next check finds no tab whose width would
    // depend on the terminal.
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    if (std::string option = option_of(line); !option.empty()) listed.push_back(option);
  }
  const std::vector<std::string> expected = {"--lines",
                                             "--tabs",
                                             "--spaces",
                                             "--separator",
                                             "--ignore-line-breaks",
                                             "--key",
                                             "--field-separator",
                                             "--csv",
                                             "--header",
                                             "--ignore-case",
                                             "--normalize",
                                             "--trim",
                                             "--ignore-space",
                                             "--output-dir",
                                             "--in-place",
                                             "--backup",
                                             "--suffix",
                                             "--save-removed",
                                             "--removed-file",
                                             "--eol",
                                             "--reference",
                                             "--reference-list",
                                             "--counts",
                                             "--threads",
                                             "--memory",
                                             "--temp-dir",
                                             "--quiet",
                                             "--verbose",
                                             "--progress",
                                             "--no-progress",
                                             "--stats",
                                             "--help",
                                             "--version"};
  // The comparison is of order as well as names, so a new option has to be added here in the place
  // it takes in the help.
  EXPECT_EQ(listed, expected);
  for (const std::string& option : listed) {
    // "x" serves as the value of any option that takes one, and "a" as an input. Only
    // "unrecognized" is looked for, so conflicts or invalid values do not fail this check.
    ParsedCommandLine p = ParseCommandLine({option, "x", "a"});
    EXPECT_EQ(p.error.find("unrecognized"), std::string::npos) << option;
  }
  for (const char* heading : {"What an entity is:", "Keys:", "Where results go:", "Resources:",
                              "Messages:", "Examples:", "Exit status:"}) {
    // Each heading has to stand alone on its own line, with a line feed before and after it.
    EXPECT_NE(HelpText().find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
  }
  // The first and last places are the same, so "Exit status:" occurs exactly once.
  EXPECT_EQ(HelpText().rfind("Exit status:"), HelpText().find("Exit status:"));
  EXPECT_GT(HelpText().find("Exit status:"), HelpText().find("Examples:"));
}

}  // namespace
}  // namespace quillmere
