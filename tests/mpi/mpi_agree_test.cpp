// SPDX-License-Identifier: GPL-3.0-or-later
// quillmere-mpi under mpirun with one to four ranks against quillmere-cli on
// the same files: the same results and removed-duplicates files, the same
// messages (but for the program's name and the seconds of --stats), the
// same exit status, and nothing else left in the folder. Over the engine's
// table of cases, random inputs in every mode, tiny memory budgets, and a
// rank killed in the middle of a run.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/run_cases.h"
#include "tests/support/plain_model.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string out, err;
  std::map<std::string, std::string> files;  // every file left, by relative path
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// `program` run by mpirun with `ranks` ranks.
std::string Mpirun(int ranks, const std::string& program = QUILLMERE_MPI_BIN) {
  // -q: mpirun's own notes (a rank's exit status of 1, say) stay away.
  return std::string(QUILLMERE_MPIEXEC) + " -q --oversubscribe -np " + std::to_string(ranks) + " " +
         program;
}

// `program` under a file-size limit of 8 KB. Open MPI itself needs larger
// files: under mpirun, each rank takes the limit for itself.
std::string SizeLimited(const std::string& program) {
  return "sh -c 'ulimit -f 16 && exec \"$0\" \"$@\"' " + program;
}

// Runs `program args` in `folder`, standard input from `in`.
Outcome RunIn(const TempFolder& folder, const std::string& program,
              const std::vector<std::string>& args, const std::string& in = "") {
  const std::string io = folder.path() + "-io";
  fs::create_directory(io);
  std::ofstream(io + "/in", std::ios::binary) << in;
  std::string command = "cd " + Quote(folder.path()) + " && " + program;
  for (const std::string& a : args) command += " " + Quote(a);
  command += " < " + Quote(io + "/in") + " > " + Quote(io + "/out") + " 2> " + Quote(io + "/err");
  const int status = std::system(command.c_str());
  Outcome o;
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = TempFolder::Read(io + "/out");
  o.err = TempFolder::Read(io + "/err");
  fs::remove_all(io);
  for (const auto& e : fs::recursive_directory_iterator(folder.path())) {
    if (!e.is_regular_file()) continue;
    o.files[fs::relative(e.path(), folder.path()).string()] = TempFolder::Read(e.path());
  }
  return o;
}

// The messages with the program's name and the time of --stats taken out.
std::string Normal(std::string err) {
  for (size_t at; (at = err.find("quillmere-mpi")) != std::string::npos;) {
    err.replace(at, 13, "quillmere-cli");
  }
  for (size_t at = 0; (at = err.find(", seconds: ", at)) != std::string::npos;) {
    const size_t end = err.find('\n', at);
    err.erase(at, end - at);
  }
  return err;
}

using Tree = std::vector<std::pair<std::string, std::string>>;

void Populate(const TempFolder& t, const Tree& tree) {
  for (const auto& [name, bytes] : tree) {
    fs::create_directories(fs::path(t / name).parent_path());
    t.Write(name, bytes);
  }
}

// quillmere-cli and quillmere-mpi with `ranks` on copies of `tree`; the
// programs run as they are, or as `wrap` gives them. Returns what
// quillmere-mpi gave.
Outcome ExpectSame(const Tree& tree, const std::vector<std::string>& args, int ranks,
                   const std::string& in = "", std::string (*wrap)(const std::string&) = nullptr) {
  std::string shown;
  for (const std::string& a : args) shown += " " + a;
  SCOPED_TRACE("ranks " + std::to_string(ranks) + ":" + shown);
  TempFolder a, b;
  Populate(a, tree);
  Populate(b, tree);
  const Outcome want = RunIn(a, wrap ? wrap(QUILLMERE_CLI_BIN) : QUILLMERE_CLI_BIN, args, in);
  const Outcome got =
      RunIn(b, Mpirun(ranks, wrap ? wrap(QUILLMERE_MPI_BIN) : QUILLMERE_MPI_BIN), args, in);
  EXPECT_EQ(got.code, want.code);
  EXPECT_TRUE(got.out == want.out) << "standard output differs";
  EXPECT_EQ(Normal(got.err), Normal(want.err));
  EXPECT_EQ(got.files.size(), want.files.size());
  for (const auto& [name, bytes] : want.files) {
    auto it = got.files.find(name);
    if (it == got.files.end()) {
      ADD_FAILURE() << "missing: " << name;
    } else {
      EXPECT_TRUE(it->second == bytes) << "differs: " << name;
    }
  }
  for (const auto& [name, bytes] : got.files) {
    EXPECT_TRUE(want.files.count(name) > 0) << "left over: " << name;
  }
  return got;
}

