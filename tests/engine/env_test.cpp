// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/files/env.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/status.h"
#include "tests/support/fault_env.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

using Code = Status::Code;

// Each errno maps to a code and a fixed message, and several errnos share one code: EACCES, EPERM
// and EROFS all give kPermissionDenied, and ENOSPC, EDQUOT and EFBIG all give kNoSpace. An errno
// of 0 still yields a failed status, kIoError with "Unknown error". The path is stored apart from
// the message.
TEST(Status, FromErrnoUsesTheFamiliarDescriptions) {
  struct Case {
    int err;
    Code code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {ENOENT, Code::kNotFound, "File not found"},
      {ENOTDIR, Code::kNotFound, "Path not found"},
      {EACCES, Code::kPermissionDenied, "Permission denied"},
      {EPERM, Code::kPermissionDenied, "Permission denied"},
      {EROFS, Code::kPermissionDenied, "Permission denied"},
      {ENOSPC, Code::kNoSpace, "Disk full"},
      {EDQUOT, Code::kNoSpace, "Disk full"},
      {EFBIG, Code::kNoSpace, "Disk full"},
      {EIO, Code::kIoError, "Device I/O error"},
      {EISDIR, Code::kIsFolder, "Path/File access error"},
      {EEXIST, Code::kAlreadyExists, "File already exists"},
      {ENXIO, Code::kIoError, "No such device or address"},
      {0, Code::kIoError, "Unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    Status s = Status::FromErrno(c.err, "/p");
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.code(), c.code);
    EXPECT_EQ(s.message(), c.message);
    EXPECT_EQ(s.path(), "/p");
  }
  // ToString joins the message and the path with ": ". With an empty path only the message
  // remains, as the next line checks.
  EXPECT_EQ(Status::FromErrno(ENOSPC, "/out/a.txt").ToString(), "Disk full: /out/a.txt");
  EXPECT_EQ(Status::FromErrno(ENOSPC, "").ToString(), "Disk full");
}

// Each test gets the real default Env and its own temporary folder. FaultEnvTest derives from this
// fixture to reuse ReadAll with a FaultEnv.
class PosixEnvTest : public ::testing::Test {
 protected:
  // Opens the file through the given Env and reads it to the end, stopping at the first failed
  // Read or the first Read of zero bytes. It returns whatever bytes came before a failure and
  // leaves that failure in *status, so a caller can check both the partial text and the error.
  std::string ReadAll(Env* env, const std::string& path, Status* status) {
    std::unique_ptr<SequentialFile> file;
    *status = env->NewSequentialFile(path, &file);
    std::string out;
    if (!status->ok()) return out;
    // The buffer is smaller than the test files, so each read takes several Read calls and a fault
    // that starts mid-file is met on a later call.
    char buf[4];
    for (;;) {
      size_t got = 0;
      *status = file->Read(sizeof buf, buf, &got);
      if (!status->ok() || got == 0) break;
      out.append(buf, got);
    }
    return out;
  }

  Env* env_ = Env::Default();
  TempFolder tmp_;
};

TEST_F(PosixEnvTest, WriteReadAndReplace) {
  std::unique_ptr<WritableFile> file;
  const std::string path = tmp_ / "a.txt";
  // NewExclusiveFile creates a new file. The second call at 289 shows it refuses a path that
  // already exists.
  ASSERT_TRUE(env_->NewExclusiveFile(path, &file).ok());
  ASSERT_TRUE(file->Append("hello ").ok());
  ASSERT_TRUE(file->Append("").ok());
  ASSERT_TRUE(file->Sync().ok());
  ASSERT_TRUE(file->Close().ok());
  // Once closed, the file rejects Append with kInvalidArgument, and a second Close also fails.
  EXPECT_EQ(file->Append("x").code(), Code::kInvalidArgument);
  EXPECT_FALSE(file->Close().ok());

  Status s = env_->NewExclusiveFile(path, &file);
  EXPECT_EQ(s.message(), "File already exists");
  // The failed open resets the out pointer to null rather than leaving the earlier, closed file in
  // it.
  EXPECT_EQ(file, nullptr);

  EXPECT_EQ(ReadAll(env_, path, &s), "hello ");
  EXPECT_TRUE(s.ok()) << s.ToString();
  // Private to its owner while it is written.
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  uint64_t size = 0;
  ASSERT_TRUE(env_->GetFileSize(path, &size).ok());
  EXPECT_EQ(size, 6u);

  const std::string other = tmp_.Write("b.txt", "old");
  // RenameFile replaces an existing target: "old" is overwritten, and the source path reports
  // kMissing afterwards.
  ASSERT_TRUE(env_->RenameFile(path, other).ok());
  EXPECT_EQ(TempFolder::Read(other), "hello ");
  EXPECT_EQ(env_->GetFileKind(path), FileKind::kMissing);
  EXPECT_TRUE(env_->SyncFolder(tmp_.path()).ok());
}

