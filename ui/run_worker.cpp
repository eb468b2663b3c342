// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/run_worker.h"

#include <cmath>
#include <utility>

#include "engine/files/path_helpers.h"
#include "ui/run_texts.h"

namespace quillmere {

namespace {

// More notes than this in one box would not fit on the screen; the rest are
// counted.
constexpr size_t kMaxNoticesShown = 20;

QString FromEngineText(const std::string& text) { return QString::fromUtf8(text); }

bool IsReadFailure(const ErrorReport& report) {
  return report.location == kLineReaderLocation ||
         (report.location == kRunLocation && report.step == kStepReadFile);
}

}  // namespace

class RunWorker::Observer : public RunObserver {
 public:
  explicit Observer(RunWorker* worker) : worker_(worker) {}

  void OnFileStarted(int index, int count, const std::string& path) override {
    read_failed_ = false;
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
  void OnFileSkipped(const std::string& path) override {
    read_failed_ = false;
    Show(SkipText(path));
  }

  // A file that could not be read to its end gets no result, however many
  // entities came before the failure: the user is told so as for a file
  // whose reading failed at once, which the run skips.
  void OnFileFinished(const FileResult& result) override {
    if (read_failed_ && result.outcome == FileOutcome::kFailed) Show(SkipText(result.input));
    read_failed_ = false;
  }

  void OnRunDone() override {
    const QString notes = TakeNotes();
    worker_->thread_.AskWindow([worker = worker_, notes] { emit worker->DoneRequested(notes); });
  }

  void OnError(const ErrorReport& report) override {
    if (IsReadFailure(report)) read_failed_ = true;
    const QString description = FromEngineText(report.description);
    const QString location = FromEngineText(report.location);
    const int step = report.step;
    worker_->thread_.AskWindow([worker = worker_, description, location, step] {
      emit worker->ErrorReported(description, location, step);
    });
  }

  void OnNotice(const RunNotice& notice) override { notices_.push_back(notice); }

  void Show(const QString& message) {
    worker_->thread_.AskWindow(
        [worker = worker_, message] { emit worker->MessageRequested(message); });
  }

  // The notes not yet handed to the window, in one text; the window shows
  // them once the run is over, before "Done." or without it.
  QString TakeNotes() {
    const QString notes = NotesText(notices_, kMaxNoticesShown);
    notices_.clear();
    return notes;
  }

 private:
  RunWorker* worker_;
  std::vector<RunNotice> notices_;
  // A read failure was told for the file under way, and no skip yet.
  bool read_failed_ = false;
};

RunWorker::RunWorker(Env* env, QObject* parent) : QObject(parent), env_(env) {
  connect(&thread_, &WorkerThread::Finished, this, [this] {
    const QString notes = std::move(notes_);
    notes_.clear();
    emit Finished(stopped_, notes);
  });
}

RunWorker::~RunWorker() { AbandonAndWait(); }

bool RunWorker::Start(std::vector<std::string> inputs, RunOptions options) {
  if (thread_.IsRunning()) return false;
  stop_ = false;
  stopped_ = false;
  notes_.clear();
  return thread_.Start([this, inputs = std::move(inputs), options = std::move(options)] {
    Observer observer(this);
    stopped_ = RunProcessing(inputs, options, &observer, env_, &stop_).stopped;
    notes_ = observer.TakeNotes();
  });
}

void RunWorker::RequestStop() { stop_ = true; }

void RunWorker::Abandon() {
  thread_.Abandon();
  stop_ = true;
}

void RunWorker::AbandonAndWait() {
  stop_ = true;
  thread_.AbandonAndWait();
}

std::optional<RunWorker::Progress> RunWorker::LatestProgress() const {
  std::unique_lock<std::mutex> lock(progress_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return progress_;
}

void RunWorker::SetProgress(int value, const QString* text) {
  std::lock_guard<std::mutex> lock(progress_mutex_);
  progress_.value = value;
  if (text != nullptr) progress_.text = *text;
  ++progress_.version;
}

}  // namespace quillmere