// A file a run left, by its path in the folder, or "<missing>".
std::string FileOf(const Outcome& o, const std::string& path) {
  auto it = o.files.find(path);
  return it == o.files.end() ? "<missing>" : it->second;
}

// Where a run's results go.
enum class Place {
  kFolder,   // --output-dir=out --save-removed
  kInPlace,  // --in-place --save-removed
  kStream,   // standard output, --removed-file=removed.txt
};

// What the run left for the inputs `names` of `tree` against the plain
// model: every result, removed-duplicates file and, when asked, the counts
// (counts.txt) and the figures of --stats. An input is read as the run
// reads it: a leading EF BB BF is a signature, no part of the text, and
// starts its results again.
void ExpectAsPlainModel(const Outcome& got, const Tree& tree, const std::vector<std::string>& names,
                        const PlainOptions& options, Place place, bool counts,
                        const std::vector<std::string>& references = {}) {
  const std::string mark = "\xEF\xBB\xBF";
  auto bytes_of = [&](const std::string& name) {
    for (const auto& [n, b] : tree) {
      if (n == name) return b;
    }
    ADD_FAILURE() << "no file " << name;
    return std::string();
  };
  auto text_of = [&](const std::string& bytes) {
    return bytes.rfind(mark, 0) == 0 ? bytes.substr(mark.size()) : bytes;
  };
  std::vector<std::string> texts, reference_texts;
  for (const std::string& name : names) texts.push_back(text_of(bytes_of(name)));
  for (const std::string& name : references) reference_texts.push_back(text_of(bytes_of(name)));
  const PlainResult want = PlainRun(reference_texts, texts, options);
  uint64_t units = 0, kept = 0, removed = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const PlainFile& f = want.files[i];
    units += f.units, kept += f.kept_units, removed += f.removed_units;
    const std::string signature = bytes_of(names[i]).rfind(mark, 0) == 0 ? mark : "";
    const std::string result =
        place == Place::kFolder ? "out/" + fs::path(names[i]).filename().string() : names[i];
    if (place == Place::kStream) continue;
    std::string want_result = signature + f.kept;
    if (f.skipped) {
      want_result = place == Place::kInPlace ? bytes_of(names[i]) : "<missing>";
    } else if (f.kept.empty() && place == Place::kFolder) {
      want_result = "<missing>";
    }
    EXPECT_TRUE(FileOf(got, result) == want_result) << "differs from the model: " << result;
    EXPECT_TRUE(FileOf(got, result + "_removed_duplicates.txt") ==
                (f.skipped || f.removed.empty() ? "<missing>" : signature + f.removed))
        << "differs from the model: " << result << "_removed_duplicates.txt";
  }
  if (place == Place::kStream) {
    EXPECT_TRUE(got.out == want.all_kept) << "standard output differs from the model";
    EXPECT_TRUE(FileOf(got, "removed.txt") == want.all_removed)
        << "removed.txt differs from the model";
  }
  if (counts) {
    EXPECT_TRUE(FileOf(got, "counts.txt") == want.counts) << "counts differ from the model";
  }
  if (got.err.find("entities read: ") != std::string::npos) {
    const std::string figures = "entities read: " + std::to_string(units) +
                                ", kept: " + std::to_string(kept) +
                                ", removed: " + std::to_string(removed) + ", ";
    EXPECT_NE(got.err.find(figures), std::string::npos) << got.err;
  }
}

class MpiAgree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The tests run as root in CI; Open MPI asks for this to allow it.
    ::setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
    ::setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
    ::setenv("OMPI_MCA_rmaps_base_oversubscribe", "1", 1);
  }
};

std::vector<std::string> ModeArgs(SeparatorMode mode, const std::string& custom) {
  switch (mode) {
    case SeparatorMode::kLines:
      return {};
    case SeparatorMode::kTabs:
      return {"--tabs"};
    case SeparatorMode::kSpaces:
      return {"--spaces"};
    case SeparatorMode::kCustom:
      return {"--separator=" + custom};
  }
  return {};
}

