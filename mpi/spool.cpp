// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpi/spool.h"

#include <cerrno>

#include "engine/files/private_files.h"

namespace quillmere {

Spool::Spool(Env* env, std::string folder, JobFiles* job, size_t memory)
    : env_(env), folder_(std::move(folder)), job_(job), memory_limit_(memory) {}

// Resets the reader and writer before removing the private file, so no handle stays open on it;
// when no file was ever made, nothing is removed.
Spool::~Spool() {
  reader_.reset();
  writer_.reset();
  if (!path_.empty()) job_->Remove(path_);
}

Status Spool::Named(const Status& s) const { return s.ok() ? s : s.WithPath(folder_); }

Status Spool::Append(std::string_view bytes) {
  size_ += bytes.size();
  memory_.append(bytes);
  // Bytes stay in memory below the limit; reaching it flushes all held bytes. E.g. limit 64 KiB,
  // appends of 40 and 40 KiB: the second flushes 80 KiB.
  if (memory_.size() < memory_limit_) return Status::Ok();
  return Flush();
}

Status Spool::Flush() {
  if (writer_ == nullptr) {
    RemoveLeftovers(env_, folder_);
    // The file is made on the first flush only; later flushes append. On failure path_ is cleared,
    // so the destructor removes nothing.
    Status s = job_->NewPrivateFile(folder_, PrivateKind::kSpill, "spool", &path_, &writer_);
    if (!s.ok()) {
      path_.clear();
      return Named(s);
    }
  }
  Status s = writer_->Append(memory_);
  // The file holds the first on_disk_ bytes and memory_ the rest, so ReadAt splits positions
  // there.
  on_disk_ += memory_.size();
  memory_.clear();
  return Named(s);
}

Status Spool::ReadAt(uint64_t at, size_t most, std::string* out) {
  out->clear();
  if (at < on_disk_) {
    if (reader_ == nullptr) {
      Status s = env_->NewRandomAccessFile(path_, &reader_);
      if (!s.ok()) return Named(s);
    }
    out->resize(static_cast<size_t>(std::min<uint64_t>(most, on_disk_ - at)));
    size_t got = 0;
    Status s = reader_->Read(at, out->size(), out->data(), &got);
    // An empty read below on_disk_ fails, so ForEach, which advances by each part's size, cannot
    // loop forever.
    if (s.ok() && got == 0) s = Status::FromErrno(EIO, folder_);
    out->resize(got);
    return Named(s);
  }
  const uint64_t in_memory = at - on_disk_;
  if (in_memory < memory_.size()) {
    out->assign(memory_, static_cast<size_t>(in_memory),
                std::min<size_t>(most, memory_.size() - static_cast<size_t>(in_memory)));
  }
  return Status::Ok();
}

}  // namespace quillmere
