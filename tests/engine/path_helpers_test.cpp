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
  std::string stripped;
  std::string extension;
};

TEST(PathPieces, Table) {
  const std::vector<PieceCase> cases = {
      {"win empty", '\\', "", "", "", "", ""},
      {"win bare name", '\\', "file.txt", "file.txt", "", "file", "txt"},
      {"win no dot", '\\', "file", "file", "", "file", "file"},
      {"win full path", '\\', "C:\\a\\b.txt", "b.txt", "C:\\a\\", "C:\\a\\b", "txt"},
      {"win dot in folder", '\\', "C:\\a.b\\c", "c", "C:\\a.b\\", "C:\\a", "b\\c"},
      {"win my.dir", '\\', "C:\\my.dir\\file", "file", "C:\\my.dir\\", "C:\\my", "dir\\file"},
      {"win no dot in path", '\\', "C:\\a\\b", "b", "C:\\a\\", "C:\\a\\b", "C:\\a\\b"},
      {"win trailing separator", '\\', "C:\\a\\", "", "C:\\a\\", "C:\\a\\", "C:\\a\\"},
      {"win leading dot", '\\', ".txt", ".txt", "", ".txt", "txt"},
      {"win network", '\\', "\\\\srv\\s\\f.txt", "f.txt", "\\\\srv\\s\\", "\\\\srv\\s\\f", "txt"},
      {"win slash is a name char", '\\', "a/b.txt", "a/b.txt", "", "a/b", "txt"},
      {"linux empty", '/', "", "", "", "", ""},
      {"linux full path", '/', "/home/u/b.txt", "b.txt", "/home/u/", "/home/u/b", "txt"},
      {"linux dot in folder", '/', "/home/my.dir/file", "file", "/home/my.dir/", "/home/my",
       "dir/file"},
      {"linux root", '/', "/", "", "/", "/", "/"},
      {"linux trailing separator", '/', "out/", "", "out/", "out/", "out/"},
      {"linux hidden file", '/', "/h/.bashrc", ".bashrc", "/h/", "/h/", "bashrc"},
      {"linux double extension", '/', "a.tar.gz", "a.tar.gz", "", "a.tar", "gz"},
      {"linux backslash is a name char", '/', "a\\b.txt", "a\\b.txt", "", "a\\b", "txt"},
  };
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetFileName(c.path, c.sep), c.file_name);
    EXPECT_EQ(GetFolderPath(c.path, c.sep), c.folder);
    EXPECT_EQ(StripExtension(c.path), c.stripped);
    EXPECT_EQ(GetExtension(c.path), c.extension);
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

class FileHelpersTest : public ::testing::Test {
 protected:
  Env* env_ = Env::Default();
  TempFolder tmp_;
};

