// SPDX-License-Identifier: GPL-3.0-or-later
// A file system for window tests that catches the worker in the middle: the
// first file opened for reading, or folder listed, whose path matches what
// the test holds at waits until the test opens the gate.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/textfile/env.h"

namespace quillmere::testing {

class GateEnv : public EnvWrapper {
 public:
  GateEnv() : EnvWrapper(Env::Default()) {}

  // Holds the next call that touches a path for which `where` is true. May
  // be set while another call is held, before that one is let go.
  void HoldAt(std::function<bool(const std::string&)> where) {
    std::lock_guard<std::mutex> lock(mutex_);
    where_ = std::move(where);
  }
  // A call is waiting at the gate.
  bool Held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }
  // Lets the held call go on.
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }

  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* result) override {
    Pass(path);
    return EnvWrapper::NewSequentialFile(path, result);
  }
  Status GetChildren(const std::string& path, std::vector<DirEntry>* result) override {
    Pass(path);
    return EnvWrapper::GetChildren(path, result);
  }

 private:
  void Pass(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (held_ || !where_ || !where_(path)) return;
    where_ = nullptr;
    held_ = true;
    changed_.wait(lock, [this] { return !held_; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<bool(const std::string&)> where_;
  bool held_ = false;
};

}  // namespace quillmere::testing
