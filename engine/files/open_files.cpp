// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/files/open_files.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <mutex>

namespace quillmere {
namespace {

constexpr rlim_t kHighestLimit = rlim_t{1} << 20;
constexpr size_t kReserve = 64;

// Asks for the hard limit, capped at 2^20; if setrlimit refuses, the soft limit stays as it was,
// and 1024 is assumed when getrlimit fails.
rlim_t RaisedLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  const rlim_t wanted = std::min(limit.rlim_max, kHighestLimit);
  if (limit.rlim_cur < wanted) {
    struct rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

size_t OpenNow() {
  DIR* dir = ::opendir("/proc/self/fd");
  // Without /proc the open count is taken as kReserve, so the reserve is counted twice.
  if (dir == nullptr) return kReserve;
  size_t count = 0;
  while (::readdir(dir) != nullptr) ++count;
  ::closedir(dir);
  return count;  // "." and "..", and the listing's own, err on the safe side
}

}  // namespace

size_t FreeFileDescriptors() {
  static std::once_flag once;
  static rlim_t limit = 0;
  // The limit is raised and read once per process; later calls reuse it.
  std::call_once(once, [] { limit = RaisedLimit(); });
  const size_t used = OpenNow() + kReserve;
  // Example: limit 4096 with 30 entries listed gives 30 + 64 = 94 used and 4002 free.
  return limit > used ? static_cast<size_t>(limit - used) : 0;
}

size_t ResultsHeldOpen(size_t files_per_result, size_t most) {
  // A files_per_result of 0 counts as 1. Example: 4002 free at 3 each is 1334, clamped to 500 when
  // most is 500.
  const size_t free = FreeFileDescriptors() / std::max<size_t>(1, files_per_result);
  return std::clamp<size_t>(free, 1, most);
}

}  // namespace quillmere