TEST_F(MpiAgree, TheEngineTableOfCases) {
  int run = 0;
  for (const RunCase& c : RunCases()) {
    SCOPED_TRACE(c.name);
    Tree tree;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.inputs) {
      tree.emplace_back("in/" + name, bytes);
      names.push_back("in/" + name);
    }
    tree.emplace_back("out/.keep", "");
    std::vector<std::string> base = ModeArgs(c.mode, c.custom);
    if (c.ignore_case) base.push_back("--ignore-case");
    if (c.cut) base.push_back("--ignore-line-breaks");
    base.insert(base.end(), {"-v", "--stats", "--eol=crlf"});  // the table's line ends
    const std::vector<std::vector<std::string>> places = {
        {"--output-dir=out", "--save-removed"},
        {"--in-place", "--save-removed"},
        {"--removed-file=removed.txt"},
    };
    for (const auto& place : places) {
      // One to four ranks in turn, and a budget of one kilobyte now and then.
      const int ranks = 1 + run % 4;
      std::vector<std::string> args = base;
      args.insert(args.end(), place.begin(), place.end());
      if (run % 3 == 1) args.push_back("--memory=1K");
      if (run % 2 == 0) args.push_back("--counts=counts.txt");
      args.insert(args.end(), names.begin(), names.end());
      const Outcome got = ExpectSame(tree, args, ranks);
      ++run;
      // The command line refuses a separator of nothing (the window runs
      // it, as the table says): bad usage, nothing written.
      if (c.mode == SeparatorMode::kCustom &&
          c.custom.find_first_not_of(' ') == std::string::npos) {
        EXPECT_EQ(got.code, 2);
        continue;
      }
      // And as the table says: a fault that quillmere-cli shares (both cut
      // and decide with the engine's code) is invisible to the comparison.
      std::string all_kept, all_removed;
      for (size_t i = 0; i < c.inputs.size(); ++i) {
        const std::string& name = c.inputs[i].first;
        all_kept += AsStream(c.outputs[i]);
        all_removed += AsStream(c.removed[i]);
        if (place[0] == "--output-dir=out") {
          EXPECT_TRUE(FileOf(got, "out/" + name) == c.outputs[i].value_or("<missing>")) << name;
          EXPECT_TRUE(FileOf(got, "out/" + name + "_removed_duplicates.txt") ==
                      c.removed[i].value_or("<missing>"))
              << name;
        } else if (place[0] == "--in-place") {
          const Opt& after = c.in_place.empty() ? c.outputs[i] : c.in_place[i];
          EXPECT_TRUE(FileOf(got, "in/" + name) == after.value_or(c.inputs[i].second)) << name;
          EXPECT_TRUE(FileOf(got, "in/" + name + "_removed_duplicates.txt") ==
                      c.removed[i].value_or("<missing>"))
              << name;
        }
      }
      if (place[0] == "--removed-file=removed.txt") {
        EXPECT_TRUE(got.out == all_kept);
        EXPECT_TRUE(FileOf(got, "removed.txt") == all_removed);
      }
    }
  }
}

