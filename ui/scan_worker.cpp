// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/scan_worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <utility>

namespace quillmere {

class ScanWorker::Observer : public ScanObserver {
 public:
  explicit Observer(ScanWorker* worker) : worker_(worker) {}

  bool OnFolder(const ScanProgress&) override { return !worker_->abandoned_; }

  void OnError(const ErrorReport& report) override {
    worker_->AskWindow(QString::fromUtf8(report.description), QString::fromUtf8(report.location),
                       report.step);
  }

 private:
  ScanWorker* worker_;
};

ScanWorker::ScanWorker(Env* env, QObject* parent) : QObject(parent), env_(env) {}

ScanWorker::~ScanWorker() { AbandonAndWait(); }

void ScanWorker::AskWindow(const QString& description, const QString& location, int step) {
  if (abandoned_) return;
  QMetaObject::invokeMethod(
      this,
      [this, description, location, step] {
        if (!abandoned_) emit ErrorReported(description, location, step);
      },
      Qt::BlockingQueuedConnection);
}

bool ScanWorker::Start(Scan scan) {
  if (thread_ != nullptr) return false;
  abandoned_ = false;
  paths_.clear();
  thread_ = QThread::create([this, scan = std::move(scan)] {
    Observer observer(this);
    IntakeResult result = scan(&observer, env_);
    // A stopped scan is one the window abandoned: nothing of it is listed.
    if (result.stopped) return;
    // Decoding here keeps the window's share of a big tree to the insertion.
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(result.paths.size()));
    for (const std::string& path : result.paths) {
      paths.append(QFile::decodeName(QByteArray::fromStdString(path)));
    }
    paths_ = std::move(paths);
  });
  // A scan abandoned before its end was delivered must not end a later one.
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

void ScanWorker::AbandonAndWait() {
  if (thread_ == nullptr) return;
  abandoned_ = true;
  // Its end, once posted, is delivered by the loop below: it must not end
  // the scan a second time.
  ++generation_;
  // The scan may be waiting for an answer from this thread: deliver those
  // requests (they return at once now) while waiting for it to end.
  while (!thread_->wait(QDeadlineTimer(20))) {
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  }
  delete thread_;
  thread_ = nullptr;
  paths_.clear();
}

void ScanWorker::OnThreadFinished() {
  if (thread_ == nullptr) return;
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  const QStringList paths = std::move(paths_);
  paths_.clear();
  emit Finished(paths);
}

}  // namespace quillmere
