// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpi/job_files.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quillmere {
namespace {

// The paths, as C strings a signal handler may read: a slot holds one
// path or null. A slot is taken by compare-and-swap, so that any of the
// rank's threads may make a file; each path is given back once.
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

JobFiles::JobFiles(Env* env) : env_(env) {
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
      (void)env_->RemoveFile(p);
      std::free(p);
    }
  }
}

Status JobFiles::NewPrivateFile(const std::string& folder, PrivateKind kind, std::string_view label,
                                std::string* path, std::unique_ptr<WritableFile>* file) {
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
  // Names are fresh every time; one taken meanwhile is passed over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    *path = prefix + PrivateFileName(kind, label);
    Status s = env_->NewExclusiveFile(*path, file);
    if (s.ok()) {
      Add(*path);
      return s;
    }
    if (s.code() != Status::Code::kAlreadyExists) return s;
  }
  return Status::Error(Status::Code::kIoError, "No free temporary name", folder);
}

void JobFiles::Register(const std::string& path) { Add(path); }

void JobFiles::Forget(const std::string& path) { Drop(path); }

void JobFiles::Remove(const std::string& path) {
  (void)env_->RemoveFile(path);
  Drop(path);
}

}  // namespace quillmere
