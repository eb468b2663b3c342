// SPDX-License-Identifier: GPL-3.0-or-later
// A file system for window tests that catches the worker in the middle: the
// first file opened for reading, or folder listed, whose path matches what
// the test holds at waits until the test opens the gate.
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/files/env.h"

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

// Opens the gate the moment `window` hides. The window tells its work to
// stop before it hides, then waits for it: a call held at the gate goes on
// only once the work has been given up, whatever the timing.
class OpenGateOnHide : public QObject {
 public:
  OpenGateOnHide(QWidget* window, GateEnv* gate) : gate_(gate) { window->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide) gate_->Open();
    return QObject::eventFilter(watched, event);
  }

 private:
  GateEnv* gate_;
};

}  // namespace quillmere::testing
