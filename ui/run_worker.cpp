// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/run_worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <cmath>

#include "engine/textfile/path_helpers.h"
#include "ui/run_texts.h"

namespace quillmere {

namespace {

// More notes than this in one box would not fit on the screen; the rest are
// counted.
constexpr size_t kMaxNoticesShown = 20;

QString FromEngineText(const std::string& text) { return QString::fromUtf8(text); }

}  // namespace

template <typename F>
void RunWorker::AskWindow(F emit_on_window) {
  if (abandoned_) return;
  QMetaObject::invokeMethod(
      this,
      [this, emit_on_window] {
        if (!abandoned_) emit_on_window();
      },
      Qt::BlockingQueuedConnection);
}

class RunWorker::Observer : public RunObserver {
 public:
  explicit Observer(RunWorker* worker) : worker_(worker) {}

  void OnFileStarted(int index, int count, const std::string& path) override {
    const int value = count > 0 ? static_cast<int>(std::lround(100.0 * index / count)) : 0;
    const QString text = "Processing: " + FromEngineText(GetFileName(path));
    worker_->SetProgress(value, &text);
  }

  void OnFileProgress(int percent) override { worker_->SetProgress(percent, nullptr); }

  // Work on disk after the memory budget ran out shows in the bar like a
  // file, under its own name.
  void OnPhaseProgress(RunPhase phase, const std::string& path, int percent) override {
    const QString caption = PhaseText(phase, path);
    worker_->SetProgress(percent, &caption);
  }

  void OnRunRefused(RunRefusal why) override { Show(RefusalText(why)); }
  void OnFileSkipped(const std::string& path) override { Show(SkipText(path)); }

  void OnRunDone() override {
    ShowNotices();
    worker_->AskWindow([worker = worker_] { emit worker->DoneRequested(); });
  }

  void OnError(const ErrorReport& report) override {
    const QString description = FromEngineText(report.description);
    const QString location = FromEngineText(report.location);
    const int step = report.step;
    worker_->AskWindow([worker = worker_, description, location, step] {
      emit worker->ErrorReported(description, location, step);
    });
  }

  void OnNotice(const RunNotice& notice) override { notices_.push_back(NoticeText(notice)); }

  void OnRunFinished(const RunSummary&) override { ShowNotices(); }

  void Show(const QString& message) {
    worker_->AskWindow([worker = worker_, message] { emit worker->MessageRequested(message); });
  }

  // The notes of a run, in one plain message, shown once before "Done." (or
  // at the end when the run ends without it).
  void ShowNotices() {
    if (notices_.empty()) return;
    QString text;
    for (size_t i = 0; i < notices_.size() && i < kMaxNoticesShown; ++i) {
      if (i > 0) text += "\r\n";
      text += notices_[i];
    }
    if (notices_.size() > kMaxNoticesShown) {
      text += "\r\n" + QString("(and %1 more)").arg(notices_.size() - kMaxNoticesShown);
    }
    notices_.clear();
    Show(text);
  }

 private:
  RunWorker* worker_;
  std::vector<QString> notices_;
};

RunWorker::RunWorker(Env* env, QObject* parent) : QObject(parent), env_(env) {}

RunWorker::~RunWorker() { AbandonAndWait(); }

void RunWorker::AbandonAndWait() {
  if (thread_ == nullptr) return;
  Abandon();
  // Its end, once posted, is delivered by the loop below: it must not end
  // the run a second time.
  ++generation_;
  // The run may be waiting for an answer from this thread: deliver those
  // requests (they return at once now) while waiting for it to end.
  while (!thread_->wait(QDeadlineTimer(20))) {
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  }
  delete thread_;
  thread_ = nullptr;
}

bool RunWorker::Start(std::vector<std::string> inputs, RunOptions options) {
  if (thread_ != nullptr) return false;
  stop_ = false;
  abandoned_ = false;
  summary_ = RunSummary();
  thread_ = QThread::create([this, inputs = std::move(inputs), options = std::move(options)] {
    Observer observer(this);
    summary_ = RunProcessing(inputs, options, &observer, env_, &stop_);
    observer.ShowNotices();
  });
  // A run abandoned before its end was delivered must not end a later one.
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

void RunWorker::RequestStop() { stop_ = true; }

void RunWorker::Abandon() {
  abandoned_ = true;
  stop_ = true;
}

std::optional<RunWorker::Progress> RunWorker::LatestProgress() const {
  std::unique_lock<std::mutex> lock(progress_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return progress_;
}

const RunSummary& RunWorker::LastSummary() const { return summary_; }

void RunWorker::SetProgress(int value, const QString* text) {
  std::lock_guard<std::mutex> lock(progress_mutex_);
  progress_.value = value;
  if (text != nullptr) progress_.text = *text;
  ++progress_.version;
}

void RunWorker::OnThreadFinished() {
  if (thread_ == nullptr) return;
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  emit Finished(summary_.stopped);
}

}  // namespace quillmere