TEST_F(PosixEnvTest, OpeningWhatIsNotAFileFailsAtOnce) {
  const std::string folder = tmp_ / "sub";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  const std::string fifo = tmp_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const std::string file = tmp_.Write("f.txt", "x");

  std::unique_ptr<SequentialFile> in;
  std::unique_ptr<WritableFile> out;
  Status s = env_->NewSequentialFile(folder, &in);
  EXPECT_EQ(s.code(), Code::kIsFolder);
  EXPECT_EQ(s.message(), "Path/File access error");
  EXPECT_EQ(s.path(), folder);
  // A FIFO without a writer or reader would block open() or read() forever.
  EXPECT_EQ(env_->NewSequentialFile(fifo, &in).code(), Code::kNotAFile);
  // Exclusive creation refuses anything already at the path, folder or FIFO, with kAlreadyExists,
  // before the kind of entry matters.
  EXPECT_EQ(env_->NewExclusiveFile(fifo, &out).code(), Code::kAlreadyExists);
  EXPECT_EQ(env_->NewExclusiveFile(folder, &out).code(), Code::kAlreadyExists);

  s = env_->NewSequentialFile(tmp_ / "missing.txt", &in);
  EXPECT_EQ(s.code(), Code::kNotFound);
  EXPECT_EQ(s.message(), "File not found");
  // A regular file used as a folder in the path maps through ENOTDIR to "Path not found". A
  // missing parent folder at 334 maps through ENOENT to "File not found".
  s = env_->NewExclusiveFile(file + "/x.txt", &out);
  EXPECT_EQ(s.message(), "Path not found");
  s = env_->NewExclusiveFile(tmp_ / "no/x.txt", &out);
  EXPECT_EQ(s.message(), "File not found");

  uint64_t size = 1;
  EXPECT_EQ(env_->GetFileSize(folder, &size).code(), Code::kIsFolder);
  EXPECT_EQ(env_->GetFileSize(tmp_ / "missing", &size).code(), Code::kNotFound);

  // RemoveFile refuses a folder with kIsFolder, and GetFileKind then shows the folder is still
  // there.
  EXPECT_EQ(env_->RemoveFile(folder).code(), Code::kIsFolder);
  EXPECT_EQ(env_->GetFileKind(folder), FileKind::kFolder);
  EXPECT_EQ(env_->RemoveFile(tmp_ / "missing").code(), Code::kNotFound);
  EXPECT_EQ(env_->GetFileKind(fifo), FileKind::kOther);
}

// A file-size limit makes write() take only part of a buffer before the next
// call fails with EFBIG: the append must write what fits, go on, and report
// the failure instead of success. Run in a child so the limit stays there.
TEST_F(PosixEnvTest, ShortWriteIsContinuedAndTheFailureReported) {
  const std::string path = tmp_ / "limited.txt";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {100, 100};
    // Each distinct exit code marks the step where the child failed, and the parent sees it
    // through WEXITSTATUS.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    std::unique_ptr<WritableFile> file;
    if (!Env::Default()->NewExclusiveFile(path, &file).ok()) ::_exit(11);
    if (!file->Append(std::string(60, 'a')).ok()) ::_exit(12);
    Status s = file->Append(std::string(90, 'b'));
    if (s.code() != Code::kNoSpace || s.message() != "Disk full" || s.path() != path) {
      ::_exit(13);
    }
    ::_exit(0);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  // A child killed by a signal fails here instead of reporting an exit code.
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  EXPECT_EQ(TempFolder::Read(path), std::string(60, 'a') + std::string(40, 'b'));
}

