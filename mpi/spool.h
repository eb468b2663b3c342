// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes a rank keeps for later (its rendered pieces of a result, keys that
// wait for their turn, its counts): in memory up to a limit, past it in a
// private file of the rank's own, written and read through the Env.
// Failures are named by the spool's folder. One thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/files/env.h"
#include "engine/status.h"
#include "mpi/job_files.h"

namespace quillmere {

// What a spool keeps in memory unless told otherwise.
inline constexpr size_t kSpoolMemory = size_t{64} << 20;

class Spool {
 public:
  Spool(Env* env, std::string folder, JobFiles* job, size_t memory = kSpoolMemory);
  // Removes its file.
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  Status Append(std::string_view bytes);
  uint64_t size() const { return size_; }
  // Up to `most` bytes from `at` into *out (empty at the end).
  Status ReadAt(uint64_t at, size_t most, std::string* out);
  // Calls out(bytes) with everything, in order, in parts; stops at the
  // first failure, its own or out's.
  template <typename Out>
  Status ForEach(const Out& out) {
    if (on_disk_ > 0) {
      std::string part;
      const size_t most = std::min(memory_limit_, size_t{4} << 20);
      for (uint64_t at = 0; at < on_disk_; at += part.size()) {
        Status s = ReadAt(at, most, &part);
        if (s.ok()) s = out(std::string_view(part));
        if (!s.ok()) return s;
      }
    }
    return memory_.empty() ? Status::Ok() : out(std::string_view(memory_));
  }

 private:
  Status Flush();
  Status Named(const Status& s) const;

  Env* env_;
  std::string folder_;
  JobFiles* job_;
  size_t memory_limit_;
  std::string memory_;
  std::string path_;
  std::unique_ptr<WritableFile> writer_;
  std::unique_ptr<RandomAccessFile> reader_;
  uint64_t on_disk_ = 0;
  uint64_t size_ = 0;
};

}  // namespace quillmere
