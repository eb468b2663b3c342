// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/system.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>

namespace quillmere {

bool FdTerminal::IsTerminal() { return ::isatty(fd_) == 1; }

// 0 when the ioctl fails, as on a descriptor that is not a terminal, or when it reports a width of
// 0.
int FdTerminal::Columns() {
  struct winsize size {};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 0;
}

// A write may take only part of the data: the written prefix is dropped and the rest written
// again, and an interrupted write is retried.
Status WriteAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno(errno, name);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Status::Ok();
}

int FinishStandardOutput(const std::string& program, int code, FdWriter* out,
                         std::string_view text) {
  Status written = text.empty() ? Status::Ok() : out->Append(text);
  // Checked after `text` is written, so a closed pipe met by --help output also ends the process
  // by the signal; main set SIGPIPE to be ignored, so the default action is restored first.
  if (out->reader_gone().load(std::memory_order_relaxed)) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  if (!written.ok()) {
    std::cerr << program << ": write error: " << written.SystemMessage() << '\n';
    return 2;
  }
  return code;
}

bool FdReader::BytesLeft(uint64_t* bytes) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return false;
  *bytes = st.st_size > at ? static_cast<uint64_t>(st.st_size - at) : 0;
  return true;
}

Status FdReader::Read(size_t n, char* scratch, size_t* read) {
  for (;;) {
    const ssize_t got = ::read(fd_, scratch, n);
    if (got >= 0) {
      *read = static_cast<size_t>(got);
      return Status::Ok();
    }
    if (errno != EINTR) return Status::FromErrno(errno, name_);
  }
}

}  // namespace quillmere