TEST_F(PosixEnvTest, GetChildren) {
  tmp_.Write("f.txt", "x");
  ASSERT_EQ(::mkdir((tmp_ / "sub").c_str(), 0777), 0);
  ASSERT_EQ(::symlink((tmp_ / "f.txt").c_str(), (tmp_ / "to_file").c_str()), 0);
  ASSERT_EQ(::symlink((tmp_ / "gone").c_str(), (tmp_ / "dangling").c_str()), 0);

  std::vector<DirEntry> entries;
  ASSERT_TRUE(env_->GetChildren(tmp_.path(), &entries).ok());
  // The listing order is not relied on, so entries are sorted by name before they are checked.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "dangling");
  // A dangling link is still listed, with is_link set and the kind of its missing target. A link
  // to a file reports the kind, device and inode of the file it leads to.
  EXPECT_EQ(entries[0].kind, FileKind::kMissing);
  EXPECT_TRUE(entries[0].is_link);
  EXPECT_EQ(entries[1].name, "f.txt");
  EXPECT_EQ(entries[1].kind, FileKind::kRegular);
  EXPECT_FALSE(entries[1].is_link);
  EXPECT_EQ(entries[2].name, "sub");
  EXPECT_EQ(entries[2].kind, FileKind::kFolder);
  EXPECT_EQ(entries[3].name, "to_file");
  EXPECT_EQ(entries[3].kind, FileKind::kRegular);
  EXPECT_TRUE(entries[3].is_link);
  // The link leads to the file itself.
  EXPECT_EQ(entries[3].device, entries[1].device);
  EXPECT_EQ(entries[3].inode, entries[1].inode);
  struct stat st;
  ASSERT_EQ(::stat((tmp_ / "f.txt").c_str(), &st), 0);
  EXPECT_EQ(entries[1].inode, static_cast<uint64_t>(st.st_ino));

  // A failed listing leaves the vector empty.
  Status s = env_->GetChildren(tmp_ / "missing", &entries);
  EXPECT_EQ(s.code(), Code::kNotFound);
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(env_->GetChildren(tmp_ / "f.txt", &entries).message(), "Path not found");
}

// Absolute paths are normalized by their text. "." parts and doubled separators are dropped, a
// trailing separator is removed, ".." above the root stays at the root, and "..." is an ordinary
// name.
TEST_F(PosixEnvTest, AbsolutePath) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"/a/./b//c/../d", "/a/b/d"},
      {"/", "/"},
      {"//a", "/a"},
      {"/a/b/", "/a/b"},
      {"/../x", "/x"},
      {"/a/..", "/"},
      {"/a/.../b", "/a/.../b"},
  };
  for (const Case& c : cases) EXPECT_EQ(env_->AbsolutePath(c.in), c.out) << c.in;

  // Relative paths are resolved against the working directory, and an empty path is the working
  // directory itself.
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(env_->AbsolutePath("x/./y"), cwd + "/x/y");
  EXPECT_EQ(env_->AbsolutePath("x/../.."), std::filesystem::path(cwd).parent_path().string());
  EXPECT_EQ(env_->AbsolutePath(""), cwd);
}

