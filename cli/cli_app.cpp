// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_app.h"

#include <chrono>
#include <iomanip>
#include <memory>
#include <optional>
#include <ostream>
#include <set>

#include "cli/progress_line.h"
#include "engine/output_file.h"
#include "engine/textfile/path_helpers.h"

namespace quillmere {
namespace {

constexpr const char* kStdinName = "-";

// Lets the run read standard input as the file "-".
class StdinEnv final : public EnvWrapper {
 public:
  StdinEnv(Env* target, SequentialFile* in) : EnvWrapper(target), in_(in) {}

  Status NewSequentialFile(const std::string& p, std::unique_ptr<SequentialFile>* r) override {
    if (p != kStdinName) return EnvWrapper::NewSequentialFile(p, r);
    if (used_) return Status::Error(Status::Code::kIoError, "Standard input already read", p);
    used_ = true;
    *r = std::make_unique<Borrowed>(in_);
    return Status::Ok();
  }
  FileKind GetFileKind(const std::string& p) override {
    return p == kStdinName ? FileKind::kRegular : EnvWrapper::GetFileKind(p);
  }
  Status GetFileSize(const std::string& p, uint64_t* s) override {
    if (p != kStdinName) return EnvWrapper::GetFileSize(p, s);
    *s = 0;
    return Status::Ok();
  }

 private:
  class Borrowed final : public SequentialFile {
   public:
    explicit Borrowed(SequentialFile* f) : f_(f) {}
    Status Read(size_t n, char* scratch, size_t* read) override {
      return f_->Read(n, scratch, read);
    }

   private:
    SequentialFile* f_;
  };

  SequentialFile* in_;
  bool used_ = false;
};

// The run's sink for removed entities in stream mode, written like every
// other result: into a private file beside the target, put in place by
// Commit() after the run. Until then an older file of that name stays.
class RemovedFileSink final : public WritableFile {
 public:
  RemovedFileSink(Env* env, const std::string& path) : file_(env, path) {}
  Status Append(std::string_view data) override {
    return file_.Append(data, std::string_view()) ? Status::Ok() : file_.status();
  }
  // The run flushes and closes its sinks; the file is made durable and
  // renamed by Commit().
  Status Sync() override { return Status::Ok(); }
  Status Close() override { return Status::Ok(); }
  Status Commit() { return file_.Commit(); }

 private:
  OutputFile file_;
};

class NoTerminal final : public Terminal {
 public:
  bool IsTerminal() override { return false; }
  int Columns() override { return 0; }
};

// Messages in the form of the tools beside it: the program's name, the file
// the message concerns, what happened. The progress line, when it shows,
// is taken off before each message and drawn again after it.
class CliObserver final : public RunObserver {
 public:
  CliObserver(std::ostream& err, const CliOptions& options, ProgressLine* progress,
              std::vector<ErrorReport>* reports)
      : err_(err), options_(options), progress_(progress), reports_(reports) {}

