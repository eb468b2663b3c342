// SPDX-License-Identifier: GPL-3.0-or-later
// --reference-list with several paths, in several lists, beside --reference:
// every path of every list is a reference, in the order given.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// Catches a list read only to its first path, a last path without a line
// end left out, an empty line or a CR taken for part of a name, and a
// second list that replaces the first.
TEST(CliReferenceList, EveryPathOfEveryListIsAReference) {
  TempFolder t;
  fs::create_directory(t / "refs");
  const std::vector<std::string> refs = {
      t.Write("refs/one.txt", "b\n"), t.Write("refs/two words.txt", "c\n"),
      t.Write("refs/three.txt", "d\n"), t.Write("refs/four.txt", "e\n"),
      t.Write("five.txt", "f\n")};
  // CR LF, LF, an empty line, and a last path without a line end.
  const std::string first = t.Write("first.lst", refs[0] + "\r\n" + refs[1] + "\n\n" + refs[2]);
  const std::string second = t.Write("second.lst", refs[3] + "\n");
  const std::string a = t.Write("a.txt", "a\nb\nc\nd\ne\nf\ng\na\n");
  CliRun r = RunCliIn({"--eol=lf", "--reference-list=" + first, "--reference=" + refs[4],
                       "--reference-list=" + second, "--stats", a});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, "a\ng\n");
  EXPECT_NE(r.err.find("kept: 2, removed: 6, removed by references: 5, "), std::string::npos)
      << r.err;
  EXPECT_EQ(TempFolder::Read(refs[0]), "b\n");
  EXPECT_EQ(TempFolder::Read(refs[2]), "d\n");
}

// A path that cannot be read, wherever it stands in a list, stops the run
// before anything is written and is named as written in the list. Catches
// the same faults as above, and a list whose later paths are never opened.
TEST(CliReferenceList, AMissingPathAnywhereInAListStopsTheRun) {
  TempFolder t;
  const std::string good = t.Write("good.txt", "b\n");
  const std::string gone = t / "gone.txt";
  const std::string a = t.Write("a.txt", "a\nb\na\n");
  struct Case {
    const char* name;
    std::vector<std::string> lists;  // each list's text
  } cases[] = {
      {"second of two", {good + "\n" + gone + "\n"}},
      {"last, without a line end", {good + "\r\n" + good + "\r\n" + gone}},
      {"after an empty line", {good + "\n\n" + gone + "\n"}},
      {"in a second list", {good + "\n" + good + "\n", good + "\n" + gone + "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--in-place"};
    for (size_t i = 0; i < c.lists.size(); ++i) {
      args.push_back("--reference-list=" +
                     t.Write("list" + std::to_string(i) + ".lst", c.lists[i]));
    }
    args.push_back(a);
    CliRun r = RunCliIn(args);
    EXPECT_EQ(r.code, kExitNothingRan);
    const std::string named = "quillmere-cli: " + gone + ": ";
    EXPECT_EQ(r.err.substr(0, named.size()), named) << r.err;
    EXPECT_EQ(TempFolder::Read(a), "a\nb\na\n");
  }
}

}  // namespace
}  // namespace quillmere
