// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the processing run on a worker thread for the window. Progress is kept
// in a snapshot that the window samples; messages and error reports are
// handed to the window's thread and the run waits until they are answered.
//
// A RunWorker lives on the window's thread and is used from it only.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/run/processing_run.h"
#include "ui/worker_thread.h"

namespace quillmere {

class RunWorker : public QObject {
  Q_OBJECT

 public:
  struct Progress {
    int value = 0;
    QString text;
    uint64_t version = 0;  // grows with every change
  };

  explicit RunWorker(Env* env, QObject* parent = nullptr);
  // Stops a run still going and waits for it, answering its messages unseen.
  ~RunWorker() override;

  // Starts a run unless one is going; returns false when one is.
  bool Start(std::vector<std::string> inputs, RunOptions options);
  // True from Start until Finished (or AbandonAndWait).
  bool IsRunning() const { return thread_.IsRunning(); }
  // Asks the run to end between two entities. Files already done stay done.
  void RequestStop();
  // Stops the run and answers every later message and error at once without
  // showing it, without waiting: for a window that is going away. Call
  // AbandonAndWait after.
  void Abandon();
  // Abandons a run still going and returns once it has ended. The run's
  // questions to the window are answered (unseen) meanwhile, so this may be
  // called from the window's thread. Finished is not emitted.
  void AbandonAndWait();
  // The latest progress, or nothing when the run is writing it this very
  // moment: the window never waits for the run, which may have been
  // preempted while holding it.
  std::optional<Progress> LatestProgress() const;

 signals:
  // Emitted on the window's thread; the run waits until the handler returns.
  void MessageRequested(const QString& text);
  // Every file has been through the run: the window shows the run's notes
  // (see NotesText; empty when none), then "Done.".
  void DoneRequested(const QString& notes);
  void ErrorReported(const QString& description, const QString& location, int step);
  // The run has returned and its thread is gone. `stopped`: a stop request
  // ended it before every file was through. `notes`: the notes of a run
  // that ended without DoneRequested, for the window to show.
  void Finished(bool stopped, const QString& notes);

 private:
  class Observer;

  void SetProgress(int value, const QString* text);

  Env* env_;
  WorkerThread thread_;
  std::atomic<bool> stop_{false};
  // Written by the run, read once its thread has finished.
  bool stopped_ = false;
  QString notes_;

  mutable std::mutex progress_mutex_;
  Progress progress_;
};

}  // namespace quillmere
