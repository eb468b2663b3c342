// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/folder_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "tests/filelist/scan_test_support.h"
#include "tests/support/failing_list_env.h"
#include "tests/support/temp_tree.h"

namespace quillmere {
namespace {

using ::testing::ElementsAre;
using testing::FailingListEnv;
using ::testing::IsEmpty;
using testing::RecordingObserver;
using testing::TempTree;

// Runs a recursive scan from `start` alone and returns the folder list, failing the test unless
// the scan completes.
std::vector<std::string> Scan(const std::string& start, ScanObserver* observer = nullptr,
                              Env* env = Env::Default()) {
  std::vector<std::string> folders{start};
  EXPECT_EQ(GetSubDirectories2016(&folders, true, observer, env), ScanOutcome::kCompleted);
  return folders;
}

// The tree's folders relative to its root, so failures read short.
std::vector<std::string> Relative(const TempTree& tree, const std::vector<std::string>& folders) {
  std::vector<std::string> out;
  for (const std::string& f : folders) {
    out.push_back(f.starts_with(tree.root()) ? "~/" + f.substr(tree.root().size()) : f);
  }
  return out;
}

// The scan goes breadth first: the start, then all first-level folders sorted in byte order ("C"
// before "a"), then each parent's subfolders in the order of their parents. Every folder ends in a
// separator, and files never appear.
TEST(GetSubDirectories2016, ListsLevelByLevelEachParentsFoldersByName) {
  TempTree tree;
  tree.Folder("b/b2");
  tree.Folder("b/b1/deep");
  tree.Folder("a/a1");
  tree.Folder("C");
  tree.File("a/file.txt");
  EXPECT_THAT(
      Relative(tree, Scan(tree.root())),
      ElementsAre("~/", "~/C/", "~/a/", "~/b/", "~/a/a1/", "~/b/b1/", "~/b/b2/", "~/b/b1/deep/"));
}

// With no subfolders, the start stays exactly as given and is the only entry.
TEST(GetSubDirectories2016, FolderWithoutSubfoldersLeavesListAsGiven) {
  TempTree tree;
  tree.File("only.txt");
  EXPECT_THAT(Scan(tree.root()), ElementsAre(tree.root()));
}

// Without recursion, only the start's own subfolders are added; a1 is never listed.
TEST(GetSubDirectories2016, WithoutRecurseAddsOneLevel) {
  TempTree tree;
  tree.Folder("a/a1");
  std::vector<std::string> folders{tree.root()};
  EXPECT_EQ(GetSubDirectories2016(&folders, false), ScanOutcome::kCompleted);
  EXPECT_THAT(Relative(tree, folders), ElementsAre("~/", "~/a/"));
}

// .git, .cache and .x.y are all skipped with whatever lies below them, while src/lib is kept.
TEST(GetSubDirectories2016, DotFoldersAndTheirSubtreesAreLeftOut) {
  TempTree tree;
  tree.Folder(".git/objects");
  tree.Folder("src/.cache/inner");
  tree.Folder("src/.x.y");
  tree.Folder("src/lib");
  EXPECT_THAT(Relative(tree, Scan(tree.root())), ElementsAre("~/", "~/src/", "~/src/lib/"));
}

// The dot rule applies to the subfolders found, not to the starting folder itself.
TEST(GetSubDirectories2016, StartingFolderIsScannedWhateverItsName) {
  TempTree tree;
  tree.Folder(".config/app");
  EXPECT_THAT(Relative(tree, Scan(tree.Path(".config/"))),
              ElementsAre("~/.config/", "~/.config/app/"));
}

// Links to folders are entered under their link paths, but a folder already in the list is not
// entered again. "up" leads to the tree's root, whose "a" is the start and is skipped. "outside"
// is listed through "up", so "z_out" adds nothing. "again" loops back to the start, and the
// dangling link is no folder. None of this counts as an error.
TEST(GetSubDirectories2016, LinksAreFollowedButNoFolderIsEnteredTwice) {
  TempTree tree;
  tree.Folder("a/a1");
  tree.Folder("outside/o1");
  tree.Link("..", "a/up");                   // leads out of the start, to the tree's root
  tree.Link("..", "a/a1/again");             // back to the start: a loop
  tree.Link(tree.Path("outside"), "z_out");  // a second way to "outside"
  tree.Link("missing", "dangling");
  RecordingObserver observer;
  EXPECT_THAT(Relative(tree, Scan(tree.Path("a/"), &observer)),
              ElementsAre("~/a/", "~/a/a1/", "~/a/up/", "~/a/up/outside/", "~/a/up/outside/o1/"));
  EXPECT_THAT(observer.errors, IsEmpty());
}

// The link leads back to the start, which is already listed, so it adds nothing.
TEST(GetSubDirectories2016, LinkToTheStartingFolderIsNotEnteredAgain) {
  TempTree tree;
  tree.Folder("start/sub");
  tree.Link("..", "start/sub/back");
  EXPECT_THAT(Relative(tree, Scan(tree.Path("start/"))), ElementsAre("~/start/", "~/start/sub/"));
}

// Permission denied and not found both drop the folder and its subtree from the list without any
// report; "c" still comes through.
TEST(GetSubDirectories2016, UnlistableFoldersAreRemovedSilently) {
  TempTree tree;
  tree.Folder("a/a1");
  tree.Folder("b/b1");
  tree.Folder("c");
  FailingListEnv env;
  env.FailFolder(tree.Path("a"), Status::Error(Status::Code::kPermissionDenied, "Permission denied",
                                               tree.Path("a")));
  env.FailFolder(tree.Path("b"), Status::Error(Status::Code::kNotFound, "Path not found"));
  RecordingObserver observer;
  EXPECT_THAT(Relative(tree, Scan(tree.root(), &observer, &env)), ElementsAre("~/", "~/c/"));
  EXPECT_THAT(observer.errors, IsEmpty());
}

// When the start itself cannot be listed it is dropped too, leaving nothing, yet the scan still
// counts as completed.
TEST(GetSubDirectories2016, UnlistableStartingFolderLeavesAnEmptyList) {
  TempTree tree;
  FailingListEnv env;
  env.FailFolder(tree.root(), Status::Error(Status::Code::kPermissionDenied, "Permission denied"));
  EXPECT_THAT(Scan(tree.root(), nullptr, &env), IsEmpty());
}

// Any other listing failure keeps the folder in the list but adds none of its subfolders. It is
// reported once, with the scan location, the list-subfolders step and the failing path; "b" and b1
// are unaffected.
TEST(GetSubDirectories2016, OtherListingFailuresAreReportedAndTheFolderStays) {
  TempTree tree;
  tree.Folder("a/a1");
  tree.Folder("b/b1");
  FailingListEnv env;
  env.FailFolder(tree.Path("a"),
                 Status::Error(Status::Code::kIoError, "Device I/O error", tree.Path("a/")));
  RecordingObserver observer;
  EXPECT_THAT(Relative(tree, Scan(tree.root(), &observer, &env)),
              ElementsAre("~/", "~/a/", "~/b/", "~/b/b1/"));
  ASSERT_EQ(observer.errors.size(), 1u);
  EXPECT_EQ(observer.errors[0].description, "Device I/O error");
  EXPECT_EQ(observer.errors[0].location, kFolderScanLocation);
  EXPECT_EQ(observer.errors[0].step, kScanStepListSubfolders);
  EXPECT_EQ(observer.errors[0].status.path(), tree.Path("a/"));
}

// Folders named with a tab, a delete, a C1 control or a byte that no UTF-8 text holds are skipped
// with their subtrees, as HasOddCharacters judges them below. A question mark and a two-byte
// accented letter are ordinary.
TEST(GetSubDirectories2016, FoldersWithOddNamesAreLeftOutWithTheirSubtrees) {
  TempTree tree;
  const std::vector<std::string> odd = {"tab\there", "del\x7f", "c1\xc2\x85", "bad\xff"};
  for (const std::string& name : odd) tree.Folder(name + "/inner");
  tree.Folder("what?/inner");
  tree.Folder("caf\xc3\xa9");
  EXPECT_THAT(Relative(tree, Scan(tree.root())),
              ElementsAre("~/", "~/caf\xc3\xa9/", "~/what?/", "~/what?/inner/"));
}

TEST(GetSubDirectories2016, LongFolderPathsStayButAreNotDescendedInto) {
  TempTree tree;
  const size_t base = tree.root().size();
  // Leaves room for a name of about twenty characters under the limit.
  ASSERT_LT(base + 20, kMaxPathLength);
  // Each folder's path (with its "/") is exactly `length` characters long.
  for (size_t length : {kMaxPathLength - 1, kMaxPathLength}) {
    SCOPED_TRACE(length);
    // The name takes all of the length but the root and the trailing separator.
    const std::string name = std::string(length - base - 1, 'n');
    tree.Folder(name + "/child");
    std::vector<std::string> folders = Scan(tree.root());
    ASSERT_GE(folders.size(), 2u);
    EXPECT_EQ(folders[1].size(), length);
    // Three folders means the child was added below the long one.
    const bool child_listed = folders.size() == 3;
    // At one under the limit the folder is descended into; at the limit it stays in the list, but
    // its child is not added.
    EXPECT_EQ(child_listed, length < kMaxPathLength);
    // Removed so that the next length starts from a tree with only the root.
    std::filesystem::remove_all(tree.Path(name));
  }
}

TEST(GetSubDirectories2016, LengthCountsCharactersNotBytes) {
  TempTree tree;
  const size_t base = tree.root().size();
  // Two-byte characters: 259 characters in all, far more bytes.
  std::string name;
  // Fills the bytes left under the limit with two-byte characters, plus one "e" when that count is
  // odd.
  for (size_t i = 0; i < (kMaxPathLength - 1 - base - 1) / 2; ++i) name += "\xc3\xa9";
  if ((kMaxPathLength - 1 - base - 1) % 2 != 0) name += "e";
  tree.Folder(name + "/child");
  // The child below the long-named folder is still listed: three folders.
  EXPECT_EQ(Scan(tree.root()).size(), 3u);
}

TEST(GetSubDirectories2016, SubfolderNamesOfTheLimitOrLongerAreIgnored) {
  TempTree tree;
  FailingListEnv env;
  // Linux names stop at 255 bytes, so longer ones can only come from the
  // file-system layer.
  const std::string shorter(kMaxPathLength - 1, 's');
  // A name of exactly the limit is ignored as well as longer ones; only the shorter one is added,
  // with a separator appended.
  const std::string limit(kMaxPathLength, 'l');
  env.AddEntry(tree.root(), DirEntry{shorter, FileKind::kFolder});
  env.AddEntry(tree.root(), DirEntry{limit, FileKind::kFolder});
  // The shorter folder holds just a file, so nothing is added below it.
  env.AddEntry(tree.root() + shorter, DirEntry{"stub", FileKind::kRegular});
  std::vector<std::string> folders = Scan(tree.root(), nullptr, &env);
  EXPECT_THAT(folders, ElementsAre(tree.root(), tree.root() + shorter + "/"));
}

// Every folder of the scan is reported once, in list order, with folders_done equal to the number
// of folders reported before it.
TEST(GetSubDirectories2016, ObserverSeesEveryListedFolderAndCanStop) {
  TempTree tree;
  tree.Folder("a/a1");
  tree.Folder("b");
  RecordingObserver observer;
  Scan(tree.root(), &observer);
  std::vector<std::string> seen;
  for (const auto& p : observer.progress()) {
    EXPECT_EQ(p.stage, ScanStage::kFolders);
    EXPECT_EQ(p.folders_done, seen.size());
    seen.push_back(p.folder);
  }
  EXPECT_THAT(Relative(tree, seen), ElementsAre("~/", "~/a/", "~/b/", "~/a/a1/"));

  RecordingObserver stopper;
  // Asks to stop at the third report.
  stopper.stop_at = [](const ScanProgress& p) { return p.folders_done == 2; };
  std::vector<std::string> folders{tree.root()};
  EXPECT_EQ(GetSubDirectories2016(&folders, true, &stopper), ScanOutcome::kStopped);
  // A stopped scan gives back the list with only the start, dropping what it had found, and no
  // report follows the one that stopped it.
  EXPECT_THAT(folders, ElementsAre(tree.root()));
  EXPECT_EQ(stopper.progress().size(), 3u);
}

// Listing takes regular files and links to regular files, hidden and tilde names included, in byte
// order: the dot comes before capitals and the tilde comes last. Folders, a link to a folder, a
// dangling link and a pipe are left out. "*.*" also takes "noext", and each call replaces what
// `names` held.
TEST(ListFolderFiles, NamesByNameIncludingHiddenButNeverFolders) {
  TempTree tree;
  tree.File("b.txt");
  tree.File("A.TXT");
  tree.File(".hidden");
  tree.File("~lock");
  tree.File("noext");
  tree.Folder("folder.txt");
  tree.Link("b.txt", "link.txt");
  tree.Link("folder.txt", "folderlink.txt");
  tree.Link("missing", "dangling.txt");
  tree.Fifo("pipe.txt");
  std::vector<std::string> names;
  ASSERT_TRUE(ListFolderFiles(tree.root(), "*.*", &names).ok());
  EXPECT_THAT(names, ElementsAre(".hidden", "A.TXT", "b.txt", "link.txt", "noext", "~lock"));
  ASSERT_TRUE(ListFolderFiles(tree.Path(""), "*.txt", &names).ok());
  EXPECT_THAT(names, ElementsAre("A.TXT", "b.txt", "link.txt"));
}

// Works without a trailing separator, and clears the earlier content even when nothing matches.
TEST(ListFolderFiles, FolderWithoutTrailingSeparatorAndNoMatch) {
  TempTree tree;
  tree.File("a.log");
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(ListFolderFiles(tree.root().substr(0, tree.root().size() - 1), "*.txt", &names).ok());
  EXPECT_THAT(names, IsEmpty());
}

// Unlike in folder names, a control character is allowed here; only the byte that no UTF-8 text
// holds keeps its file out.
TEST(ListFolderFiles, NamesTheNarrowEncodingCannotHoldFailTheFileTest) {
  TempTree tree;
  tree.File("ok\xc3\xa9.txt");
  tree.File("bad\xff.txt");
  tree.File("ctl\x01.txt");
  std::vector<std::string> names;
  ASSERT_TRUE(ListFolderFiles(tree.root(), "*", &names).ok());
  EXPECT_THAT(names, ElementsAre("ctl\x01.txt", "ok\xc3\xa9.txt"));
}

// The missing folder's status comes back, and the list is emptied.
TEST(ListFolderFiles, MissingFolderGivesItsStatus) {
  TempTree tree;
  std::vector<std::string> names{"stale"};
  Status status = ListFolderFiles(tree.Path("gone/"), "*.*", &names);
  EXPECT_EQ(status.code(), Status::Code::kNotFound);
  EXPECT_THAT(names, IsEmpty());
}

// Control characters, the delete, the C1 range and ill-formed UTF-8 count as odd. Ill-formed here
// means lone or missing continuation bytes, overlong forms, surrogates and values past the last
// code point. The empty name, punctuation and valid multi-byte letters do not count as odd.
TEST(HasOddCharacters, Table) {
  struct Case {
    const char* label;
    std::string name;
    bool odd;
  };
  const Case cases[] = {
      {"plain", "Report 2019", false},       {"question mark is ordinary", "what?", false},
      {"accented", "caf\xc3\xa9", false},    {"cjk", "\xe6\x96\x87\xe4\xbb\xb6", false},
      {"emoji", "\xf0\x9f\x98\x80", false},  {"empty", "", false},
      {"nul", std::string("a\0b", 3), true}, {"tab", "a\tb", true},
      {"unit separator", "a\x1f", true},     {"delete", "a\x7f", true},
      {"c1 first", "a\xc2\x80", true},       {"c1 last", "a\xc2\x9f", true},
      {"after c1", "a\xc2\xa0", false},      {"lone continuation", "a\x80", true},
      {"truncated", "a\xc3", true},          {"overlong slash", "\xc0\xaf", true},
      {"surrogate", "\xed\xa0\x80", true},   {"beyond unicode", "\xf4\x90\x80\x80", true},
  };
  for (const Case& c : cases) EXPECT_EQ(HasOddCharacters(c.name), c.odd) << c.label;
}

}  // namespace
}  // namespace quillmere
