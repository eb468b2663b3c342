// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpi/job_files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quillmere {
namespace {

// The paths, as C strings a signal handler may read: a slot holds one
// path or null. Slots are taken and given back by the rank's one thread.
constexpr size_t kSlots = 4096;
std::atomic<char*> g_slots[kSlots];

void RemoveAllAndExit(int sig) {
  for (std::atomic<char*>& slot : g_slots) {
    char* path = slot.load(std::memory_order_acquire);
    if (path != nullptr) (void)::unlink(path);
  }
  // The default action, now that the files are gone.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void Add(const std::string& path) {
  char* copy = ::strdup(path.c_str());
  if (copy == nullptr) return;
  for (std::atomic<char*>& slot : g_slots) {
    char* expected = nullptr;
    if (slot.compare_exchange_strong(expected, copy, std::memory_order_acq_rel)) return;
  }
  std::free(copy);  // more files than slots: left to the next run's clearing
}

void Drop(const std::string& path) {
  for (std::atomic<char*>& slot : g_slots) {
    char* p = slot.load(std::memory_order_acquire);
    if (p != nullptr && path == p) {
      slot.store(nullptr, std::memory_order_release);
      std::free(p);
      return;
    }
  }
}

}  // namespace

JobFiles::JobFiles() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = &RemoveAllAndExit;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

JobFiles::~JobFiles() {
  for (std::atomic<char*>& slot : g_slots) {
    char* p = slot.exchange(nullptr, std::memory_order_acq_rel);
    if (p != nullptr) {
      (void)::unlink(p);
      std::free(p);
    }
  }
}

std::string JobFiles::NewPrivateFile(const std::string& folder, PrivateKind kind,
                                     std::string_view label, int* fd) {
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix + PrivateFileName(kind, label);
    do {
      *fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (*fd < 0 && errno == EINTR);
    if (*fd >= 0) {
      Add(path);
      return path;
    }
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

void JobFiles::Register(const std::string& path) { Add(path); }

void JobFiles::Forget(const std::string& path) { Drop(path); }

void JobFiles::Remove(const std::string& path) {
  (void)::unlink(path.c_str());
  Drop(path);
}

Status WriteAllAt(int fd, std::string_view bytes, uint64_t offset, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno(errno, path);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return Status::Ok();
}

}  // namespace quillmere
