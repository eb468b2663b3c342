// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/folder_intake.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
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

// Rewrites each path that starts with the tree's root as "~/" plus the rest, and leaves any other
// path as given. The root ends in a separator, so a root of "/tmp/t/" turns "/tmp/t/sub/z.txt"
// into "~/sub/z.txt", and expectations do not depend on where the temporary tree lies.
std::vector<std::string> Relative(const TempTree& tree, const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    out.push_back(p.starts_with(tree.root()) ? "~/" + p.substr(tree.root().size()) : p);
  }
  return out;
}

// A tree that exercises every test a file must pass.
void MakeMixedTree(const TempTree& tree) {
  tree.File("b.txt");
  tree.File("A.TXT");
  tree.File("notes");
  // Starts with a tilde, so it fails the file-name test although its extension matches.
  tree.File("~$b.txt");
  // Hidden by its leading dot, so it is left out although it ends in ".txt".
  tree.File(".secret.txt");
  tree.File("c.log");
  // A folder whose name matches "*.txt"; only files may be added, so it must not show up.
  tree.Folder("dir.txt");
  // A named pipe is not a regular file, so it is left out despite its name.
  tree.Fifo("pipe.txt");
  tree.File("sub/z.txt");
  tree.File("sub/deeper/y.txt");
  tree.File("sub2/x.txt");
  // Lies inside a dot folder, which the folder scan never enters, so this file is never reached.
  tree.File(".git/config.txt");
}

// Files come folder by folder in scan order: the chosen folder's own files first, then those of
// sub and sub2, then sub/deeper. Within a folder "A.TXT" precedes "b.txt" in byte order, and "txt"
// matches it whatever its case. Every other entry of the mixed tree fails one test or another.
TEST(AddAllFilesInFolder, AppendsQualifyingFilesFolderByFolder) {
  TempTree tree;
  MakeMixedTree(tree);
  // The root without its trailing separator, to show that the folder is accepted either way.
  const std::string folder = tree.root().substr(0, tree.root().size() - 1);
  IntakeResult result = AddAllFilesInFolder(folder, "txt");
  EXPECT_FALSE(result.stopped);
  EXPECT_THAT(Relative(tree, result.paths), ElementsAre("~/A.TXT", "~/b.txt", "~/sub/z.txt",
                                                        "~/sub2/x.txt", "~/sub/deeper/y.txt"));
}

