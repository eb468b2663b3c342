// SPDX-License-Identifier: GPL-3.0-or-later
// Env on a POSIX file system: plain system calls, every one retried on EINTR.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/files/env.h"

namespace quillmere {
namespace {

Status ClosedFile(const std::string& path) {
  return Status::Error(Status::Code::kInvalidArgument, "File already closed", path);
}

FileKind KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(st.st_mode)) return FileKind::kFolder;
  return FileKind::kOther;
}

// Opens without blocking and keeps the descriptor only when it leads to a
// regular file: a FIFO named as input or output would otherwise hang the run
// in open() or read(), and a folder opened for reading only fails later with
// a less helpful error.
Status OpenRegular(const std::string& path, int flags, int* fd_out) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Status::FromErrno(errno, path);

  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return Status::FromErrno(err, path);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return Status::FromErrno(EISDIR, path);
    return Status::Error(Status::Code::kNotAFile, "Path/File access error", path);
  }
  // O_NONBLOCK stays: it changes nothing for a regular file.
  *fd_out = fd;
  return Status::Ok();
}

class PosixSequentialFile final : public SequentialFile {
 public:
  PosixSequentialFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixSequentialFile() override { ::close(fd_); }

  Status Read(size_t n, char* scratch, size_t* read) override {
    *read = 0;
    ssize_t r;
    do {
      r = ::read(fd_, scratch, n);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Status::FromErrno(errno, path_);
    *read = static_cast<size_t>(r);
    return Status::Ok();
  }

 private:
  int fd_;
  std::string path_;
};

class PosixRandomAccessFile final : public RandomAccessFile {
 public:
  PosixRandomAccessFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixRandomAccessFile() override { ::close(fd_); }

  Status Read(uint64_t offset, size_t n, char* scratch, size_t* read) override {
    *read = 0;
    ssize_t r;
    do {
      r = ::pread(fd_, scratch, n, static_cast<off_t>(offset));
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Status::FromErrno(errno, path_);
    *read = static_cast<size_t>(r);
    return Status::Ok();
  }

 private:
  int fd_;
  std::string path_;
};

class PosixRandomWriteFile final : public RandomWriteFile {
 public:
  PosixRandomWriteFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixRandomWriteFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status Write(uint64_t offset, std::string_view data) override {
    if (fd_ < 0) return ClosedFile(path_);
    // pwrite() may take only part of the bytes, as write() may.
    while (!data.empty()) {
      const ssize_t w = ::pwrite(fd_, data.data(), data.size(), static_cast<off_t>(offset));
      if (w < 0) {
        if (errno == EINTR) continue;
        return Status::FromErrno(errno, path_);
      }
      if (w == 0) return Status::FromErrno(EIO, path_);
      data.remove_prefix(static_cast<size_t>(w));
      offset += static_cast<uint64_t>(w);
    }
    return Status::Ok();
  }

  Status Sync() override {
    if (fd_ < 0) return ClosedFile(path_);
    if (::fsync(fd_) != 0) return Status::FromErrno(errno, path_);
    return Status::Ok();
  }

  Status Close() override {
    if (fd_ < 0) return ClosedFile(path_);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) return Status::FromErrno(errno, path_);
    return Status::Ok();
  }

 private:
  int fd_;
  std::string path_;
};

class PosixWritableFile final : public WritableFile {
 public:
  // `stream`: a device or FIFO written through, which has nothing to sync.
  PosixWritableFile(int fd, std::string path, bool stream = false)
      : fd_(fd), path_(std::move(path)), stream_(stream) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status Append(std::string_view data) override {
    if (fd_ < 0) return ClosedFile(path_);
    const char* p = data.data();
    size_t left = data.size();
    // write() may take only part of the buffer (signals, a nearly full disk,
    // a file-size limit); the rest is offered again until it goes or fails.
    while (left > 0) {
      ssize_t w = ::write(fd_, p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        return Status::FromErrno(errno, path_);
      }
      if (w == 0) return Status::FromErrno(EIO, path_);
      p += w;
      left -= static_cast<size_t>(w);
    }
    return Status::Ok();
  }

