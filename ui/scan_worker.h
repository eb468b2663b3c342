// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a folder scan for the window on a worker thread: "Add All File(s) In
// Folder" and dropping files and folders on the list. Error reports are
// handed to the window's thread and the scan waits until they are answered;
// the paths found come back in one piece when the scan ends, so the list
// takes them in one insertion.
//
// A ScanWorker lives on the window's thread and is used from it only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "filelist/folder_intake.h"
#include "ui/worker_thread.h"

namespace quillmere {

class ScanWorker : public QObject {
  Q_OBJECT

 public:
  // The scan itself, run on the worker thread with the observer to report
  // through and the file system to use.
  using Scan = std::function<IntakeResult(ScanObserver*, Env*)>;

  explicit ScanWorker(Env* env, QObject* parent = nullptr);
  // Stops a scan still going and waits for it, answering its reports unseen.
  ~ScanWorker() override;

  // Starts a scan unless one is going; returns false when one is.
  bool Start(Scan scan);
  // True from Start until Finished (or AbandonAndWait).
  bool IsRunning() const { return thread_.IsRunning(); }
  // Tells a scan still going to stop at its next folder, without waiting:
  // for a window that is going away. Call AbandonAndWait after.
  void Abandon() { thread_.Abandon(); }
  // Stops a scan still going at its next folder and returns once it has
  // ended. Its error reports are answered (unseen) meanwhile, so this may be
  // called from the window's thread. Finished is not emitted.
  void AbandonAndWait();

 signals:
  // Emitted on the window's thread; the scan waits until the handler returns.
  void ErrorReported(const QString& description, const QString& location, int step);
  // The scan has returned and its thread is gone. `paths` are to be appended
  // in this order.
  void Finished(const QStringList& paths);

 private:
  class Observer;

  Env* env_;
  WorkerThread thread_;
  // Written by the scan, read once its thread has finished.
  QStringList paths_;
};

}  // namespace quillmere
