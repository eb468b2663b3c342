// SPDX-License-Identifier: GPL-3.0-or-later
// What the command line asks of the operating system beyond the engine's
// Env: the terminal on standard error, a clock, the processors it may use,
// and whole reads and writes on its standard streams. The terminal and the
// clock are interfaces so that tests replace them.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/files/env.h"
#include "engine/status.h"

namespace quillmere {

// Standard error as a terminal. Called from the run's thread only.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // True when standard error is a terminal.
  virtual bool IsTerminal() = 0;
  // Its width in columns now (it may change during a run), 0 when unknown.
  virtual int Columns() = 0;
};

// A monotonic clock.
class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
};

// The terminal behind a file descriptor.
class FdTerminal final : public Terminal {
 public:
  explicit FdTerminal(int fd) : fd_(fd) {}
  bool IsTerminal() override;
  int Columns() override;

 private:
  int fd_;
};

class SteadyClock final : public Clock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
};

// Writes all of `data` to `fd`, going on after short writes and signals.
// A failure is named `name`.
Status WriteAll(int fd, std::string_view data, const std::string& name);

// Standard input as a file the run reads.
class FdReader final : public SequentialFile {
 public:
  FdReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Status Read(size_t n, char* scratch, size_t* read) override;
  // The bytes left to read when the descriptor is a regular file (standard
  // input redirected from a file); false for a pipe, a terminal or a device,
  // whose length cannot be told ahead.
  bool BytesLeft(uint64_t* bytes) const;

 private:
  int fd_;
  std::string name_;
};

// Standard output as the file the kept entities go to. Neither synced nor
// closed: the descriptor belongs to the process.
// The name failures of standard output carry; told as "write error: ...",
// as GNU tools tell them.
inline constexpr const char* kStandardOutputName = "standard output";

class FdWriter final : public WritableFile {
 public:
  FdWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Status Append(std::string_view data) override {
    Status s = WriteAll(fd_, data, name_);
    if (s.error_number() == EPIPE) reader_gone_.store(true, std::memory_order_relaxed);
    return s;
  }
  Status Sync() override { return Status::Ok(); }
  Status Close() override { return Status::Ok(); }
  // Set once a write found that nobody reads the other end any more (a
  // pipe into `head`): the run may stop, as there is no one to write for.
  const std::atomic<bool>& reader_gone() const { return reader_gone_; }

 private:
  int fd_;
  std::string name_;
  std::atomic<bool> reader_gone_{false};
};

// The end of a program that writes to standard output (`out`), as GNU
// tools end: writes `text` (--help, --version) first; when the reader went
// away, the process ends as a closed pipe ends it, quietly (SIGPIPE); when
// the text could not be written (a full disk), "PROGRAM: write error:
// ..." and exit code 2; otherwise `code`.
int FinishStandardOutput(const std::string& program, int code, FdWriter* out,
                         std::string_view text);

}  // namespace quillmere