TEST_F(FileHelpersTest, ExistenceTests) {
  const std::string file = tmp_.Write("f.txt", "x");
  const std::string folder = tmp_ / "sub";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  const std::string fifo = tmp_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(::symlink(file.c_str(), (tmp_ / "to_file").c_str()), 0);
  ASSERT_EQ(::symlink(folder.c_str(), (tmp_ / "to_folder").c_str()), 0);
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

TEST_F(FileHelpersTest, DeleteFileForce) {
  const std::string file = tmp_.Write("f.txt", "x");
  DeleteFileForce(env_, file);
  EXPECT_FALSE(FileExists(env_, file));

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

TEST_F(FileHelpersTest, DeleteFileForceIsSilentWhenRemovalFails) {
  FaultEnv env;
  const std::string file = tmp_.Write("list.txt", "x");
  env.FailRemove("list.txt");
  DeleteFileForce(&env, file);
  EXPECT_TRUE(FileExists(&env, file));
  EXPECT_EQ(env.calls(), std::vector<std::string>{"remove " + file});
}

TEST_F(FileHelpersTest, CopyFileSafe) {
  const std::string src = tmp_.Write("src.txt", "new");
  const std::string out = tmp_ / "out";
  ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);

  {
    SCOPED_TRACE("destination folder missing");
    CopyFileSafe(env_, src, tmp_ / "nowhere/a.txt");
    EXPECT_FALSE(FileExists(env_, tmp_ / "nowhere"));
  }
  {
    SCOPED_TRACE("new destination");
    CopyFileSafe(env_, src, out + "/a.txt");
    EXPECT_EQ(TempFolder::Read(out + "/a.txt"), "new");
  }
  {
    SCOPED_TRACE("existing destination overwritten");
    const std::string dst = tmp_.Write("out/b.txt", "old and longer");
    CopyFileSafe(env_, src, dst);
    EXPECT_EQ(TempFolder::Read(dst), "new");
  }
  {
    SCOPED_TRACE("doubled separators");
    CopyFileSafe(env_, tmp_.path() + "//src.txt", out + "//c.txt");
    EXPECT_EQ(TempFolder::Read(out + "/c.txt"), "new");
  }
  {
    SCOPED_TRACE("blank or empty arguments");
    CopyFileSafe(env_, "   ", out + "/d.txt");
    CopyFileSafe(env_, "", out + "/d.txt");
    CopyFileSafe(env_, src, "  ");
    CopyFileSafe(env_, src, "");
    EXPECT_FALSE(FileExists(env_, out + "/d.txt"));
  }
  {
    SCOPED_TRACE("source is a folder or missing");
    CopyFileSafe(env_, out, out + "/e.txt");
    CopyFileSafe(env_, tmp_ / "missing.txt", out + "/e.txt");
    EXPECT_FALSE(FileExists(env_, out + "/e.txt"));
  }
  {
    SCOPED_TRACE("destination is a folder");
    const std::string sub = out + "/sub";
    ASSERT_EQ(::mkdir(sub.c_str(), 0777), 0);
    CopyFileSafe(env_, src, sub);
    EXPECT_TRUE(IsFolder(env_, sub));
  }
  {
    SCOPED_TRACE("onto itself");
    CopyFileSafe(env_, src, tmp_.path() + "/./src.txt");
    EXPECT_EQ(TempFolder::Read(src), "new");
  }
  {
    SCOPED_TRACE("wildcard source copies into the destination's folder");
    const std::string star = tmp_.Write("s*.txt", "star");
    CopyFileSafe(env_, star, out + "/renamed.txt");
    EXPECT_EQ(TempFolder::Read(out + "/s*.txt"), "star");
    EXPECT_FALSE(FileExists(env_, out + "/renamed.txt"));
    CopyFileSafe(env_, tmp_ / "?.txt", out + "/q.txt");
    EXPECT_FALSE(FileExists(env_, out + "/q.txt"));
  }

  std::vector<DirEntry> left;
  ASSERT_TRUE(env_->GetChildren(out, &left).ok());
  for (const DirEntry& e : left) EXPECT_EQ(e.name.find(".qm-copy"), std::string::npos) << e.name;
}

TEST_F(FileHelpersTest, CopyFileFSOCopiesBytesAndMode) {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7 % 256);
  const std::string src = tmp_.Write("big.bin", bytes);
  ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
  CopyFileFSO(env_, src, tmp_ / "copy.bin");
  EXPECT_EQ(TempFolder::Read(tmp_ / "copy.bin"), bytes);
  struct stat st;
  ASSERT_EQ(::stat((tmp_ / "copy.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Whatever goes wrong during a copy, the old destination stays whole and no
// half-written file is left beside it.
TEST_F(FileHelpersTest, FailedCopyKeepsDestination) {
  std::string bytes(200000, 'n');
  const std::string src = tmp_.Write("src.txt", bytes);
  ASSERT_EQ(::mkdir((tmp_ / "out").c_str(), 0777), 0);
  const std::string dst = tmp_.Write("out/dst.txt", "old");

  struct Case {
    const char* name;
    void (*inject)(FaultEnv*);
  };
  const std::vector<Case> cases = {
      {"source unreadable", [](FaultEnv* e) { e->FailOpenRead("src.txt", EACCES); }},
      {"read error midway", [](FaultEnv* e) { e->FailReadAfter("src.txt", 70000, EIO); }},
      {"cannot create", [](FaultEnv* e) { e->FailCreate("out/", EACCES); }},
      {"disk full", [](FaultEnv* e) { e->FailWriteAfter("out/", 100000, ENOSPC, true); }},
      {"sync fails", [](FaultEnv* e) { e->FailSync("out/", EIO); }},
      {"rename fails", [](FaultEnv* e) { e->FailRename("dst.txt", EIO); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultEnv env;
    c.inject(&env);
    CopyFileSafe(&env, src, dst);
    EXPECT_EQ(TempFolder::Read(dst), "old");
    std::vector<DirEntry> entries;
    ASSERT_TRUE(env.GetChildren(tmp_ / "out", &entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "dst.txt");
  }
}

}  // namespace
}  // namespace quillmere
