// SPDX-License-Identifier: GPL-3.0-or-later
// Holds back what a run tells about a file until the file's results are in
// place, so that the faces hear of files in list order and only once, even
// when the run has gone on to later files meanwhile (and may take them again
// should an earlier file fail at the last step). Not thread-safe: used from
// the run's own thread and its pipeline's writing stage, one at a time.
#pragma once

#include <functional>
#include <vector>

#include "engine/run/run_observer.h"

namespace quillmere {

class EventRecorder final : public RunObserver {
 public:
  using Events = std::vector<std::function<void(RunObserver*)>>;

  explicit EventRecorder(RunObserver* target) : target_(target) {}

  // From now on events go into `events` (nullptr: straight to the target).
  void RecordInto(Events* events) {
    events_ = events;
    last_was_progress_ = false;
  }
  // Tells the target the events held back, in order.
  void Play(const Events& events) {
    for (const auto& event : events) event(target_);
  }

  void OnRunRefused(RunRefusal why) override {
    Tell([=](RunObserver* o) { o->OnRunRefused(why); });
  }
  void OnFileStarted(int index, int count, const std::string& path) override {
    Tell([=](RunObserver* o) { o->OnFileStarted(index, count, path); });
  }
  void OnFileProgress(int percent) override {
    // Of progress held back only the latest step is worth telling.
    Progress([=](RunObserver* o) { o->OnFileProgress(percent); });
  }
  void OnPhaseProgress(RunPhase phase, const std::string& path, int percent) override {
    Progress([=](RunObserver* o) { o->OnPhaseProgress(phase, path, percent); });
  }
  void OnFileSkipped(const std::string& path) override {
    Tell([=](RunObserver* o) { o->OnFileSkipped(path); });
  }
  void OnError(const ErrorReport& report) override {
    Tell([=](RunObserver* o) { o->OnError(report); });
  }
  void OnNotice(const RunNotice& notice) override {
    Tell([=](RunObserver* o) { o->OnNotice(notice); });
  }
  void OnFileFinished(const FileResult& result) override {
    Tell([=](RunObserver* o) { o->OnFileFinished(result); });
  }
  void OnRunDone() override {
    Tell([](RunObserver* o) { o->OnRunDone(); });
  }
  void OnRunFinished(const RunSummary& summary) override {
    Tell([=](RunObserver* o) { o->OnRunFinished(summary); });
  }

 private:
  template <typename F>
  void Tell(F event) {
    last_was_progress_ = false;
    if (events_ != nullptr) {
      events_->push_back(std::move(event));
    } else {
      event(target_);
    }
  }
  template <typename F>
  void Progress(F event) {
    if (events_ == nullptr) {
      event(target_);
    } else if (last_was_progress_) {
      events_->back() = std::move(event);
    } else {
      events_->push_back(std::move(event));
      last_was_progress_ = true;
    }
  }

  RunObserver* target_;
  Events* events_ = nullptr;
  bool last_was_progress_ = false;
};

}  // namespace quillmere