// Names that collide, files listed twice, missing files, folders, single
// entities, standard input, references and their failures.
TEST_F(MpiAgree, FilesAndNamesAsTheCommandLineTreatsThem) {
  const Tree tree = {
      {"a/list.txt", "x\ny\nx\n"},     {"b/list.txt", "y\nz\nw\n"},
      {"c/list1.txt", "q\nq\nr\n"},    {"one.txt", "lonely"},
      {"ref.txt", "z\nr\n"},           {"empty.txt", ""},
      {"folder/inner.txt", "a\nb\n"},  {"out/list.txt", "older result\n"},
      {"crlf.txt", "m\r\nn\r\nm\r\n"}, {"bom.txt", "\xEF\xBB\xBFk\nl\nk\n"},
  };
  const std::vector<std::vector<std::string>> cases = {
      {"--output-dir=out", "--save-removed", "-v", "a/list.txt", "b/list.txt", "c/list1.txt",
       "a/list.txt", "missing.txt", "folder", "one.txt", "empty.txt", "crlf.txt", "bom.txt"},
      {"--in-place", "--save-removed", "--stats", "a/list.txt", "./a/list.txt", "b/list.txt",
       "bom.txt", "crlf.txt"},
      {"--tabs", "-v", "missing.txt", "a/list.txt", "one.txt"},
      {"--reference=ref.txt", "--stats", "-v", "--counts=counts.txt", "a/list.txt", "b/list.txt",
       "c/list1.txt", "missing.txt", "folder", "one.txt"},
      {"--reference=ref.txt", "--in-place", "--stats", "ref.txt", "b/list.txt", "c/list1.txt"},
      {"--reference=missing.txt", "--in-place", "a/list.txt"},
      {"--output-dir=nowhere", "a/list.txt"},
      {"--eol=lf", "--counts=counts.txt", "-", "a/list.txt", "-"},
      {"-q", "--ignore-case", "--eol=lf", "bom.txt", "crlf.txt"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    ExpectSame(tree, cases[i], 1 + static_cast<int>(i % 4), "s\nx\ns\nt\n");
  }
}

std::string RandomText(std::mt19937_64& rng, const std::string& separator, size_t pieces) {
  static const char* kPieces[] = {"a",  "b", "A",        "ab",       "\r", "\n",           "\r\n",
                                  "\t", " ", "\xC3\x89", "\xC3\xA9", "k",  "\xE2\x84\xAA", ";",
                                  ";;", "xy"};
  std::string text;
  const size_t n = rng() % pieces;
  for (size_t i = 0; i < n; ++i) {
    if (!separator.empty() && rng() % 4 == 0) {
      text += separator;
    } else {
      text += kPieces[rng() % std::size(kPieces)];
    }
  }
  return text;
}

// Inputs large enough to be cut into pieces at every rank's share, in every
// mode, with budgets of none and of one byte.
TEST_F(MpiAgree, RandomInputsInEveryMode) {
  std::mt19937_64 rng(20261213);
  const char* kCustom[] = {";", ";;", "ab", "\xC3\xA9", " ; "};
  for (int round = 0; round < 24; ++round) {
    const auto mode = static_cast<SeparatorMode>(rng() % 4);
    const std::string custom = kCustom[rng() % std::size(kCustom)];
    std::string separator = mode == SeparatorMode::kTabs     ? "\t"
                            : mode == SeparatorMode::kSpaces ? " "
                            : mode == SeparatorMode::kCustom ? (custom == " ; " ? ";" : custom)
                                                             : "";
    Tree tree;
    std::vector<std::string> args = ModeArgs(mode, custom);
    args.push_back("--eol=crlf");  // the plain model writes CR LF
    PlainOptions model;
    model.mode = mode;
    model.separator = separator;
    model.ignore_case = rng() % 2 != 0;
    if (model.ignore_case) args.push_back("--ignore-case");
    model.cut = rng() % 2 != 0;
    if (model.cut) args.push_back("--ignore-line-breaks");
    if (rng() % 2) args.push_back("--memory=1");
    const int place = static_cast<int>(rng() % 3);
    if (place == 0) args.insert(args.end(), {"--output-dir=out", "--save-removed"});
    if (place == 1) args.insert(args.end(), {"--in-place", "--save-removed"});
    if (place == 2) args.push_back("--removed-file=removed.txt");
    args.push_back("--stats");
    if (round % 2 == 0) args.push_back("--counts=counts.txt");
    tree.emplace_back("out/.keep", "");
    const int files = 1 + static_cast<int>(rng() % 4);
    std::vector<std::string> names;
    for (int f = 0; f < files; ++f) {
      std::string name = "f";
      name += std::to_string(f);
      name += ".txt";
      std::string text = RandomText(rng, separator, rng() % 3 == 0 ? 20 : 3000);
      if (rng() % 5 == 0) text = "\xEF\xBB\xBF" + text;
      tree.emplace_back(name, text);
      args.push_back(name);
      names.push_back(name);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const Outcome got = ExpectSame(tree, args, 1 + static_cast<int>(rng() % 4));
    ExpectAsPlainModel(got, tree, names, model, static_cast<Place>(place), round % 2 == 0);
  }
}

// Keys: fields, CSV records over many lines, the header, normal forms,
// case folding and white space, on inputs large enough to be cut into
// pieces (a CSV file is read whole by one rank), with references, counts and
// budgets of none and of one byte, against quillmere-cli and the plain
// model.
TEST_F(MpiAgree, RandomKeys) {
  std::mt19937_64 rng(24);
  static const char* kPieces[] = {"a",         "b",        "A",           ",",   "\"",
                                  "\n",        "\r\n",     " ",           "x,y", "\xC2\xA0",
                                  "e\xCC\x81", "\xC3\xA9", "\xC3\x89",    "SS",  "\xC3\x9F",
                                  "ss",        "fi",       "\xEF\xAC\x81"};
  for (int round = 0; round < 12; ++round) {
    PlainOptions model;
    std::vector<std::string> args = {"--eol=crlf"};
    if (rng() % 3 != 0) {
      const char* lists[] = {"1", "2", "1,3", "2-"};
      const std::string list = lists[rng() % std::size(lists)];
      std::string key = "--key=";
      key += list;
      args.push_back(key);
      if (list == "1") model.keys.fields = {{1, 1}};
      if (list == "2") model.keys.fields = {{2, 2}};
      if (list == "1,3") model.keys.fields = {{1, 1}, {3, 3}};
      if (list == "2-") model.keys.fields = {{2, UINT32_MAX}};
      args.push_back("--field-separator=,");
      model.keys.field_separator = ",";
    }
    model.keys.csv = rng() % 2 == 0;
    if (model.keys.csv) args.push_back("--csv");
    model.keys.header = rng() % 2 == 0;
    if (model.keys.header) args.push_back("--header");
    model.keys.normalize = static_cast<int>(rng() % 3);
    if (model.keys.normalize == 1) args.push_back("--normalize=nfc");
    if (model.keys.normalize == 2) args.push_back("--normalize=nfkc");
    switch (rng() % 3) {
      case 1:
        model.ignore_case = true;
        args.push_back("--ignore-case");
        break;
      case 2:
        model.keys.full_case = true;
        args.push_back("--ignore-case=full");
        break;
    }
    model.keys.trim = rng() % 2 == 0;
    if (model.keys.trim) args.push_back("--trim");
    model.keys.ignore_space = rng() % 4 == 0;
    if (model.keys.ignore_space) args.push_back("--ignore-space");
    if (rng() % 2) args.push_back("--memory=1");
    const int place = static_cast<int>(rng() % 3);
    if (place == 0) args.insert(args.end(), {"--output-dir=out", "--save-removed"});
    if (place == 1) args.insert(args.end(), {"--in-place", "--save-removed"});
    if (place == 2) args.push_back("--removed-file=removed.txt");
    args.insert(args.end(), {"--stats", "--counts=counts.txt"});
    Tree tree;
    tree.emplace_back("out/.keep", "");
    auto random_text = [&](size_t n) {
      std::string text;
      for (size_t i = 0; i < n; ++i) {
        const size_t p = rng() % std::size(kPieces);
        // The plain model's simple case knows no sharp s.
        if (model.ignore_case && p == 14) continue;
        text += kPieces[p];
      }
      return text;
    };
    std::vector<std::string> references;
    if (rng() % 2 == 0) {
      tree.emplace_back("ref.txt", random_text(40));
      args.push_back("--reference=ref.txt");
      references.push_back("ref.txt");
    }
    const int files = 1 + static_cast<int>(rng() % 3);
    std::vector<std::string> names;
    for (int f = 0; f < files; ++f) {
      std::string name = "f";
      name += std::to_string(f);
      name += ".txt";
      tree.emplace_back(name, random_text(rng() % 3 == 0 ? 20 : 3000));
      args.push_back(name);
      names.push_back(name);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const Outcome got = ExpectSame(tree, args, 1 + static_cast<int>(rng() % 2));
    ExpectAsPlainModel(got, tree, names, model, static_cast<Place>(place), true, references);
  }
}

// A result that cannot be written (past the file-size limit) counts for
// nothing: the files after it are decided again without it, with their
// counts.
TEST_F(MpiAgree, ResultThatCannotBeWrittenCountsForNothing) {
  std::string big;
  for (int i = 0; i < 4000; ++i) big += "big" + std::to_string(i) + "\n";
  const Tree tree = {{"small2.txt", "small\nx\ny\nx\n"},
                     {"big.txt", big},
                     {"small.txt", "big7\nsmall\nsmall\nother\n"},
                     {"last.txt", "big9\nx\nlast\nlast\n"},
                     {"out/.keep", ""}};
  // (Standard output goes through mpirun, which the limit does not hold.)
  const std::vector<std::vector<std::string>> places = {{"--output-dir=out", "--save-removed"},
                                                        {"--in-place"}};
  int ranks = 2;
  for (const auto& place : places) {
    std::vector<std::string> args = place;
    args.insert(args.end(), {"--counts=counts.txt", "--stats", "small2.txt", "big.txt", "small.txt",
                             "last.txt"});
    ExpectSame(tree, args, ranks, "", &SizeLimited);
    ranks = ranks % 3 + 1;
  }
}

// Results through standard output larger than what a rank keeps of them in
// memory: every rank's pieces reach rank 0 whole and in order, however its
// spool split them between memory and disk.
TEST_F(MpiAgree, LargeResultsThroughStandardOutput) {
  std::string big;
  std::mt19937_64 rng(5);
  for (int i = 0; i < 60000; ++i) {
    big += "line";
    big += std::to_string(rng() % 40000);
    big += '\n';
  }
  const Tree tree = {{"big.txt", big}, {"more.txt", big.substr(big.size() / 3)}};
  for (int ranks : {2, 3}) {
    ExpectSame(tree, {"--memory=1K", "--removed-file=removed.txt", "big.txt", "more.txt"}, ranks);
  }
}

// What a file of /proc holds, or "" when it cannot be read: the process it
// tells of may end at any moment, and its files go with it.
std::string ProcFile(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// The pid of the rank `rank` of the quillmere-mpi job running in `folder`,
// or -1: the ranks are told apart by Open MPI's environment, and from other
// tests' jobs by their working folder. Any process may end while it is
// looked at: one whose files cannot be read is passed over, and a failure
// to list /proc gives -1, so that the caller looks again.
pid_t FindRank(int rank, const std::string& folder) {
  std::string key = "OMPI_COMM_WORLD_RANK=";
  key += std::to_string(rank);
  std::error_code error;
  const fs::path where = fs::canonical(folder, error);
  if (error) return -1;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  while (found < 0) {
    const dirent* e = ::readdir(proc);
    if (e == nullptr) break;
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != 0) continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    // The program itself, not mpirun or a shell that names it.
    const std::string cmdline = ProcFile(dir + "/cmdline");
    const std::string program = cmdline.substr(0, cmdline.find('\0'));
    if (fs::path(program).filename() != "quillmere-mpi") continue;
    char cwd[PATH_MAX];
    const ssize_t length = ::readlink((dir + "/cwd").c_str(), cwd, sizeof cwd);
    if (length <= 0 || fs::path(std::string(cwd, static_cast<size_t>(length))) != where) continue;
    const std::string environ = ProcFile(dir + "/environ");
    for (size_t at = 0; at < environ.size();) {
      size_t stop = environ.find('\0', at);
      if (stop == std::string::npos) stop = environ.size();
      if (environ.compare(at, stop - at, key) == 0) found = static_cast<pid_t>(pid);
      at = stop + 1;
    }
  }
  ::closedir(proc);
  return found;
}

bool HasPartFile(const TempFolder& t) {
  std::error_code error;
  for (fs::directory_iterator it(t.path(), error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    if (it->path().filename().string().ends_with(".part")) return true;
  }
  return false;
}

// A rank killed in the middle: the job ends with a failure, and every file
// is as it was or holds its whole result; a later run clears what the job
// left and gives the results. The kill lands while the ranks decide, or
// once the first result is being written; a job that ended before the kill
// could land is run again.
TEST_F(MpiAgree, RankKilledInTheMiddle) {
  std::string big, other;
  std::mt19937_64 rng(7);
  for (int i = 0; i < 3000000; ++i) {
    big += 'w';
    big += std::to_string(rng() % 1500000);
    big += '\n';
  }
  // b.txt shares half of a.txt and keeps entities of its own, so a run
  // after a complete one still has something to write.
  for (int i = 0; i < 1000; ++i) {
    other += 'b';
    other += std::to_string(i);
    other += '\n';
  }
  const Tree tree = {{"a.txt", big}, {"b.txt", big.substr(0, big.size() / 2) + other}};
  TempFolder reference;
  Populate(reference, tree);
  const Outcome want =
      RunIn(reference, QUILLMERE_CLI_BIN, {"--in-place", "--memory=64K", "a.txt", "b.txt"});
  ASSERT_EQ(want.code, 0);
  for (int victim : {1, 0}) {
    for (bool when_writing : {false, true}) {
      SCOPED_TRACE("killed rank " + std::to_string(victim) +
                   (when_writing ? " while writing" : " while deciding"));
      bool landed = false;
      for (int attempt = 0; attempt < 4 && !landed; ++attempt) {
        TempFolder t;
        Populate(t, tree);
        const pid_t child = ::fork();
        if (child == 0) {
          ::setpgid(0, 0);
          const std::string command = "cd " + Quote(t.path()) + " && exec " + Mpirun(3) +
                                      " --in-place --memory=64K a.txt b.txt > /dev/null 2>&1";
          ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
          ::_exit(127);
        }
        pid_t target = -1;
        std::vector<pid_t> ranks;  // the job's, when the victim was found
        int status = 0;
        bool ended = false;
        for (int tries = 0; tries < 20000 && !ended; ++tries) {
          if (::waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
          }
          if (target < 0) target = FindRank(victim, t.path());
          if (target > 0 && (!when_writing || HasPartFile(t))) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(when_writing ? 1 : 5));
        }
        if (!ended) {
          ASSERT_GT(target, 0) << "rank not found";
          for (int r = 0; r < 3; ++r) {
            const pid_t pid = FindRank(r, t.path());
            if (pid > 0) ranks.push_back(pid);
          }
          if (!when_writing) std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 100));
          ::kill(target, SIGKILL);
          // Open MPI's mpirun can hang in its own shutdown after a rank
          // died (a lock in PMIx's finalize, with every rank gone): past a
          // minute the job is ended as a scheduler would end it.
          bool reaped = false;
          for (int waited = 0; waited < 6000 && !reaped; ++waited) {
            reaped = ::waitpid(child, &status, WNOHANG) == child;
            if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          if (!reaped) {
            ::kill(-child, SIGKILL);
            ::waitpid(child, &status, 0);
          }
        }
        // mpirun may end before every rank it killed is gone: a rank held
        // in a write of its own dies when the write ends. What such a rank
        // still holds is the next run's to clear only once it is gone.
        for (int waited = 0; waited < 6000; ++waited) {
          bool any = false;
          for (pid_t pid : ranks) any = any || ::kill(pid, 0) == 0;
          if (!any) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        landed = !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Each input holds the old file whole or its whole result (a job
        // that ended well, its result); beside them only what the job kept
        // to itself, hidden. Catches a result put in place before every
        // rank's pieces were in it, and one written over the input.
        for (const auto& [name, bytes] : tree) {
          const std::string now = TempFolder::Read(t / name);
          if (landed) {
            EXPECT_TRUE(now == bytes || now == want.files.at(name))
                << name << " is neither the old file whole nor its whole result";
          } else {
            EXPECT_TRUE(now == want.files.at(name)) << name << " is not its result";
          }
        }
        for (const std::string& name : TempFolder::Names(t.path())) {
          EXPECT_TRUE(name == "a.txt" || name == "b.txt" || name[0] == '.') << "in sight: " << name;
        }
        if (!landed) continue;
        // The next run in the folder clears what the killed job left and
        // gives what a clean run gives: the results are those of the inputs
        // whether it finds them old or done.
        const Outcome again = RunIn(t, Mpirun(2), {"--in-place", "a.txt", "b.txt"});
        EXPECT_EQ(again.code, 0) << again.err;
        for (const auto& [name, bytes] : again.files) {
          EXPECT_NE(name[0], '.') << "left over: " << name;
        }
        EXPECT_EQ(again.files.size(), want.files.size());
        for (const auto& [name, bytes] : want.files) {
          EXPECT_TRUE(FileOf(again, name) == bytes) << name << " differs from a clean run's";
        }
      }
      EXPECT_TRUE(landed) << "every job ended before the kill";
    }
  }
}

// A text of about `size` bytes of entities made of words and `pieces`,
// joined by `separator` (by LF or CR LF when it is empty).
std::string WordText(size_t size, const std::string& separator,
                     const std::vector<std::string>& pieces, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string text;
  while (text.size() < size) {
    const int parts = 1 + static_cast<int>(rng() % 3);
    for (int p = 0; p < parts; ++p) {
      if (rng() % 4 == 0) {
        text += pieces[rng() % pieces.size()];
      } else {
        text += rng() % 7 == 0 ? 'W' : 'w';
        text += std::to_string(rng() % 200000);
        text += "-of-the-list";
      }
    }
    text += !separator.empty() ? separator : rng() % 2 ? "\n" : "\r\n";
  }
  return text;
}

// Inputs of several blocks for every rank (blocks of 1 MB), with --memory
// small enough that a round of the exchange holds a block's keys (rounds
// of a sixteenth of --memory, at least 64 KB): several rounds at two,
// three and four ranks, against quillmere-cli and the plain model. Catches
// keys of one round sent again in the next, a rank that stops taking part
// after its first round, and what an owner keeps from round to round
// (the order of units, their counts) lost between rounds.
TEST_F(MpiAgree, SeveralExchangeRoundsAgreeWithThePlainModel) {
  struct Config {
    int ranks;
    SeparatorMode mode;
    std::string custom;
    bool ignore_case, cut;
    Place place;
    std::vector<std::string> pieces;
  } configs[] = {
      {2, SeparatorMode::kLines, "", true, false, Place::kFolder, {"\xC3\x89", "\xC3\xA9", "a\rb"}},
      {3, SeparatorMode::kTabs, "", false, true, Place::kInPlace, {"\r\n", "\n", " ", ""}},
      {4, SeparatorMode::kCustom, "ab", false, false, Place::kStream, {"a", "b", "\n", ""}},
  };
  const size_t kMegabyte = size_t{1} << 20;
  for (const Config& c : configs) {
    SCOPED_TRACE(std::to_string(c.ranks) + " ranks");
    PlainOptions model;
    model.mode = c.mode;
    model.separator = c.mode == SeparatorMode::kTabs ? "\t" : c.custom;
    model.ignore_case = c.ignore_case;
    model.cut = c.cut;
    const Tree tree = {
        {"ref.txt", WordText(kMegabyte / 2, model.separator, c.pieces, 1)},
        {"f0.txt", WordText(5 * kMegabyte, model.separator, c.pieces, 2)},
        {"f1.txt", "\xEF\xBB\xBF" + WordText(3 * kMegabyte, model.separator, c.pieces, 3)},
        {"f2.txt", WordText(2 * kMegabyte, model.separator, c.pieces, 4)},
        {"out/.keep", ""},
    };
    std::vector<std::string> args = ModeArgs(c.mode, c.custom);
    args.push_back("--eol=crlf");  // the plain model writes CR LF
    if (c.ignore_case) args.push_back("--ignore-case");
    if (c.cut) args.push_back("--ignore-line-breaks");
    if (c.place == Place::kFolder) args.insert(args.end(), {"--output-dir=out", "--save-removed"});
    if (c.place == Place::kInPlace) args.insert(args.end(), {"--in-place", "--save-removed"});
    if (c.place == Place::kStream) args.push_back("--removed-file=removed.txt");
    args.insert(args.end(), {"--memory=1M", "--stats", "--counts=counts.txt", "--reference=ref.txt",
                             "f0.txt", "f1.txt", "f2.txt"});
    const Outcome got = ExpectSame(tree, args, c.ranks);
    ExpectAsPlainModel(got, tree, {"f0.txt", "f1.txt", "f2.txt"}, model, c.place, true,
                       {"ref.txt"});
  }
}

// A rank's threads: rounds of many thousand units, hashed and decided by
// the seen set's partitions on several threads while the next round is
// read on a worker, then written on; with one rank and with two, in memory
// and on disk past a budget, more threads than the machine's cores.
// Catches a unit decided out of input order between partitions, a round
// read ahead that is lost or sent twice, decisions or counts that follow
// the threads' timing, and a piece written at its place from the start
// that lands elsewhere.
TEST_F(MpiAgree, EveryThreadCountAgreesWithThePlainModel) {
  struct Config {
    int ranks;
    int threads;
    const char* memory;  // nullptr: no budget
    Place place;
  } configs[] = {
      {1, 3, nullptr, Place::kFolder},
      {2, 3, nullptr, Place::kInPlace},
      {1, 2, "2M", Place::kStream},
      {2, 4, "3M", Place::kFolder},
  };
  const size_t kMegabyte = size_t{1} << 20;
  PlainOptions model;
  model.separator = "";
  const std::vector<std::string> pieces = {"\xC3\x89", "b", "a\rb"};
  const Tree tree = {
      {"ref.txt", WordText(kMegabyte, "", pieces, 11)},
      {"f0.txt", WordText(6 * kMegabyte, "", pieces, 12)},
      {"f1.txt", "\xEF\xBB\xBF" + WordText(3 * kMegabyte, "", pieces, 13)},
      {"out/.keep", ""},
  };
  for (const Config& c : configs) {
    SCOPED_TRACE(std::to_string(c.ranks) + " ranks, " + std::to_string(c.threads) + " threads");
    std::vector<std::string> args = {"--eol=crlf", "--threads=" + std::to_string(c.threads)};
    if (c.memory != nullptr) args.push_back(std::string("--memory=") + c.memory);
    if (c.place == Place::kFolder) args.insert(args.end(), {"--output-dir=out", "--save-removed"});
    if (c.place == Place::kInPlace) args.insert(args.end(), {"--in-place", "--save-removed"});
    if (c.place == Place::kStream) args.push_back("--removed-file=removed.txt");
    args.insert(args.end(),
                {"--stats", "--counts=counts.txt", "--reference=ref.txt", "f0.txt", "f1.txt"});
    const Outcome got = ExpectSame(tree, args, c.ranks);
    ExpectAsPlainModel(got, tree, {"f0.txt", "f1.txt"}, model, c.place, true, {"ref.txt"});
  }
}

}  // namespace
}  // namespace quillmere
