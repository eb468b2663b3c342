// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/files/path_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/fault_env.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

struct PieceCase {
  const char* name;
  char sep;
  std::string path;
  std::string file_name;
  std::string folder;
};

// Separators are only the `sep` given, so the other platform's separator is an ordinary name
// character. Dots play no part, in the folder or in the name. With no separator, the whole path is
// the name and the folder is empty. A trailing separator gives an empty name, with the whole path
// as the folder (for example "out/" gives "" and "out/").
TEST(PathPieces, Table) {
  const std::vector<PieceCase> cases = {
      {"win empty", '\\', "", "", ""},
      {"win bare name", '\\', "file.txt", "file.txt", ""},
      {"win no dot", '\\', "file", "file", ""},
      {"win full path", '\\', "C:\\a\\b.txt", "b.txt", "C:\\a\\"},
      {"win dot in folder", '\\', "C:\\a.b\\c", "c", "C:\\a.b\\"},
      {"win my.dir", '\\', "C:\\my.dir\\file", "file", "C:\\my.dir\\"},
      {"win no dot in path", '\\', "C:\\a\\b", "b", "C:\\a\\"},
      {"win trailing separator", '\\', "C:\\a\\", "", "C:\\a\\"},
      {"win leading dot", '\\', ".txt", ".txt", ""},
      {"win network", '\\', "\\\\srv\\s\\f.txt", "f.txt", "\\\\srv\\s\\"},
      {"win slash is a name char", '\\', "a/b.txt", "a/b.txt", ""},
      {"linux empty", '/', "", "", ""},
      {"linux full path", '/', "/home/u/b.txt", "b.txt", "/home/u/"},
      {"linux dot in folder", '/', "/home/my.dir/file", "file", "/home/my.dir/"},
      {"linux root", '/', "/", "", "/"},
      {"linux trailing separator", '/', "out/", "", "out/"},
      {"linux hidden file", '/', "/h/.bashrc", ".bashrc", "/h/"},
      {"linux double extension", '/', "a.tar.gz", "a.tar.gz", ""},
      {"linux backslash is a name char", '/', "a\\b.txt", "a\\b.txt", ""},
  };
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both pieces are checked on every row, so a split that is off by one at the last separator
    // shows up as a wrong name and a wrong folder together.
    EXPECT_EQ(GetFileName(c.path, c.sep), c.file_name);
    EXPECT_EQ(GetFolderPath(c.path, c.sep), c.folder);
  }
}

struct NormalizeCase {
  const char* name;
  char sep;
  std::string in;
  std::string out;
};

TEST(NormalizePath, Table) {
  const std::vector<NormalizeCase> cases = {
      {"win empty", '\\', "", ""},
      {"win pairs halved", '\\', "C:\\\\out\\\\\\\\f.txt", "C:\\out\\\\f.txt"},
      {"win run of three gives two", '\\', "a\\\\\\b", "a\\\\b"},
      {"win four leading become two", '\\', "\\\\\\\\srv\\\\s", "\\\\srv\\s"},
      {"win one leading gains one", '\\', "\\x", "\\\\x"},
      {"win network kept", '\\', "\\\\srv\\s", "\\\\srv\\s"},
      {"win only separators", '\\', "\\\\\\\\\\", "\\\\"},
      {"win single separator", '\\', "\\", "\\\\"},
      {"win trailing pair", '\\', "C:\\out\\\\", "C:\\out\\"},
      {"win plain path unchanged", '\\', "C:\\a\\b.txt", "C:\\a\\b.txt"},
      {"win slashes untouched", '\\', "a//b", "a//b"},
      {"linux empty", '/', "", ""},
      {"linux pairs halved", '/', "/home//u////f.txt", "/home/u//f.txt"},
      {"linux leading run becomes one", '/', "////srv//s", "/srv/s"},
      {"linux leading pair becomes one", '/', "//x", "/x"},
      {"linux single leading kept", '/', "/x", "/x"},
      {"linux only separators", '/', "///", "/"},
      {"linux relative run of three", '/', "a///b", "a//b"},
      {"linux folder plus separator", '/', "/out//a.txt", "/out/a.txt"},
      {"linux backslashes untouched", '/', "a\\\\b", "a\\\\b"},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormalizePath(c.in, c.sep), c.out);
  }
}