// Only the chosen folder's own files are compared. "*" becomes "*.*", which also takes names with
// no dot ("notes"); "TXT" and "t?t" match both text files whatever their case; "doc" matches
// nothing and gives an empty list.
TEST(AddAllFilesInFolder, ExtensionTable) {
  TempTree tree;
  MakeMixedTree(tree);
  struct Case {
    const char* extension;
    std::vector<std::string> top_level;  // files of the chosen folder itself
  };
  const Case cases[] = {
      {"*", {"~/A.TXT", "~/b.txt", "~/c.log", "~/notes"}},
      {"TXT", {"~/A.TXT", "~/b.txt"}},
      {"log", {"~/c.log"}},
      {"t?t", {"~/A.TXT", "~/b.txt"}},
      {"doc", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> top;
    for (const std::string& p :
         Relative(tree, AddAllFilesInFolder(tree.root(), c.extension).paths)) {
      // After the leading "~/", a further separator marks a file of a subfolder; searching from
      // index 2 skips the one in the prefix.
      if (p.find('/', 2) == std::string::npos) top.push_back(p);
    }
    EXPECT_EQ(top, c.top_level) << "extension \"" << c.extension << "\"";
  }
}

// The root already ends in a separator, and the path of sub/a.txt must come out with single
// separators, equal to the tree's own path for it.
TEST(AddAllFilesInFolder, FolderEndingInSeparatorGivesSingleSeparators) {
  TempTree tree;
  tree.File("sub/a.txt");
  EXPECT_THAT(AddAllFilesInFolder(tree.root(), "*").paths, ElementsAre(tree.Path("sub/a.txt")));
}

// The failing env records each folder it is asked to list; an empty record shows that empty folder
// text returns before the file system is touched.
TEST(AddAllFilesInFolder, EmptyFolderTextAddsNothing) {
  FailingListEnv env;
  EXPECT_THAT(AddAllFilesInFolder("", "*", nullptr, &env).paths, IsEmpty());
  EXPECT_THAT(env.listed(), IsEmpty());
}

// The file system's root, made up so that no test walks the real one.
class FakeRootEnv : public EnvWrapper {
 public:
  // Everything but the two overrides passes through to the default env.
  FakeRootEnv() : EnvWrapper(Env::Default()) {}
  // Answers for the made-up root and its one subfolder. "/sub/" and "/sub" both answer, so the
  // test holds whether or not a separator is appended before listing; any other path is reported
  // missing.
  Status GetChildren(const std::string& path, std::vector<DirEntry>* result) override {
    // Cleared first, so that the not-found path leaves no entries behind.
    result->clear();
    if (path == "/") {
      *result = {{"sub", FileKind::kFolder, false, 1, 2}, {"a.txt", FileKind::kRegular}};
    } else if (path == "/sub/" || path == "/sub") {
      *result = {{"b.txt", FileKind::kRegular}};
    } else {
      return Status::Error(Status::Code::kNotFound, "Path not found", path);
    }
    return Status::Ok();
  }
  // Only the root is a folder and only the two listed files are regular; every other path counts
  // as missing.
  FileKind GetFileKind(const std::string& path) override {
    if (path == "/") return FileKind::kFolder;
    return path == "/a.txt" || path == "/sub/b.txt" ? FileKind::kRegular : FileKind::kMissing;
  }
};

// Joining a name to "/" must not double the separator: "/a.txt", not "//a.txt". Dropping "/"
// expands it the same way as choosing it.
TEST(AddAllFilesInFolder, RootFolderGivesRootPlusNameWithOneSeparator) {
  FakeRootEnv env;
  EXPECT_THAT(AddAllFilesInFolder("/", "txt", nullptr, &env).paths,
              ElementsAre("/a.txt", "/sub/b.txt"));
  EXPECT_THAT(DroppedPathsToAppend({"/"}, nullptr, &env).paths,
              ElementsAre("/a.txt", "/sub/b.txt"));
}

TEST(AddAllFilesInFolder, FolderWhoseFilesCannotBeListedIsReportedAndOthersCollected) {
  TempTree tree;
  tree.File("a/1.txt");
  tree.File("b/2.txt");
  // Lists fine while the tree is expanded, then fails: the second listing of
  // "a" is the one that gathers its files.
  class FlakyEnv : public FailingListEnv {
   public:
    std::string flaky;
    // Counts listings of the flaky folder only, since the && stops before the increment for any
    // other path.
    int calls = 0;
    Status GetChildren(const std::string& path, std::vector<DirEntry>* result) override {
      // The first listing of "a", made by the scan, passes; the second, which gathers its files,
      // fails with an I/O error.
      if (path == flaky && ++calls == 2) {
        result->clear();
        return Status::Error(Status::Code::kIoError, "Device I/O error", path);
      }
      return FailingListEnv::GetChildren(path, result);
    }
  } env;
  // Set with the trailing separator, matching how the scan holds folders.
  env.flaky = tree.Path("a/");
  RecordingObserver observer;
  IntakeResult result = AddAllFilesInFolder(tree.root(), "*", &observer, &env);
  // The failed folder's file is lost while "b" is still collected. Exactly one error comes back,
  // tagged with the add-all location, the list-files step and the env's description.
  EXPECT_THAT(Relative(tree, result.paths), ElementsAre("~/b/2.txt"));
  ASSERT_EQ(observer.errors.size(), 1u);
  EXPECT_EQ(observer.errors[0].location, kAddAllLocation);
  EXPECT_EQ(observer.errors[0].step, kAddAllStepListFiles);
  EXPECT_EQ(observer.errors[0].description, "Device I/O error");
}

// Permission denied on "a" makes the scan drop it silently, so it costs nothing but its file. The
// I/O error on "c" is reported by the scan, which keeps the folder in its list.
TEST(AddAllFilesInFolder, ScanFailuresComeFromTheFolderScanAndTheRestIsCollected) {
  TempTree tree;
  tree.File("a/1.txt");
  tree.File("b/2.txt");
  tree.File("c/3.txt");
  FailingListEnv env;
  env.FailFolder(tree.Path("a"),
                 Status::Error(Status::Code::kPermissionDenied, "Permission denied"));
  env.FailFolder(tree.Path("c"), Status::Error(Status::Code::kIoError, "Device I/O error"));
  RecordingObserver observer;
  IntakeResult result = AddAllFilesInFolder(tree.root(), "txt", &observer, &env);
  EXPECT_THAT(Relative(tree, result.paths), ElementsAre("~/b/2.txt"));
  // "c" stays in the folder list after the scan's report, so gathering its
  // files fails again and is reported by the handler too.
  ASSERT_EQ(observer.errors.size(), 2u);
  EXPECT_EQ(observer.errors[0].location, kFolderScanLocation);
  EXPECT_EQ(observer.errors[1].location, kAddAllLocation);
}

// The stop comes at the file stage's third report, with two folders done. By then the root, which
// holds no files, and "a" are done, so only a/1.txt is kept and stopped is set.
TEST(AddAllFilesInFolder, ProgressCoversBothStagesAndStopKeepsWhatWasFound) {
  TempTree tree;
  tree.File("a/1.txt");
  tree.File("b/2.txt");
  tree.File("c/3.txt");
  RecordingObserver observer;
  observer.stop_at = [](const ScanProgress& p) {
    return p.stage == ScanStage::kFiles && p.folders_done == 2;
  };
  IntakeResult result = AddAllFilesInFolder(tree.root(), "*", &observer);
  EXPECT_TRUE(result.stopped);
  EXPECT_THAT(Relative(tree, result.paths), ElementsAre("~/a/1.txt"));
  const auto& last = observer.progress().back();
  EXPECT_EQ(last.stage, ScanStage::kFiles);
  // Four folders in all: the root plus a, b and c.
  EXPECT_EQ(last.folders_total, 4u);
  EXPECT_EQ(last.files_found, 1u);
}

// The caller's order of names rules folders and files alike, in every way
// of filling the list; names it holds equal come in byte order.
TEST(FolderIntake, CallersOrderForFoldersAndFilesTiesInByteOrder) {
  // With the case-blind order, "A.txt" and "a.txt" tie and fall back to byte order, and the
  // folders compare as "d1" < "d10" < "d2". The root's files still come before any folder's.
  TempTree tree;
  for (const char* name :
       {"b.txt", "a.txt", "C.txt", "A.txt", "d2/x.txt", "d10/y.txt", "D1/z.txt"}) {
    tree.File(name);
  }
  // Compares lowercased copies; the cast to unsigned char keeps std::tolower defined for bytes
  // above 127.
  const NameOrder ignoring_case = [](std::string_view a, std::string_view b) {
    auto lower = [](std::string_view s) {
      std::string out(s);
      for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return out;
    };
    return lower(a) < lower(b);
  };
  const std::vector<std::string> expected = {"~/A.txt",    "~/a.txt",     "~/b.txt",   "~/C.txt",
                                             "~/D1/z.txt", "~/d10/y.txt", "~/d2/x.txt"};
  EXPECT_THAT(
      Relative(
          tree,
          AddAllFilesInFolder(tree.root(), "txt", nullptr, Env::Default(), ignoring_case).paths),
      ::testing::ElementsAreArray(expected));
  EXPECT_THAT(
      Relative(tree,
               DroppedPathsToAppend({tree.root()}, nullptr, Env::Default(), ignoring_case).paths),
      ::testing::ElementsAreArray(expected));
  // Without one, byte order.
  EXPECT_THAT(Relative(tree, AddAllFilesInFolder(tree.root(), "txt").paths),
              ElementsAre("~/A.txt", "~/C.txt", "~/a.txt", "~/b.txt", "~/D1/z.txt", "~/d10/y.txt",
                          "~/d2/x.txt"));
}

// Each dropped path is handled in turn. A file is appended as given. A folder is expanded in place
// with every file that passes the name test, so "~tmp" and ".hidden" fail. A path that is neither,
// like the missing gone.txt or a relative one, is appended unchanged. Dropping "one/inner" again
// brings b.log a second time, as nothing removes duplicates.
TEST(DroppedPathsToAppend, FilesAreAppendedAsDroppedFoldersAreExpanded) {
  TempTree tree;
  tree.File("one/a.txt");
  tree.File("one/noext");
  tree.File("one/~tmp");
  tree.File("one/.hidden");
  tree.File("one/inner/b.log");
  tree.File("two/c.txt");
  tree.File("loose.txt");
  const std::vector<std::string> dropped = {tree.Path("loose.txt"), tree.Path("one"),
                                            tree.Path("gone.txt"),  tree.Path("two/"),
                                            tree.Path("one/inner"), "relative//odd.txt"};
  IntakeResult result = DroppedPathsToAppend(dropped);
  EXPECT_FALSE(result.stopped);
  EXPECT_THAT(Relative(tree, result.paths),
              ElementsAre("~/loose.txt", "~/one/a.txt", "~/one/noext", "~/one/inner/b.log",
                          "~/gone.txt", "~/two/c.txt", "~/one/inner/b.log", "relative//odd.txt"));
}

// A link to a folder is expanded under the link's own path, not the target's.
TEST(DroppedPathsToAppend, LinkToFolderIsExpandedAndStopEndsTheDrop) {
  TempTree tree;
  tree.File("real/a.txt");
  tree.Link(tree.Path("real"), "alias");
  EXPECT_THAT(Relative(tree, DroppedPathsToAppend({tree.Path("alias")}).paths),
              ElementsAre("~/alias/a.txt"));

  RecordingObserver stopper;
  // Stops at the very first progress report. By then x.txt, taken as a file, is already appended;
  // the scan of "real" stops at once, and "y" is never reached.
  stopper.stop_at = [](const ScanProgress&) { return true; };
  IntakeResult result =
      DroppedPathsToAppend({tree.Path("x.txt"), tree.Path("real"), "y"}, &stopper);
  EXPECT_TRUE(result.stopped);
  EXPECT_THAT(Relative(tree, result.paths), ElementsAre("~/x.txt"));
}

}  // namespace
}  // namespace quillmere
