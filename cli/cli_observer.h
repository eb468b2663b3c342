// SPDX-License-Identifier: GPL-3.0-or-later
// What a run tells on the command line: the events of the engine's run
// worded for a terminal. Shared by quillmere-cli and quillmere-mpi.
#pragma once

#include <cerrno>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/progress_line.h"
#include "cli/quoting.h"
#include "cli/system.h"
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
        Say("--output-dir: no such folder: " + QuoteName(options_.output_dir));
        break;
      case RunRefusal::kNoReference:
        // The reference's error was told; this says what became of the run.
        Say("a reference file cannot be read; nothing was written");
        break;
    }
  }
  void OnFileStarted(int index, int count, const std::string& path) override {
    (void)count;
    told_of_file_ = false;
    if (progress_ != nullptr) progress_->FileStarted(index, path);
  }
  void OnFileProgress(int percent) override {
    if (progress_ != nullptr) progress_->FileProgress(percent);
  }
  void OnPhaseProgress(RunPhase phase, const std::string& path, int percent) override {
    if (progress_ != nullptr) progress_->PhaseProgress(phase, path, percent);
  }
  void OnFileSkipped(const std::string& path) override {
    // One problem, one line: a file that could not be read was told so,
    // and with -v its own line says it was skipped.
    if (options_.quiet || options_.verbose || told_of_file_) return;
    Say(QuoteName(path) + ": fewer than two entities, skipped");
  }
  void OnError(const ErrorReport& report) override {
    if (reports_ != nullptr) reports_->push_back(report);
    told_of_file_ = true;
    if (report.status.ok()) {
      Say(report.description);
    } else {
      Tell(report.status);
    }
  }
  // A failure in the tools' words, "FILE: No space left on device"; the
  // same failure of the same file is told once (a removed-entities file
  // shared by every input fails for each of them).
  void Tell(const Status& s) {
    // A reader that went away is no failure to tell: the run just stops,
    // as cat and sort do.
    if (s.error_number() == EPIPE) return;
    std::string line = s.SystemMessage();
    if (s.path() == kStandardOutputName) {
      line = "write error: " + line;
    } else if (!s.path().empty()) {
      line = QuoteName(s.path()) + ": " + line;
    }
    if (told_.insert(line).second) Say(line);
  }
  void OnNotice(const RunNotice& n) override {
    if (options_.quiet) return;
    const std::string wanted = QuoteName(n.wanted);
    const std::string chosen = QuoteName(n.chosen);
    if (n.kind == RunNotice::Kind::kCountsSaturated) {
      Say(wanted + ": a count passed 4294967295 and was written as 4294967295");
      return;
    }
    switch (n.kind) {
      case RunNotice::Kind::kListedTwice:
        if (n.other_name) {
          Say(wanted + ": another name (a hard link) of " + chosen +
              ", not processed; it keeps the old content");
        } else {
          Say(wanted + ": listed before, processed once");
        }
        return;
      case RunNotice::Kind::kOtherNamesKept:
        Say(wanted + ": rewritten in place; its " + std::to_string(n.other_names) +
            (n.other_names == 1 ? " other name (hard link) keeps"
                                : " other names (hard links) keep") +
            " the old content");
        return;
      default:
        break;
    }
    Say(std::string(n.output == OutputKind::kRemoved ? "removed duplicates of " : "result of ") +
        QuoteName(n.input) + " written to " + chosen + ", since " + wanted +
        " is a listed file or a file this run writes");
  }
  void OnFileFinished(const FileResult& r) override {
    if (progress_ != nullptr) progress_->FileFinished(r);
    if (!options_.verbose || options_.quiet) return;
    std::string line = QuoteName(r.input) + ": ";
    switch (r.outcome) {
      case FileOutcome::kWritten:
        line += std::to_string(r.entities) + " entities, " + std::to_string(r.kept) + " kept, " +
                std::to_string(r.removed_count) + " removed";
        if (!r.written[OutputKind::kKept].empty()) {
          line += " -> " + QuoteName(r.written[OutputKind::kKept]);
        }
        break;
      case FileOutcome::kSkipped:
        line += told_of_file_ ? "skipped" : "fewer than two entities, skipped";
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
  bool told_of_file_ = false;  // an error of the file in hand was told
  std::set<std::string> told_;
};

}  // namespace quillmere
