// SPDX-License-Identifier: GPL-3.0-or-later
// An Env for tests that fails chosen calls with chosen errno values, for every
// path that contains a given piece of text, and records removals and renames
// in the order they happen.
//
//   FaultEnv env;                               // wraps Env::Default()
//   env.FailOpenRead("a.txt", EACCES);
//   env.FailWriteAfter("out/", 100, ENOSPC);    // the 101st byte fails
//   env.FailRename("list.txt", EIO);            // matched on the destination
//   env.FailRemove("list.txt");                 // the file stays
//   ... run ...
//   EXPECT_EQ(env.calls(), (std::vector<std::string>{"remove /t/x.txt"}));
//   env.Clear();                                // every call passes again
//
// Faults stay until Clear(). The failures are Status::FromErrno values, so
// they carry the same codes and messages as real ones. Files opened through a
// FaultEnv must not outlive it. Safe to use from one run thread beside the
// test's own thread.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/files/env.h"

namespace quillmere {

class FaultEnv : public EnvWrapper {
 public:
  explicit FaultEnv(Env* target = Env::Default()) : EnvWrapper(target) {}

  // NewSequentialFile and NewRandomAccessFile fail.
  void FailOpenRead(std::string piece, int err) { Add(Op::kOpenRead, std::move(piece), err); }
  // Reads go well for the first `bytes` bytes of each opened file, then fail;
  // read at offsets, for the bytes before offset `bytes`.
  void FailReadAfter(std::string piece, uint64_t bytes, int err) {
    Add(Op::kRead, std::move(piece), err, bytes);
  }
  // NewExclusiveFile fails.
  void FailCreate(std::string piece, int err) { Add(Op::kCreate, std::move(piece), err); }
  // Writes fail once `bytes` bytes in all have been appended to the path
  // through this Env (summed over every opening); written at offsets, past
  // offset `bytes`, whoever writes them (as a file that cannot grow past
  // that size: the same for every process). A write that crosses the limit
  // fails whole, or with `short_write` first writes the bytes up to the
  // limit, as a filling disk does.
  void FailWriteAfter(std::string piece, uint64_t bytes, int err, bool short_write = false) {
    Add(Op::kWrite, std::move(piece), err, bytes, short_write);
  }
  // WritableFile::Sync and RandomWriteFile::Sync fail.
  void FailSync(std::string piece, int err) { Add(Op::kSync, std::move(piece), err); }
  // RenameFile fails when the destination matches.
  void FailRename(std::string piece, int err) { Add(Op::kRename, std::move(piece), err); }
  // RemoveFile fails and leaves the file.
  void FailRemove(std::string piece, int err = EACCES) { Add(Op::kRemove, std::move(piece), err); }
  // GetChildren fails for a matching folder.
  void FailGetChildren(std::string piece, int err) { Add(Op::kChildren, std::move(piece), err); }

  // Drops every fault and the byte counts of FailWriteAfter; the record of
  // calls stays.
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    faults_.clear();
    written_.clear();
  }

