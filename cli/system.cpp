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

int UsableProcessors() {
  // The mask may be larger than the fixed cpu_set_t on machines with more
  // than 1024 processors: grow it until the kernel accepts it.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    if (::sched_getaffinity(0, bytes, set) == 0) {
      const int count = CPU_COUNT_S(bytes, set);
      CPU_FREE(set);
      return count > 0 ? count : 1;
    }
    CPU_FREE(set);
    if (errno != EINVAL) break;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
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
