// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/worker_thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <utility>

namespace quillmere {

WorkerThread::WorkerThread(QObject* parent) : QObject(parent) {}

WorkerThread::~WorkerThread() { AbandonAndWait(); }

bool WorkerThread::Start(std::function<void()> work) {
  if (thread_ != nullptr) return false;
  abandoned_ = false;
  thread_ = QThread::create(std::move(work));
  const uint64_t generation = ++generation_;
  connect(
      thread_, &QThread::finished, this,
      [this, generation] {
        if (generation == generation_) OnThreadFinished();
      },
      Qt::QueuedConnection);
  thread_->start();
  return true;
}

void WorkerThread::AskWindow(const std::function<void()>& on_window) {
  if (abandoned_) return;
  // The window may give the work up while the question is on its way.
  QMetaObject::invokeMethod(
      this,
      [this, &on_window] {
        if (!abandoned_) on_window();
      },
      Qt::BlockingQueuedConnection);
}

void WorkerThread::Abandon() { abandoned_ = true; }

void WorkerThread::AbandonAndWait() {
  if (thread_ == nullptr) return;
  Abandon();
  // The thread's end, once posted, is delivered by the loop below: it must
  // not end the work a second time.
  ++generation_;
  // The work may be waiting for an answer from this thread: deliver those
  // questions (they return at once now) while waiting for it to end.
  while (!thread_->wait(QDeadlineTimer(20))) {
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  }
  delete thread_;
  thread_ = nullptr;
}

void WorkerThread::OnThreadFinished() {
  if (thread_ == nullptr) return;
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  if (!abandoned_) emit Finished();
}

}  // namespace quillmere
