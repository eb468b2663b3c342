// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>

#include "cli/cli_app.h"

namespace {

class FdReader final : public quillmere::SequentialFile {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  quillmere::Status Read(size_t n, char* scratch, size_t* read) override {
    for (;;) {
      ssize_t got = ::read(fd_, scratch, n);
      if (got >= 0) {
        *read = static_cast<size_t>(got);
        return quillmere::Status::Ok();
      }
      if (errno != EINTR) return quillmere::Status::FromErrno(errno, "-");
    }
  }

 private:
  int fd_;
};

class FdWriter final : public quillmere::WritableFile {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  quillmere::Status Append(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return quillmere::Status::FromErrno(errno, "standard output");
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return quillmere::Status::Ok();
  }
  quillmere::Status Sync() override { return quillmere::Status::Ok(); }
  quillmere::Status Close() override { return quillmere::Status::Ok(); }

 private:
  int fd_;
};

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output is reported as a write failure, not a
  // silent death.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit a write then fails with EFBIG and is reported like
  // a full disk, instead of the signal ending the process mid-run.
  std::signal(SIGXFSZ, SIG_IGN);
  FdReader in(STDIN_FILENO);
  FdWriter out(STDOUT_FILENO);
  quillmere::CliStreams streams{&in, &out, &std::cout, &std::cerr};
  return quillmere::RunCli(std::vector<std::string>(argv, argv + argc), streams);
}
