// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/scan_worker.h"

#include <QFile>
#include <utility>

namespace quillmere {

// Reports from the scan. OnFolder lets the scan go on only while the window has not abandoned it,
// so Abandon takes effect at the next folder.
class ScanWorker::Observer : public ScanObserver {
 public:
  explicit Observer(ScanWorker* worker) : worker_(worker) {}

  bool OnFolder(const ScanProgress&) override { return !worker_->thread_.Abandoned(); }

  void OnError(const ErrorReport& report) override {
    const QString description = QString::fromUtf8(report.description);
    const QString location = QString::fromUtf8(report.location);
    const int step = report.step;
    // The report is copied into QStrings first. AskWindow blocks the scan until the window's
    // handler returns, and does nothing once the work is abandoned.
    worker_->thread_.AskWindow([worker = worker_, description, location, step] {
      emit worker->ErrorReported(description, location, step);
    });
  }

 private:
  ScanWorker* worker_;
};

ScanWorker::ScanWorker(Env* env, QObject* parent) : QObject(parent), env_(env) {
  connect(&thread_, &WorkerThread::Finished, this, [this] {
    // Moved out and then cleared, so the next scan starts from an empty list. This runs only after
    // the thread has ended, so the scan no longer writes the list.
    const QStringList paths = std::move(paths_);
    paths_.clear();
    emit Finished(paths);
  });
}

ScanWorker::~ScanWorker() { AbandonAndWait(); }

bool ScanWorker::Start(Scan scan) {
  if (thread_.IsRunning()) return false;
  paths_.clear();
  return thread_.Start([this, scan = std::move(scan)] {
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
}

void ScanWorker::AbandonAndWait() {
  thread_.AbandonAndWait();
  // No Finished follows an abandoned scan, so whatever it stored is dropped here.
  paths_.clear();
}

}  // namespace quillmere