TEST_F(PosixEnvTest, SameFile) {
  const std::string a = tmp_.Write("a.txt", "x");
  const std::string b = tmp_.Write("b.txt", "x");
  ASSERT_EQ(::mkdir((tmp_ / "sub").c_str(), 0777), 0);
  ASSERT_EQ(::link(a.c_str(), (tmp_ / "hard.txt").c_str()), 0);
  ASSERT_EQ(::symlink(a.c_str(), (tmp_ / "soft.txt").c_str()), 0);

  struct Case {
    const char* name;
    std::string x;
    std::string y;
    bool same;
  };
  const std::vector<Case> cases = {
      {"hard link", a, tmp_ / "hard.txt", true},
      {"symbolic link", a, tmp_ / "soft.txt", true},
      {"dot part", tmp_.path() + "/./a.txt", a, true},
      {"dot-dot part", tmp_.path() + "/sub/../a.txt", a, true},
      {"doubled separator", tmp_.path() + "//a.txt", a, true},
      {"equal content, other file", a, b, false},
      {"one side missing, same text", tmp_.path() + "/sub/../new.txt", tmp_ / "new.txt", true},
      {"one side missing, other name", a, tmp_ / "new.txt", false},
      {"both missing, other names", tmp_ / "m1", tmp_ / "m2", false},
  };
  // SameFile must agree in both argument orders. Hard links, symbolic links and spellings that
  // normalize alike count as the same file. Where a side is missing, only equal normalized text
  // counts as the same.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(env_->SameFile(c.x, c.y), c.same);
    EXPECT_EQ(env_->SameFile(c.y, c.x), c.same);
  }
}

TEST_F(PosixEnvTest, FileIdentityAndPermissions) {
  const std::string a = tmp_.Write("a.txt", "x");
  const std::string b = tmp_.Write("b.txt", "x");
  ASSERT_EQ(::link(a.c_str(), (tmp_ / "hard.txt").c_str()), 0);
  // Hard links share one identity. A missing file still has an identity, and two spellings of one
  // missing path share it.
  EXPECT_EQ(env_->FileIdentity(a), env_->FileIdentity(tmp_ / "hard.txt"));
  EXPECT_NE(env_->FileIdentity(a), env_->FileIdentity(b));
  EXPECT_EQ(env_->FileIdentity(tmp_.path() + "/./new.txt"), env_->FileIdentity(tmp_ / "new.txt"));
  EXPECT_NE(env_->FileIdentity(tmp_ / "new.txt"), env_->FileIdentity(tmp_ / "new2.txt"));

  ASSERT_EQ(::chmod(a.c_str(), 0640), 0);
  ASSERT_TRUE(env_->CopyPermissions(a, b).ok());
  struct stat st;
  ASSERT_EQ(::stat(b.c_str(), &st), 0);
  // CopyPermissions sets b's mode bits, masked with 07777, to those of a. A missing source gives
  // kNotFound.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(env_->CopyPermissions(tmp_ / "missing", b).code(), Code::kNotFound);
}

class FaultEnvTest : public PosixEnvTest {
 protected:
  FaultEnv fault_;
};

TEST_F(FaultEnvTest, ReadFaults) {
  const std::string path = tmp_.Write("a.txt", "0123456789");
  Status s;

  // A fault is set by file name, and it still applies to the full path under the temporary folder.
  fault_.FailOpenRead("a.txt", EACCES);
  EXPECT_EQ(ReadAll(&fault_, path, &s), "");
  EXPECT_EQ(s.code(), Code::kPermissionDenied);
  EXPECT_EQ(s.ToString(), "Permission denied: " + path);

  fault_.Clear();
  // Reads of this file fail with EIO once 5 bytes have been read, so ReadAll returns "01234" and
  // the I/O error.
  fault_.FailReadAfter("a.txt", 5, EIO);
  EXPECT_EQ(ReadAll(&fault_, path, &s), "01234");
  EXPECT_EQ(s.code(), Code::kIoError);
  EXPECT_EQ(s.message(), "Device I/O error");
  // Each opening counts its bytes afresh.
  EXPECT_EQ(ReadAll(&fault_, path, &s), "01234");

  // A file the rule does not name reads normally, and Clear at 503 drops the rule for a.txt as
  // well.
  EXPECT_EQ(ReadAll(&fault_, tmp_.Write("b.txt", "other"), &s), "other");
  EXPECT_TRUE(s.ok());
  fault_.Clear();
  EXPECT_EQ(ReadAll(&fault_, path, &s), "0123456789");
  EXPECT_TRUE(s.ok());
}

