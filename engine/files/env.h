// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's one door to the operating system. Everything that touches a
// file or a folder goes through an Env, so that tests can wrap it and inject
// faults (ENOSPC, EIO, EACCES, short writes) without root-proof permissions.
//
// Env objects are safe to use from any thread; file objects belong to the
// thread that opened them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"

namespace quillmere {

// A file read from front to back.
class SequentialFile {
 public:
  virtual ~SequentialFile() = default;
  // Reads up to n bytes into scratch; *read is 0 at the end of the file.
  // A short read is not the end: call again until *read is 0.
  virtual Status Read(size_t n, char* scratch, size_t* read) = 0;
};

// A file written from front to back. The caller buffers; every Append may be
// a system call.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual Status Append(std::string_view data) = 0;
  // Makes the written bytes durable (fsync).
  virtual Status Sync() = 0;
  // Closes the file; further calls are errors. The destructor closes too but
  // cannot report a failure.
  virtual Status Close() = 0;
};

// A file read at any offset: the ranks of a job each read their own share
// of one input.
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  // Reads up to n bytes at `offset` into scratch; *read is 0 at or past the
  // end of the file. A short read is not the end: read on from where it
  // stopped.
  virtual Status Read(uint64_t offset, size_t n, char* scratch, size_t* read) = 0;
};

// A file written at offsets: the ranks of a job each write their pieces of
// one result at their places. Nothing is buffered.
class RandomWriteFile {
 public:
  virtual ~RandomWriteFile() = default;
  // Writes all of `data` at `offset`.
  virtual Status Write(uint64_t offset, std::string_view data) = 0;
  // Makes the written bytes durable (fsync).
  virtual Status Sync() = 0;
  // Closes the file; further calls are errors. The destructor closes too but
  // cannot report a failure.
  virtual Status Close() = 0;
};

enum class FileKind { kMissing, kRegular, kFolder, kOther };

// What the system tells of a path (stat(2), and lstat(2) for the link).
struct FileInfo {
  FileKind kind = FileKind::kMissing;  // after following links
  // A character device or a FIFO: written through, as a shell's ">" writes
  // to it, never replaced by a file.
  bool stream = false;
  bool is_link = false;  // the path itself is a symbolic link
  uint32_t mode = 0;     // permission bits (07777), after links
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint64_t links = 1;  // the names the file has (hard links)
};

struct DirEntry {
  std::string name;      // the entry's name, no folder part
  FileKind kind;         // after following links
  bool is_link = false;  // the entry itself is a symbolic link
  uint64_t device = 0;   // identity of what the entry leads to (after links)
  uint64_t inode = 0;
  bool mine = false;  // the entry itself belongs to this process's user
};

class Env {
 public:
  virtual ~Env() = default;

  // The process-wide environment on the real file system. Never null, never
  // deleted.
  static Env* Default();

  virtual Status NewSequentialFile(const std::string& path,
                                   std::unique_ptr<SequentialFile>* result) = 0;
  // Opens a regular file for reading at any offset.
  virtual Status NewRandomAccessFile(const std::string& path,
                                     std::unique_ptr<RandomAccessFile>* result) = 0;
  // Opens an existing regular file for writing at offsets: nothing is
  // created, truncated or appended, so that several writers may each write
  // their own part.
  virtual Status OpenRandomWriteFile(const std::string& path,
                                     std::unique_ptr<RandomWriteFile>* result) = 0;
  // Creates a new file that only its owner may read or write; fails with
  // kAlreadyExists if the name exists (O_CREAT | O_EXCL), so that a name
  // owned by somebody else is never reused.
  virtual Status NewExclusiveFile(const std::string& path,
                                  std::unique_ptr<WritableFile>* result) = 0;

  // What the path is after following links; kMissing when it cannot be
  // stat'ed at all.
  virtual FileKind GetFileKind(const std::string& path) = 0;
  // Everything FileInfo holds; info->kind is kMissing (and the status ok)
  // when the path leads nowhere, a dangling link included. The default
  // knows the kind alone.
  virtual Status GetFileInfo(const std::string& path, FileInfo* info) {
    *info = FileInfo();
    info->kind = GetFileKind(path);
    return Status::Ok();
  }
  // The path with every link and "." or ".." part resolved (realpath(3));
  // fails when it leads nowhere. The default gives the absolute form.
  virtual Status ResolvePath(const std::string& path, std::string* resolved) {
    *resolved = AbsolutePath(path);
    return Status::Ok();
  }
  // Opens a FIFO, a character device or a regular file for reading as a
  // stream, as a shell's "<" does: the open waits for a FIFO's writer.
  // Anything else is kNotAFile. The default refuses.
  virtual Status NewStreamReader(const std::string& path, std::unique_ptr<SequentialFile>* result) {
    result->reset();
    return Status::Error(Status::Code::kNotAFile, "Bad file mode", path);
  }
  // Opens an existing character device or FIFO for writing, as a shell's
  // ">" does: nothing is created, renamed or truncated, and Sync() does
  // nothing. A FIFO's open waits for a reader.
  virtual Status NewStreamFile(const std::string& path, std::unique_ptr<WritableFile>* result) {
    result->reset();
    return Status::Error(Status::Code::kNotAFile, "Bad file mode", path);
  }
  virtual Status GetFileSize(const std::string& path, uint64_t* size) = 0;
  // Removes a file (never a folder).
  virtual Status RemoveFile(const std::string& path) = 0;
  // Atomically replaces `to` with `from` (rename(2)).
  virtual Status RenameFile(const std::string& from, const std::string& to) = 0;
  // Makes a rename in the folder durable.
  virtual Status SyncFolder(const std::string& path) = 0;
  // Lists a folder's entries, "." and ".." left out, in the file system's
  // order.
  virtual Status GetChildren(const std::string& path, std::vector<DirEntry>* result) = 0;
  // True when both paths exist and are the same file (device and inode), or
  // when one does not exist and their absolute, cleaned forms are equal.
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
  // The absolute, lexically cleaned form of a path ("." and ".." parts and
  // doubled separators resolved against the working folder); no links are
  // followed.
  virtual std::string AbsolutePath(const std::string& path) = 0;

