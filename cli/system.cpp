// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/system.h"

#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quillmere {

bool FdTerminal::IsTerminal() { return ::isatty(fd_) == 1; }

int FdTerminal::Columns() {
  struct winsize size {};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 0;
}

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