TEST_F(FaultEnvTest, CreateAndSyncFaults) {
  std::unique_ptr<WritableFile> file;
  fault_.FailCreate("out/", EACCES);
  Status s = fault_.NewExclusiveFile(tmp_ / "out/a.txt", &file);
  EXPECT_EQ(s.code(), Code::kPermissionDenied);
  EXPECT_EQ(env_->GetFileKind(tmp_ / "out"), FileKind::kMissing);

  fault_.FailSync("s.txt", EIO);
  ASSERT_TRUE(fault_.NewExclusiveFile(tmp_ / "s.txt", &file).ok());
  ASSERT_TRUE(file->Append("x").ok());
  EXPECT_EQ(file->Sync().message(), "Device I/O error");
  // A failed Sync does not make Close fail.
  EXPECT_TRUE(file->Close().ok());
}

TEST_F(FaultEnvTest, WriteLimitCountsAcrossAppends) {
  const std::string whole = tmp_ / "whole.txt";
  const std::string part = tmp_ / "part.txt";
  // Both files allow 10 bytes in total across all appends. The first append of 6 fits, and the
  // second append of 6 crosses the limit. Without short_write none of it is written, giving
  // "abcdef". With short_write the 4 bytes up to the limit are kept, giving "abcdefghij".
  fault_.FailWriteAfter("whole.txt", 10, ENOSPC);
  fault_.FailWriteAfter("part.txt", 10, ENOSPC, /*short_write=*/true);

  for (const std::string& path : {whole, part}) {
    SCOPED_TRACE(path);
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(fault_.NewExclusiveFile(path, &file).ok());
    ASSERT_TRUE(file->Append("abcdef").ok());
    Status s = file->Append("ghijkl");
    EXPECT_EQ(s.code(), Code::kNoSpace);
    EXPECT_EQ(s.ToString(), "Disk full: " + path);
    // After the limit is met, further appends with bytes fail, while an empty append still
    // succeeds.
    EXPECT_FALSE(file->Append("mnopq").ok());
    EXPECT_TRUE(file->Append("").ok());
  }
  EXPECT_EQ(TempFolder::Read(whole), "abcdef");
  EXPECT_EQ(TempFolder::Read(part), "abcdefghij");
}

TEST_F(FaultEnvTest, RemoveRenameAndListingFaultsAreRecorded) {
  const std::string list = tmp_.Write("list.txt", "old");
  const std::string other = tmp_.Write("other.txt", "new");
  fault_.FailRemove("list.txt");
  fault_.FailRename("list.txt", EIO);
  fault_.FailGetChildren("sub", ENOTDIR);

  // FailRemove given no errno makes RemoveFile fail with kPermissionDenied.
  EXPECT_EQ(fault_.RemoveFile(list).code(), Code::kPermissionDenied);
  Status s = fault_.RenameFile(other, list);
  EXPECT_EQ(s.message(), "Device I/O error");
  EXPECT_EQ(TempFolder::Read(list), "old");
  // The source of a rename is not matched.
  EXPECT_TRUE(fault_.RenameFile(list, tmp_ / "moved.txt").ok());
  EXPECT_TRUE(fault_.RemoveFile(other).ok());

  // The listing fault clears a vector that held a stale entry, just as the real listing does for a
  // missing folder.
  std::vector<DirEntry> entries{DirEntry{"stale", FileKind::kRegular}};
  EXPECT_EQ(fault_.GetChildren(tmp_ / "sub", &entries).message(), "Path not found");
  EXPECT_TRUE(entries.empty());

  // The log lists removes and renames, failed ones included, in call order. The failed listing is
  // not among them.
  EXPECT_EQ(fault_.calls(), (std::vector<std::string>{
                                "remove " + list,
                                "rename " + other + " -> " + list,
                                "rename " + list + " -> " + (tmp_ / "moved.txt"),
                                "remove " + other,
                            }));
  fault_.ClearCalls();
  EXPECT_TRUE(fault_.calls().empty());
}

}  // namespace
}  // namespace quillmere
