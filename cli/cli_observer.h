// SPDX-License-Identifier: GPL-3.0-or-later
// What a run tells on the command line: the events of the engine's run
// worded for a terminal. Shared by quillmere-cli and quillmere-mpi.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/progress_line.h"
#include "engine/run/error_report.h"
#include "engine/run/run_observer.h"

namespace quillmere {

// Messages in the form of the tools beside it: the program's name, the file
// the message concerns, what happened. The progress line, when it shows,
// is taken off before each message and drawn again after it.
class CliObserver final : public RunObserver {
 public:
  // `program` starts every message line: "quillmere-cli", say.
  CliObserver(std::string program, std::ostream& err, const CliOptions& options,
              ProgressLine* progress, std::vector<ErrorReport>* reports)
      : program_(std::move(program)),
        err_(err),
        options_(options),
        progress_(progress),
        reports_(reports) {}

  void OnRunRefused(RunRefusal why) override {
    // What a quiet caller still needs to hear: nothing ran.
    switch (why) {
      case RunRefusal::kNoFiles:
        Say("no input files\nTry '" + program_ + " --help'.");
        break;
      case RunRefusal::kNoOutputFolder:
        Say(options_.output_dir + ": no such folder");
        break;
      case RunRefusal::kNoReference:
        // The reference's error was told; this says what became of the run.
        Say("a reference file cannot be read; nothing was written");
        break;
    }
  }
  void OnFileStarted(int index, int count, const std::string& path) override {
    (void)count;
    if (progress_ != nullptr) progress_->FileStarted(index, path);
  }
  void OnFileProgress(int percent) override {
    if (progress_ != nullptr) progress_->FileProgress(percent);
  }
  void OnPhaseProgress(RunPhase phase, const std::string& path, int percent) override {
    if (progress_ != nullptr) progress_->PhaseProgress(phase, path, percent);
  }
  void OnFileSkipped(const std::string& path) override {
    if (!options_.quiet) Say(path + ": fewer than two entities, skipped");
  }
  void OnError(const ErrorReport& report) override {
    if (reports_ != nullptr) reports_->push_back(report);
    const Status& s = report.status;
    if (!s.ok() && !s.path().empty()) {
      Say(s.path() + ": " + s.message());
    } else if (!s.ok()) {
      Say(s.message());
    } else {
      Say(report.description);
    }
  }
  void OnNotice(const RunNotice& n) override {
    if (options_.quiet) return;
    if (n.kind == RunNotice::Kind::kCountsSaturated) {
      Say(n.wanted + ": a count passed 4294967295 and was written as 4294967295");
      return;
    }
    switch (n.kind) {
      case RunNotice::Kind::kListedTwice:
        if (n.other_name) {
          Say(n.wanted + ": another name (a hard link) of " + n.chosen +
              ", not processed; it keeps the old content");
        } else {
          Say(n.wanted + ": listed before, processed once");
        }
        return;
      case RunNotice::Kind::kOtherNamesKept:
        Say(n.wanted + ": rewritten in place; its " + std::to_string(n.other_names) +
            (n.other_names == 1 ? " other name (hard link) keeps"
                                : " other names (hard links) keep") +
            " the old content");
        return;
      default:
        break;
    }
    Say(std::string(n.output == OutputKind::kRemoved ? "removed duplicates of " : "result of ") +
        n.input + " written to " + n.chosen + ", since " + n.wanted +
        " is a listed file or a file this run writes");
  }
  void OnFileFinished(const FileResult& r) override {
    if (progress_ != nullptr) progress_->FileFinished(r);
    if (!options_.verbose || options_.quiet) return;
    std::string line = r.input + ": ";
    switch (r.outcome) {
      case FileOutcome::kWritten:
        line += std::to_string(r.entities) + " entities, " + std::to_string(r.kept) + " kept, " +
                std::to_string(r.removed_count) + " removed";
        if (!r.written[OutputKind::kKept].empty()) line += " -> " + r.written[OutputKind::kKept];
        break;
      case FileOutcome::kSkipped:
        line += "skipped";
        break;
      case FileOutcome::kFailed:
        line += "failed, nothing written";
        break;
      case FileOutcome::kStopped:
        line += "stopped, nothing written";
        break;
      case FileOutcome::kRepeat:
        line += "listed before, not processed again";
        break;
    }
    Say(line);
  }
  void OnRunFinished(const RunSummary& summary) override {
    (void)summary;
    // The line goes for good: what is said after the run stands alone.
    if (progress_ != nullptr) progress_->Clear();
    progress_ = nullptr;
  }

  // A message line of the run: the program's name, ": " and `text`.
  void Say(const std::string& text) {
    if (progress_ != nullptr) progress_->Clear();
    err_ << program_ << ": " << text << '\n' << std::flush;
    if (progress_ != nullptr) progress_->Update();
  }

 private:
  const std::string program_;
  std::ostream& err_;
  const CliOptions& options_;
  ProgressLine* progress_;
  std::vector<ErrorReport>* reports_;
};

}  // namespace quillmere