// Each test gets the default Env and a TempFolder of its own, so the entries it makes cannot clash
// with another test's.
class FileHelpersTest : public ::testing::Test {
 protected:
  Env* env_ = Env::Default();
  TempFolder tmp_;
};

// One entry of each kind is made below, among them links to a file, to a folder and to a path that
// is never created. The rows show that links are followed, and that a dangling link counts as
// missing. Only regular files are accessible: a folder or FIFO exists but is not. A trailing
// separator after a file makes it missing, while after a folder it is still a folder.
TEST_F(FileHelpersTest, ExistenceTests) {
  const std::string file = tmp_.Write("f.txt", "x");
  const std::string folder = tmp_ / "sub";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  const std::string fifo = tmp_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(::symlink(file.c_str(), (tmp_ / "to_file").c_str()), 0);
  ASSERT_EQ(::symlink(folder.c_str(), (tmp_ / "to_folder").c_str()), 0);
  // "gone" is never written, so this link has nothing to point at.
  ASSERT_EQ(::symlink((tmp_ / "gone").c_str(), (tmp_ / "dangling").c_str()), 0);

  struct Case {
    const char* name;
    std::string path;
    bool exists;
    bool folder;
    bool accessible;
  };
  const std::vector<Case> cases = {
      {"file", file, true, false, true},
      {"folder", folder, true, true, false},
      {"folder with trailing separator", folder + "/", true, true, false},
      {"FIFO", fifo, true, false, false},
      {"link to file", tmp_ / "to_file", true, false, true},
      {"link to folder", tmp_ / "to_folder", true, true, false},
      {"dangling link", tmp_ / "dangling", false, false, false},
      {"missing", tmp_ / "missing.txt", false, false, false},
      {"file with trailing separator", file + "/", false, false, false},
      {"empty", "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileExists(env_, c.path), c.exists);
    EXPECT_EQ(IsFolder(env_, c.path), c.folder);
    EXPECT_EQ(FileIsAccessible(env_, c.path), c.accessible);
  }
}

// DeleteFileForce removes a file, while a non-empty folder and its content survive both with and
// without a trailing separator.
TEST_F(FileHelpersTest, DeleteFileForce) {
  const std::string file = tmp_.Write("f.txt", "x");
  DeleteFileForce(env_, file);
  EXPECT_FALSE(FileExists(env_, file));

  // There is no assertion here: a missing path only has to return without failing the test.
  DeleteFileForce(env_, tmp_ / "missing.txt");

  const std::string folder = tmp_ / "sub";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  tmp_.Write("sub/inner.txt", "y");
  DeleteFileForce(env_, folder);
  DeleteFileForce(env_, folder + "/");
  EXPECT_TRUE(IsFolder(env_, folder));
  EXPECT_TRUE(FileExists(env_, folder + "/inner.txt"));

  // A link to a folder is an entry of its own: it goes, the folder stays.
  const std::string link = tmp_ / "to_folder";
  ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
  DeleteFileForce(env_, link);
  EXPECT_FALSE(FileExists(env_, link));
  EXPECT_TRUE(FileExists(env_, folder + "/inner.txt"));
}

// When FaultEnv refuses the removal, DeleteFileForce returns without reporting anything, and the
// file is still there.
TEST_F(FileHelpersTest, DeleteFileForceIsSilentWhenRemovalFails) {
  FaultEnv env;
  const std::string file = tmp_.Write("list.txt", "x");
  env.FailRemove("list.txt");
  DeleteFileForce(&env, file);
  EXPECT_TRUE(FileExists(&env, file));
  // The call log must hold exactly one remove of the full path, so a retry or any other call
  // through the Env fails this test.
  EXPECT_EQ(env.calls(), std::vector<std::string>{"remove " + file});
}

}  // namespace
}  // namespace quillmere