  Status Sync() override {
    if (fd_ < 0) return ClosedFile(path_);
    if (stream_) return Status::Ok();
    if (::fsync(fd_) != 0) return Status::FromErrno(errno, path_);
    return Status::Ok();
  }

  int fd() const { return stream_ ? -1 : fd_; }

  Status Close() override {
    if (fd_ < 0) return ClosedFile(path_);
    int fd = std::exchange(fd_, -1);
    // On Linux the descriptor is gone even when close() reports EINTR, so it
    // is never retried; a delayed write error (NFS, quota) still shows here.
    if (::close(fd) != 0 && errno != EINTR) return Status::FromErrno(errno, path_);
    return Status::Ok();
  }

 private:
  int fd_;
  std::string path_;
  bool stream_;
};

// Opens a FIFO or a character device (with `regular_too`, a regular file
// too) as a stream, waiting for a FIFO's other end as a shell does;
// anything else is kNotAFile.
Status OpenStream(const std::string& path, int flags, bool regular_too, int* fd_out) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Status::FromErrno(errno, path);
  struct stat st;
  if (::fstat(fd, &st) != 0 ||
      !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || (regular_too && S_ISREG(st.st_mode)))) {
    ::close(fd);
    return Status::Error(Status::Code::kNotAFile, "Bad file mode", path);
  }
  *fd_out = fd;
  return Status::Ok();
}

// Opens a regular file (OpenRegular) as the file object `File`.
template <class File, class Interface>
Status OpenRegularAs(const std::string& path, int flags, std::unique_ptr<Interface>* result) {
  result->reset();
  int fd = -1;
  Status s = OpenRegular(path, flags, &fd);
  if (s.ok()) *result = std::make_unique<File>(fd, path);
  return s;
}

class PosixEnv final : public Env {
 public:
  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override {
    return OpenRegularAs<PosixSequentialFile>(path, O_RDONLY, result);
  }

  Status NewRandomAccessFile(const std::string& path,
                             std::unique_ptr<RandomAccessFile>* result) override {
    return OpenRegularAs<PosixRandomAccessFile>(path, O_RDONLY, result);
  }

  Status OpenRandomWriteFile(const std::string& path,
                             std::unique_ptr<RandomWriteFile>* result) override {
    // No O_CREAT, no O_TRUNC, no O_APPEND: the file is there, and every
    // writer writes its own part of it.
    return OpenRegularAs<PosixRandomWriteFile>(path, O_WRONLY, result);
  }

  Status NewExclusiveFile(const std::string& path, std::unique_ptr<WritableFile>* result) override {
    result->reset();
    int fd;
    do {
      // Private while it is written: what it holds may come from a file
      // that others may not read. The final mode is given before it is
      // put in place.
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Status::FromErrno(errno, path);
    *result = std::make_unique<PosixWritableFile>(fd, path);
    return Status::Ok();
  }

  FileKind GetFileKind(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return FileKind::kMissing;
    return KindOf(st);
  }

  Status GetFileInfo(const std::string& path, FileInfo* info) override {
    *info = FileInfo();
    struct stat lst;
    if (::lstat(path.c_str(), &lst) != 0) {
      return errno == ENOENT || errno == ENOTDIR ? Status::Ok() : Status::FromErrno(errno, path);
    }
    info->is_link = S_ISLNK(lst.st_mode);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Status::Ok();  // a dangling link
    info->kind = KindOf(st);
    info->stream = S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode);
    info->mode = static_cast<uint32_t>(st.st_mode & 07777);
    info->uid = static_cast<uint32_t>(st.st_uid);
    info->gid = static_cast<uint32_t>(st.st_gid);
    info->links = static_cast<uint64_t>(st.st_nlink);
    return Status::Ok();
  }

  Status ResolvePath(const std::string& path, std::string* resolved) override {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return Status::FromErrno(errno, path);
    *resolved = real;
    std::free(real);
    return Status::Ok();
  }