  void OnRunRefused(RunRefusal why) override {
    // What a quiet caller still needs to hear: nothing ran.
    switch (why) {
      case RunRefusal::kNoFiles:
        Say("no input files\nTry 'quillmere-cli --help'.");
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
    if (n.kind == RunNotice::Kind::kListedTwice) {
      Say(n.wanted + ": listed before, processed once");
      return;
    }
    Say(std::string(n.removed_file ? "removed duplicates of " : "result of ") + n.input +
        " written to " + n.chosen + ", since " + n.wanted +
        " is an input not yet processed or a result of this run");
  }
  void OnFileFinished(const FileResult& r) override {
    if (progress_ != nullptr) progress_->FileFinished(r);
    if (!options_.verbose || options_.quiet) return;
    std::string line = r.input + ": ";
    switch (r.outcome) {
      case FileOutcome::kWritten:
        line += std::to_string(r.entities) + " entities, " + std::to_string(r.kept) + " kept, " +
                std::to_string(r.removed_count) + " removed";
        if (!r.output.empty()) line += " -> " + r.output;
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

  // A message line of the run: "quillmere-cli: " and `text`.
  void Say(const std::string& text) {
    if (progress_ != nullptr) progress_->Clear();
    err_ << "quillmere-cli: " << text << '\n' << std::flush;
    if (progress_ != nullptr) progress_->Update();
  }

 private:
  std::ostream& err_;
  const CliOptions& options_;
  ProgressLine* progress_;
  std::vector<ErrorReport>* reports_;
};

bool ShowProgress(const CliOptions& options, const CliStreams& streams) {
  if (options.progress != ProgressChoice::kAuto) return options.progress == ProgressChoice::kOn;
  if (options.quiet) return false;
  if (streams.err_terminal == nullptr || !streams.err_terminal->IsTerminal()) return false;
  // Results written to the same terminal would run through the line.
  const bool results_on_terminal = options.output == OutputChoice::kStandardOutput &&
                                   streams.out_terminal != nullptr &&
                                   streams.out_terminal->IsTerminal();
  return !results_on_terminal;
}

// The size of each input, taken once; standard input's is unknown. A file
// listed again is processed once, so it adds nothing the second time.
std::vector<std::optional<uint64_t>> InputSizes(const std::vector<std::string>& files, Env* env) {
  std::vector<std::optional<uint64_t>> sizes;
  std::set<std::string> seen;
  sizes.reserve(files.size());
  for (const std::string& f : files) {
    uint64_t size = 0;
    if (f == kStdinName) {
      sizes.emplace_back();
    } else if (!seen.insert(env->FileIdentity(f)).second) {
      sizes.emplace_back(0);
    } else {
      sizes.emplace_back(env->GetFileSize(f, &size).ok() ? size : 0);
    }
  }
  return sizes;
}

// Why `path`, a file of the run's own (the removed entities, the counts),
// cannot be written, or "" when it can. Told before the run, so that
// nothing runs for a result that cannot be kept.
std::string OwnFileProblem(const std::string& path, std::string_view what,
                           const std::vector<std::string>& files,
                           const std::vector<std::string>& references, Env* env) {
  if (env->GetFileKind(path) == FileKind::kFolder) return path + ": is a folder, not a file";
  const std::string folder = GetFolderPath(path);
  if (!folder.empty() && env->GetFileKind(folder) != FileKind::kFolder) {
    return folder + ": no such folder";
  }
  for (const std::string& f : files) {
    if (f != kStdinName && env->SameFile(f, path)) {
      return path + ": is an input; " + std::string(what) + " need a file of their own";
    }
  }
  for (const std::string& f : references) {
    if (env->SameFile(f, path)) {
      return path + ": is a reference; " + std::string(what) + " need a file of their own";
    }
  }
  return std::string();
}

// A list of names, read whole: it is small.
Status ReadWholeFile(Env* env, const std::string& path, std::string* text) {
  if (env->GetFileKind(path) == FileKind::kFolder) {
    return Status::Error(Status::Code::kIsFolder, "is a folder, not a file", path);
  }
  std::unique_ptr<SequentialFile> file;
  Status s = env->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  char buffer[65536];
  for (;;) {
    size_t read = 0;
    s = file->Read(sizeof buffer, buffer, &read);
    if (!s.ok()) return s;
    if (read == 0) return Status::Ok();
    text->append(buffer, read);
  }
}

// The reference files in the order given, the lists read; false with
// `problem` set when a list cannot be read.
bool ExpandReferences(const CliOptions& c, Env* env, std::vector<std::string>* references,
                      std::string* problem) {
  for (const CliOptions::Reference& r : c.references) {
    if (!r.is_list) {
      references->push_back(r.path);
      continue;
    }
    std::string text;
    Status s = ReadWholeFile(env, r.path, &text);
    if (!s.ok()) {
      *problem = r.path + ": " + s.message();
      return false;
    }
    // One path a line; a CR before the LF and empty lines are left out.
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) references->emplace_back(line);
      start = end + 1;
    }
  }
  return true;
}

}  // namespace

RunOptions ToRunOptions(const CliOptions& c) {
  RunOptions options;
  options.separator_mode = c.separator_mode;
  options.custom_separator = c.separator;
  options.ignore_case = c.ignore_case;
  options.save_removed = c.save_removed;
  options.ignore_line_breaks = c.ignore_line_breaks;
  options.eol = c.eol;
  options.threads = c.threads > 0 ? c.threads : UsableProcessors();
  options.memory_budget = c.memory_budget;
  options.temp_folder = c.temp_dir;
  switch (c.output) {
    case OutputChoice::kStandardOutput:
      options.output_mode = OutputMode::kStream;
      break;
    case OutputChoice::kFolder:
      options.output_mode = OutputMode::kFolder;
      options.output_folder = c.output_dir;
      break;
    case OutputChoice::kInPlace:
      options.output_mode = OutputMode::kOverwrite;
      break;
  }
  return options;
}

int RunCliOptions(const CliOptions& c, const CliStreams& streams, Env* env) {
  std::ostream& err = *streams.err;
  if (!c.temp_dir.empty() && env->GetFileKind(c.temp_dir) != FileKind::kFolder) {
    err << "quillmere-cli: --temp-dir: no such folder: " << c.temp_dir << '\n';
    return kExitNothingRan;
  }
  RunOptions options = ToRunOptions(c);
  std::string problem;
  if (!ExpandReferences(c, env, &options.references, &problem)) {
    err << "quillmere-cli: " << problem << '\n';
    return kExitNothingRan;
  }
  if (!c.counts_file.empty()) {
    problem = OwnFileProblem(c.counts_file, "counts", c.files, options.references, env);
    if (!problem.empty()) {
      err << "quillmere-cli: " << problem << '\n';
      return kExitNothingRan;
    }
    options.counts_path = c.counts_file;
  }
  std::unique_ptr<RemovedFileSink> removed;
  if (options.output_mode == OutputMode::kStream) {
    options.kept_sink = streams.stdout_file;
    if (c.save_removed) {
      problem =
          OwnFileProblem(c.removed_file, "removed entities", c.files, options.references, env);
      if (!problem.empty()) {
        err << "quillmere-cli: " << problem << '\n';
        return kExitNothingRan;
      }
      removed = std::make_unique<RemovedFileSink>(env, c.removed_file);
      options.removed_sink = removed.get();
    }
  }

  StdinEnv run_env(env, streams.stdin_file);
  SteadyClock steady_clock;
  NoTerminal no_terminal;
  Clock* clock = streams.clock != nullptr ? streams.clock : &steady_clock;
  std::unique_ptr<ProgressLine> progress;
  if (ShowProgress(c, streams)) {
    Terminal* terminal = streams.err_terminal != nullptr ? streams.err_terminal : &no_terminal;
    progress = std::make_unique<ProgressLine>(err, terminal, clock, c.files,
                                              InputSizes(c.files, &run_env));
  }
  CliObserver observer(err, c, progress.get(), streams.reports);
  const Clock::TimePoint started = clock->Now();
  RunSummary summary = RunProcessing(c.files, options, &observer, &run_env);
  const double seconds = std::chrono::duration<double>(clock->Now() - started).count();
  if (removed != nullptr && summary.ran) {
    Status s = removed->Commit();
    if (!s.ok()) {
      observer.Say(s.path() + ": " + s.message());
      summary.failed++;
    }
  }
  if (c.stats && summary.ran) {
    err << "files: " << summary.files.size() << ", entities read: " << summary.entities
        << ", kept: " << summary.kept << ", removed: " << summary.removed;
    if (!options.references.empty()) {
      err << ", removed by references: " << summary.removed_by_reference;
    }
    err << ", bytes: " << summary.bytes << ", seconds: " << std::fixed << std::setprecision(3)
        << seconds << '\n';
  }
  if (!summary.ran) return kExitNothingRan;
  if (summary.stopped || summary.skipped > 0 || summary.failed > 0) return kExitPartial;
  return kExitOk;
}

int RunCli(const std::vector<std::string>& args, const CliStreams& streams, Env* env) {
  const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  const ParsedCommandLine parsed = ParseCommandLine(rest);
  switch (parsed.action) {
    case ParsedCommandLine::Action::kHelp:
      *streams.out << HelpText();
      return kExitOk;
    case ParsedCommandLine::Action::kVersion:
      *streams.out << "quillmere-cli " << QUILLMERE_VERSION << "\n"
                   << "Copyright (C) 2026 Quillmere developers\n"
                   << "License GPLv3+: GNU GPL version 3 or later "
                      "<https://gnu.org/licenses/gpl.html>.\n"
                   << "This is free software: you are free to change and redistribute it.\n"
                   << "There is NO WARRANTY, to the extent permitted by law.\n";
      return kExitOk;
    case ParsedCommandLine::Action::kUsageError:
      *streams.err << "quillmere-cli: " << parsed.error << "\nTry 'quillmere-cli --help'.\n";
      return kExitNothingRan;
    case ParsedCommandLine::Action::kRun:
      break;
  }
  return RunCliOptions(parsed.options, streams, env);
}

}  // namespace quillmere