  // A text that is equal for two paths exactly when they name the same file:
  // the device and inode of an existing path, otherwise its absolute,
  // cleaned form. The default suits environments without inodes.
  virtual std::string FileIdentity(const std::string& path) { return "path:" + AbsolutePath(path); }
  // A value that changes whenever the file's content may have changed: its
  // size and modification time. Used to tell that a file being rewritten was
  // changed by someone else meanwhile. The default gives the size alone.
  virtual Status GetFileStamp(const std::string& path, std::string* stamp) {
    uint64_t size = 0;
    Status s = GetFileSize(path, &size);
    *stamp = std::to_string(size);
    return s;
  }
  // Gives `to` the whole mode of `from` and, where the process may set
  // them, its owner and group, so that a file rewritten in place keeps who
  // may read, run and own it. The default does nothing.
  virtual Status CopyPermissions(const std::string& from, const std::string& to) {
    (void)from, (void)to;
    return Status::Ok();
  }
  // Gives `to` the permission bits (0777) that every existing file of
  // `from` has, less the umask, as a copy of them gets; those of a new file
  // when none of them exists. A file made from others' entities is then
  // readable by no one who could not read them. The default does nothing.
  virtual Status DerivePermissions(const std::vector<std::string>& from, const std::string& to) {
    (void)from, (void)to;
    return Status::Ok();
  }
  // Makes the written bytes of `files` durable, together: where the system
  // can, with one sync of each file system rather than one per file (many
  // small results otherwise wait for the disk once each). (*results)[i] is
  // file i's outcome; a failure of the group is found out file by file. The
  // default syncs each file.
  virtual void SyncTogether(const std::vector<WritableFile*>& files, std::vector<Status>* results) {
    results->clear();
    for (WritableFile* file : files) results->push_back(file->Sync());
  }
  // Gives a file the permission bits a new file of the user's gets (read
  // and write for all, less the umask). The default does nothing.
  virtual Status SetNewFilePermissions(const std::string& path) {
    (void)path;
    return Status::Ok();
  }
  // False only when no process with this id runs on this machine. The
  // default says every process runs, which leaves every file alone.
  virtual bool ProcessRunning(int pid) {
    (void)pid;
    return true;
  }
};

// Forwards every call to a target; tests derive from it and override the
// calls they want to fail.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  Status NewSequentialFile(const std::string& p, std::unique_ptr<SequentialFile>* r) override {
    return target_->NewSequentialFile(p, r);
  }
  Status NewRandomAccessFile(const std::string& p, std::unique_ptr<RandomAccessFile>* r) override {
    return target_->NewRandomAccessFile(p, r);
  }
  Status OpenRandomWriteFile(const std::string& p, std::unique_ptr<RandomWriteFile>* r) override {
    return target_->OpenRandomWriteFile(p, r);
  }
  Status NewExclusiveFile(const std::string& p, std::unique_ptr<WritableFile>* r) override {
    return target_->NewExclusiveFile(p, r);
  }
  FileKind GetFileKind(const std::string& p) override { return target_->GetFileKind(p); }
  Status GetFileInfo(const std::string& p, FileInfo* i) override {
    return target_->GetFileInfo(p, i);
  }
  Status ResolvePath(const std::string& p, std::string* r) override {
    return target_->ResolvePath(p, r);
  }
  Status NewStreamFile(const std::string& p, std::unique_ptr<WritableFile>* r) override {
    return target_->NewStreamFile(p, r);
  }
  Status NewStreamReader(const std::string& p, std::unique_ptr<SequentialFile>* r) override {
    return target_->NewStreamReader(p, r);
  }
  Status GetFileSize(const std::string& p, uint64_t* s) override {
    return target_->GetFileSize(p, s);
  }
  Status RemoveFile(const std::string& p) override { return target_->RemoveFile(p); }
  Status RenameFile(const std::string& f, const std::string& t) override {
    return target_->RenameFile(f, t);
  }
  Status SyncFolder(const std::string& p) override { return target_->SyncFolder(p); }
  Status GetChildren(const std::string& p, std::vector<DirEntry>* r) override {
    return target_->GetChildren(p, r);
  }
  bool SameFile(const std::string& a, const std::string& b) override {
    return target_->SameFile(a, b);
  }
  std::string AbsolutePath(const std::string& p) override { return target_->AbsolutePath(p); }
  std::string FileIdentity(const std::string& p) override { return target_->FileIdentity(p); }
  Status GetFileStamp(const std::string& p, std::string* stamp) override {
    return target_->GetFileStamp(p, stamp);
  }
  Status CopyPermissions(const std::string& f, const std::string& t) override {
    return target_->CopyPermissions(f, t);
  }
  Status DerivePermissions(const std::vector<std::string>& f, const std::string& t) override {
    return target_->DerivePermissions(f, t);
  }
  Status SetNewFilePermissions(const std::string& p) override {
    return target_->SetNewFilePermissions(p);
  }
  void SyncTogether(const std::vector<WritableFile*>& files,
                    std::vector<Status>* results) override {
    target_->SyncTogether(files, results);
  }
  bool ProcessRunning(int pid) override { return target_->ProcessRunning(pid); }

 private:
  Env* target_;
};

}  // namespace quillmere