  // "remove <path>" and "rename <from> -> <to>", attempted calls in order,
  // failed ones included.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.clear();
  }

  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override {
    if (auto f = Find(Op::kOpenRead, path)) return Status::FromErrno(f->err, path);
    Status s = target()->NewSequentialFile(path, result);
    if (!s.ok()) return s;
    if (auto f = Find(Op::kRead, path)) {
      *result = std::make_unique<FaultReader>(std::move(*result), path, f->bytes, f->err);
    }
    return s;
  }

  Status NewRandomAccessFile(const std::string& path,
                             std::unique_ptr<RandomAccessFile>* result) override {
    if (auto f = Find(Op::kOpenRead, path)) return Status::FromErrno(f->err, path);
    Status s = target()->NewRandomAccessFile(path, result);
    if (!s.ok()) return s;
    if (auto f = Find(Op::kRead, path)) {
      *result = std::make_unique<FaultRandomReader>(std::move(*result), path, f->bytes, f->err);
    }
    return s;
  }

  Status OpenRandomWriteFile(const std::string& path,
                             std::unique_ptr<RandomWriteFile>* result) override {
    Status s = target()->OpenRandomWriteFile(path, result);
    if (s.ok()) *result = std::make_unique<FaultRandomWriter>(this, std::move(*result), path);
    return s;
  }

  Status NewExclusiveFile(const std::string& path, std::unique_ptr<WritableFile>* result) override {
    if (auto f = Find(Op::kCreate, path)) return Status::FromErrno(f->err, path);
    Status s = target()->NewExclusiveFile(path, result);
    if (s.ok()) *result = std::make_unique<FaultWriter>(this, std::move(*result), path);
    return s;
  }

  Status RemoveFile(const std::string& path) override {
    Record("remove " + path);
    if (auto f = Find(Op::kRemove, path)) return Status::FromErrno(f->err, path);
    return target()->RemoveFile(path);
  }

  Status RenameFile(const std::string& from, const std::string& to) override {
    Record("rename " + from + " -> " + to);
    if (auto f = Find(Op::kRename, to)) return Status::FromErrno(f->err, from + " -> " + to);
    return target()->RenameFile(from, to);
  }

  Status GetChildren(const std::string& path, std::vector<DirEntry>* result) override {
    if (auto f = Find(Op::kChildren, path)) {
      result->clear();
      return Status::FromErrno(f->err, path);
    }
    return target()->GetChildren(path, result);
  }

 private:
  enum class Op { kOpenRead, kRead, kCreate, kWrite, kSync, kRename, kRemove, kChildren };

  struct Fault {
    Op op;
    std::string piece;
    int err;
    uint64_t bytes;
    bool short_write;
  };

  class FaultReader final : public SequentialFile {
   public:
    FaultReader(std::unique_ptr<SequentialFile> base, std::string path, uint64_t limit, int err)
        : base_(std::move(base)), path_(std::move(path)), limit_(limit), err_(err) {}

    Status Read(size_t n, char* scratch, size_t* read) override {
      *read = 0;
      if (done_ >= limit_ && n > 0) return Status::FromErrno(err_, path_);
      uint64_t allowed = limit_ - done_;
      if (n > allowed) n = static_cast<size_t>(allowed);
      Status s = base_->Read(n, scratch, read);
      done_ += *read;
      return s;
    }

   private:
    std::unique_ptr<SequentialFile> base_;
    std::string path_;
    uint64_t limit_;
    int err_;
    uint64_t done_ = 0;
  };

  class FaultRandomReader final : public RandomAccessFile {
   public:
    FaultRandomReader(std::unique_ptr<RandomAccessFile> base, std::string path, uint64_t limit,
                      int err)
        : base_(std::move(base)), path_(std::move(path)), limit_(limit), err_(err) {}

    Status Read(uint64_t offset, size_t n, char* scratch, size_t* read) override {
      *read = 0;
      if (offset >= limit_ && n > 0) return Status::FromErrno(err_, path_);
      if (n > limit_ - offset) n = static_cast<size_t>(limit_ - offset);
      return base_->Read(offset, n, scratch, read);
    }

   private:
    std::unique_ptr<RandomAccessFile> base_;
    std::string path_;
    uint64_t limit_;
    int err_;
  };

  class FaultWriter final : public WritableFile {
   public:
    FaultWriter(FaultEnv* env, std::unique_ptr<WritableFile> base, std::string path)
        : env_(env), base_(std::move(base)), path_(std::move(path)) {}

    Status Append(std::string_view data) override {
      size_t allowed = data.size();
      std::optional<Fault> fault = env_->Find(Op::kWrite, path_);
      if (fault) {
        uint64_t before = env_->Written(path_);
        uint64_t room = before >= fault->bytes ? 0 : fault->bytes - before;
        if (data.size() > room) allowed = fault->short_write ? static_cast<size_t>(room) : 0;
      }
      if (allowed > 0) {
        Status s = base_->Append(data.substr(0, allowed));
        if (!s.ok()) return s;
        env_->AddWritten(path_, allowed);
      }
      if (allowed < data.size()) return Status::FromErrno(fault->err, path_);
      return Status::Ok();
    }

    Status Sync() override {
      if (auto f = env_->Find(Op::kSync, path_)) return Status::FromErrno(f->err, path_);
      return base_->Sync();
    }

    Status Close() override { return base_->Close(); }

   private:
    FaultEnv* env_;
    std::unique_ptr<WritableFile> base_;
    std::string path_;
  };

  class FaultRandomWriter final : public RandomWriteFile {
   public:
    FaultRandomWriter(FaultEnv* env, std::unique_ptr<RandomWriteFile> base, std::string path)
        : env_(env), base_(std::move(base)), path_(std::move(path)) {}

    Status Write(uint64_t offset, std::string_view data) override {
      size_t allowed = data.size();
      std::optional<Fault> fault = env_->Find(Op::kWrite, path_);
      if (fault) {
        const uint64_t room = offset >= fault->bytes ? 0 : fault->bytes - offset;
        if (data.size() > room) allowed = fault->short_write ? static_cast<size_t>(room) : 0;
      }
      if (allowed > 0) {
        Status s = base_->Write(offset, data.substr(0, allowed));
        if (!s.ok()) return s;
      }
      if (allowed < data.size()) return Status::FromErrno(fault->err, path_);
      return Status::Ok();
    }

    Status Sync() override {
      if (auto f = env_->Find(Op::kSync, path_)) return Status::FromErrno(f->err, path_);
      return base_->Sync();
    }

    Status Close() override { return base_->Close(); }

   private:
    FaultEnv* env_;
    std::unique_ptr<RandomWriteFile> base_;
    std::string path_;
  };

  void Add(Op op, std::string piece, int err, uint64_t bytes = 0, bool short_write = false) {
    std::lock_guard<std::mutex> lock(mu_);
    faults_.push_back(Fault{op, std::move(piece), err, bytes, short_write});
  }

  std::optional<Fault> Find(Op op, std::string_view path) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Fault& f : faults_) {
      if (f.op == op && path.find(f.piece) != std::string_view::npos) return f;
    }
    return std::nullopt;
  }

  void Record(std::string call) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(call));
  }

  uint64_t Written(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = written_.find(path);
    return it == written_.end() ? 0 : it->second;
  }

  void AddWritten(const std::string& path, uint64_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    written_[path] += n;
  }

  mutable std::mutex mu_;
  std::vector<Fault> faults_;
  std::map<std::string, uint64_t> written_;
  std::vector<std::string> calls_;
};

}  // namespace quillmere
