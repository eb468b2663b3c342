// SPDX-License-Identifier: GPL-3.0-or-later
// One piece of background work for the window at a time, from its start to
// its end: the thread it runs on, the questions it puts to the window (a
// message box the work waits for), and the window giving it up when it
// closes. The run and the folder scans both go through it.
//
// A WorkerThread lives on the window's thread and is used from it, except
// AskWindow and Abandoned, which the work calls from its own thread.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>

class QThread;

namespace quillmere {

class WorkerThread : public QObject {
  Q_OBJECT

 public:
  explicit WorkerThread(QObject* parent = nullptr);
  // Abandons work still going and waits for it (AbandonAndWait).
  ~WorkerThread() override;

  // Runs `work` on a new thread unless work is going; false when it is.
  bool Start(std::function<void()> work);
  // From the start until Finished is emitted, or AbandonAndWait returns.
  bool IsRunning() const { return thread_ != nullptr; }

  // Called by the work: runs `on_window` on the window's thread and returns
  // once it has (a box shown there has been closed). Once the work is
  // abandoned it returns at once and `on_window` does not run.
  void AskWindow(const std::function<void()>& on_window);
  // True once the window has given the work up; the work should end soon.
  bool Abandoned() const { return abandoned_; }

  // Gives the work up without waiting: its later questions are answered at
  // once, unseen, and Finished is not emitted for it.
  void Abandon();
  // Abandons the work and returns once its thread has ended. The work's
  // questions are answered (unseen) meanwhile, so the window's thread may
  // wait here although the work is waiting for it.
  void AbandonAndWait();

 signals:
  // The work has returned and its thread is gone. Whatever the work wrote
  // for the window may be read now.
  void Finished();

 private:
  void OnThreadFinished();

  QThread* thread_ = nullptr;
  // Tells a thread's end, delivered late, from the end of a later one.
  uint64_t generation_ = 0;
  std::atomic<bool> abandoned_{false};
};

}  // namespace quillmere