  Status NewStreamReader(const std::string& path,
                         std::unique_ptr<SequentialFile>* result) override {
    result->reset();
    int fd = -1;
    Status s = OpenStream(path, O_RDONLY, /*regular_too=*/true, &fd);
    if (s.ok()) *result = std::make_unique<PosixSequentialFile>(fd, path);
    return s;
  }

  Status NewStreamFile(const std::string& path, std::unique_ptr<WritableFile>* result) override {
    result->reset();
    int fd = -1;
    // No O_CREAT: only what exists is written through, and no O_TRUNC,
    // which means nothing to a device or a FIFO.
    Status s = OpenStream(path, O_WRONLY, /*regular_too=*/false, &fd);
    if (s.ok()) *result = std::make_unique<PosixWritableFile>(fd, path, true);
    return s;
  }

  Status GetFileSize(const std::string& path, uint64_t* size) override {
    *size = 0;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Status::FromErrno(errno, path);
    if (S_ISDIR(st.st_mode)) return Status::FromErrno(EISDIR, path);
    *size = static_cast<uint64_t>(st.st_size);
    return Status::Ok();
  }

  Status GetFileStamp(const std::string& path, std::string* stamp) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Status::FromErrno(errno, path);
    *stamp = std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
             std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
    return Status::Ok();
  }

  Status RemoveFile(const std::string& path) override {
    // lstat, not stat: a link to a folder is an entry of its own and may go;
    // a real folder never does.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return Status::FromErrno(errno, path);
    if (S_ISDIR(st.st_mode)) return Status::FromErrno(EISDIR, path);
    if (::unlink(path.c_str()) != 0) return Status::FromErrno(errno, path);
    return Status::Ok();
  }

  Status RenameFile(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return Status::FromErrno(errno, from + " -> " + to);
    }
    return Status::Ok();
  }

  Status SyncFolder(const std::string& path) override {
    const std::string folder = path.empty() ? "." : path;
    int fd;
    do {
      fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Status::FromErrno(errno, path);
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    // Some file systems cannot sync a folder and say so with EINVAL; there is
    // nothing more to make durable then.
    if (rc != 0 && err != EINVAL) return Status::FromErrno(err, path);
    return Status::Ok();
  }

  Status GetChildren(const std::string& path, std::vector<DirEntry>* result) override {
    result->clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return Status::FromErrno(errno, path);
    const int dfd = ::dirfd(dir);
    Status status;
    for (;;) {
      errno = 0;
      struct dirent* ent = ::readdir(dir);
      if (ent == nullptr) {
        if (errno != 0) status = Status::FromErrno(errno, path);
        break;
      }
      std::string name = ent->d_name;
      if (name == "." || name == "..") continue;
      DirEntry entry{std::move(name), FileKind::kMissing};
      struct stat st;
      // Relative to the open folder, so that a rename of the folder under the
      // listing cannot mix entries of two places.
      if (::fstatat(dfd, entry.name.c_str(), &st, 0) == 0) {
        entry.kind = KindOf(st);
        entry.device = static_cast<uint64_t>(st.st_dev);
        entry.inode = static_cast<uint64_t>(st.st_ino);
      }
      struct stat lst;
      if (::fstatat(dfd, entry.name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.is_link = S_ISLNK(lst.st_mode);
        entry.mine = lst.st_uid == ::geteuid();
      }
      result->push_back(std::move(entry));
    }
    ::closedir(dir);
    if (!status.ok()) result->clear();
    return status;
  }

  bool SameFile(const std::string& a, const std::string& b) override {
    struct stat sa;
    struct stat sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
      return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    return AbsolutePath(a) == AbsolutePath(b);
  }

  std::string FileIdentity(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      return "inode:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    }
    return "path:" + AbsolutePath(path);
  }

  Status CopyPermissions(const std::string& from, const std::string& to) override {
    struct stat st;
    if (::stat(from.c_str(), &st) != 0) return Status::FromErrno(errno, from);
    // The owner and group first: changing them clears the set-user and
    // set-group bits, which the mode then gives back. Either may be refused
    // to a process that is not root (the group when the user is not in
    // it); the file then stays the user's.
    struct stat now;
    if (::stat(to.c_str(), &now) == 0 && (now.st_uid != st.st_uid || now.st_gid != st.st_gid)) {
      if (::chown(to.c_str(), st.st_uid, st.st_gid) != 0) {
        (void)::chown(to.c_str(), static_cast<uid_t>(-1), st.st_gid);
      }
    }
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return Status::FromErrno(errno, to);
    return Status::Ok();
  }

  Status DerivePermissions(const std::vector<std::string>& from, const std::string& to) override {
    mode_t mode = 0777;
    bool any = false;
    for (const std::string& path : from) {
      struct stat st;
      if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      mode &= st.st_mode & 0777;
      any = true;
    }
    if (!any) mode = 0666;
    if (::chmod(to.c_str(), mode & ~Umask()) != 0) return Status::FromErrno(errno, to);
    return Status::Ok();
  }

  Status SetNewFilePermissions(const std::string& path) override {
    if (::chmod(path.c_str(), 0666 & ~Umask()) != 0) return Status::FromErrno(errno, path);
    return Status::Ok();
  }

  void SyncTogether(const std::vector<WritableFile*>& files,
                    std::vector<Status>* results) override {
    results->assign(files.size(), Status::Ok());
    // By file system: one syncfs(2) for each, on the descriptor opened
    // first, so that it reports every write-back failure since (Linux 5.8
    // on). Only when it reports one are the files synced one by one, to
    // find out which failed.
    std::vector<std::pair<dev_t, std::vector<size_t>>> systems;
    for (size_t i = 0; i < files.size(); ++i) {
      auto* posix = dynamic_cast<PosixWritableFile*>(files[i]);
      struct stat st;
      if (posix == nullptr || posix->fd() < 0 || ::fstat(posix->fd(), &st) != 0) {
        (*results)[i] = files[i]->Sync();
        continue;
      }
      auto it = std::find_if(systems.begin(), systems.end(),
                             [&](const auto& s) { return s.first == st.st_dev; });
      if (it == systems.end()) {
        systems.emplace_back(st.st_dev, std::vector<size_t>{});
        it = systems.end() - 1;
      }
      it->second.push_back(i);
    }
    for (const auto& [device, members] : systems) {
      (void)device;
      auto* first = static_cast<PosixWritableFile*>(files[members.front()]);
      if (::syncfs(first->fd()) == 0) continue;
      for (size_t i : members) (*results)[i] = files[i]->Sync();
    }
  }

  bool ProcessRunning(int pid) override {
    if (pid <= 0) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
  }

  std::string AbsolutePath(const std::string& path) override {
    std::string full;
    if (path.empty() || path.front() != '/') {
      std::string cwd = CurrentFolder();
      full = cwd + "/" + path;
    } else {
      full = path;
    }
    return CleanPath(full);
  }

 private:
  // The process's umask, read without changing it: umask(2) would set it
  // for every thread for a moment.
  static mode_t Umask() {
    static const mode_t mask = [] {
      mode_t value = 022;
      if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
          unsigned int m = 0;
          if (std::sscanf(line, "Umask: %o", &m) == 1) {
            value = static_cast<mode_t>(m & 0777);
            break;
          }
        }
        std::fclose(f);
      }
      return value;
    }();
    return mask;
  }

  static std::string CurrentFolder() {
    std::vector<char> buf(4096);
    for (;;) {
      if (::getcwd(buf.data(), buf.size()) != nullptr) return buf.data();
      if (errno != ERANGE) return "/";
      buf.resize(buf.size() * 2);
    }
  }

  // Resolves "." and ".." and drops empty parts, as text only: a ".." after a
  // link goes up from the link's name, not from its target.
  static std::string CleanPath(const std::string& full) {
    std::vector<std::string_view> parts;
    std::string_view rest(full);
    while (!rest.empty()) {
      size_t slash = rest.find('/');
      std::string_view part = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
    if (parts.empty()) return "/";
    std::string out;
    for (std::string_view part : parts) {
      out += '/';
      out += part;
    }
    return out;
  }
};

}  // namespace

Env* Env::Default() {
  static PosixEnv* env = new PosixEnv();
  return env;
}

}  // namespace quillmere
