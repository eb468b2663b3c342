// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_app.h"

#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>

#include "cli/cli_observer.h"
#include "cli/progress_line.h"
#include "cli/quoting.h"
#include "engine/files/machine.h"
#include "engine/files/path_helpers.h"
#include "engine/run/output_file.h"
#include "engine/run/result_names.h"

namespace quillmere {
namespace {

constexpr const char* kStdinName = "-";

// Lets the run read standard input as the file "-".
class StdinEnv final : public EnvWrapper {
 public:
  StdinEnv(Env* target, SequentialFile* in, std::optional<uint64_t> bytes)
      : EnvWrapper(target), in_(in), bytes_(bytes) {}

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
  // Standard input's length is known ahead only when a file is redirected
  // to it; otherwise the run sizes its tables for a long stream.
  Status GetFileSize(const std::string& p, uint64_t* s) override {
    if (p != kStdinName) return EnvWrapper::GetFileSize(p, s);
    *s = bytes_.value_or(0);
    if (bytes_.has_value()) return Status::Ok();
    return Status::Error(Status::Code::kNotAFile, "Standard input has no size", p);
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
  const std::optional<uint64_t> bytes_;
  bool used_ = false;
};

// The run's sink for removed entities in stream mode, written like every
// other result: into a private file beside the target, put in place by
// Commit() after the run. Until then an older file of that name stays.
class RemovedFileSink final : public WritableFile {
 public:
  // The file holds entities of `inputs`: it may be read by those who may
  // read them.
  RemovedFileSink(Env* env, const std::string& path, const std::vector<std::string>& inputs)
      : file_(env, path) {
    std::vector<std::string> named;
    for (const std::string& input : inputs) {
      if (input != kStdinName) named.push_back(input);
    }
    file_.derive_permissions_from(std::move(named));
  }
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
                           const std::vector<std::string>& files, const RunOptions& options,
                           Env* env) {
  const std::vector<std::string>& references = options.references;
  const std::string name = QuoteName(path);
  if (env->GetFileKind(path) == FileKind::kFolder) return name + ": Is a directory";
  const std::string folder = GetFolderPath(path);
  if (!folder.empty() && env->GetFileKind(folder) != FileKind::kFolder) {
    return QuoteName(folder) + ": No such file or directory";
  }
  for (const std::string& f : files) {
    if (f != kStdinName && env->SameFile(f, path)) {
      return name + ": is an input; " + std::string(what) + " need a file of their own";
    }
  }
  for (const std::string& f : references) {
    if (env->SameFile(f, path)) {
      return name + ": is a reference; " + std::string(what) + " need a file of their own";
    }
  }
  // A result of this run would be replaced by it, or replace it.
  for (const std::string& f : files) {
    if (f != kStdinName && IsFirstResultName(env, options, f, path)) {
      return name + ": is a result of this run; " + std::string(what) + " need a file of their own";
    }
  }
  return std::string();
}

// A list of names, read whole: it is small.
Status ReadWholeFile(Env* env, const std::string& path, std::string* text) {
  if (env->GetFileKind(path) == FileKind::kFolder) {
    return Status::FromErrno(EISDIR, path);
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
      *problem = QuoteName(r.path) + ": " + s.SystemMessage();
      return false;
    }
    // One path a line; a CR before the LF and empty lines are left out. A
    // UTF-8 byte-order mark at the start is the list's signature, no part
    // of its first path.
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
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
  options.key = c.key;
  options.save_removed = c.save_removed;
  options.ignore_line_breaks = c.ignore_line_breaks;
  options.eol = c.eol;
  options.read_streams = true;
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

// How --backup keeps a replaced input: CONTROL as given, else
// VERSION_CONTROL, else "existing", as GNU cp and mv take them; "" when
// the choice is good, else why not.
std::string ChooseBackup(const CliOptions& c, Backup* backup) {
  std::string control = c.backup_control;
  if (control.empty()) {
    const char* from_env = std::getenv("VERSION_CONTROL");
    if (from_env != nullptr) control = from_env;
  }
  if (control.empty() || control == "existing" || control == "nil") {
    backup->mode = BackupMode::kExisting;
  } else if (control == "simple" || control == "never") {
    backup->mode = BackupMode::kSimple;
  } else if (control == "numbered" || control == "t") {
    backup->mode = BackupMode::kNumbered;
  } else if (control == "none" || control == "off") {
    backup->mode = BackupMode::kNone;
  } else {
    return "invalid argument '" + control + "'" +
           " for 'backup type'; it takes none, off, simple, never, existing, nil, numbered or "
           "t";
  }
  backup->suffix = c.backup_suffix;
  if (backup->suffix.empty()) {
    const char* from_env = std::getenv("SIMPLE_BACKUP_SUFFIX");
    // A suffix that would move the backup into another folder is not taken.
    if (from_env != nullptr && std::string_view(from_env).find('/') == std::string_view::npos) {
      backup->suffix = from_env;
    }
  }
  if (backup->suffix.empty()) backup->suffix.push_back('~');
  return std::string();
}

std::string PrepareRunOptions(const CliOptions& c, Env* env, RunOptions* options) {
  if (!c.temp_dir.empty() && env->GetFileKind(c.temp_dir) != FileKind::kFolder) {
    return "--temp-dir: no such folder: " + QuoteName(c.temp_dir);
  }
  *options = ToRunOptions(c);
  std::string problem;
  if (c.backup) {
    problem = ChooseBackup(c, &options->backup);
    if (!problem.empty()) return problem;
    // A backup would replace a listed file.
    if (options->backup.mode != BackupMode::kNone) {
      for (const std::string& f : c.files) {
        const std::string name = BackupNameFor(env, f, options->backup);
        for (const std::string& other : c.files) {
          if (env->SameFile(name, other)) {
            return QuoteName(name) + ": is an input; a backup needs a name of its own";
          }
        }
      }
    }
  }
  if (!ExpandReferences(c, env, &options->references, &problem)) return problem;
  if (!c.counts_file.empty()) {
    problem = OwnFileProblem(c.counts_file, "counts", c.files, *options, env);
    if (!problem.empty()) return problem;
    options->counts_path = c.counts_file;
  }
  if (options->output_mode == OutputMode::kStream && c.save_removed) {
    problem = OwnFileProblem(c.removed_file, "removed entities", c.files, *options, env);
    if (problem.empty() && !c.counts_file.empty() && env->SameFile(c.counts_file, c.removed_file)) {
      problem = "'--counts' and '--removed-file' name the same file";
    }
    if (!problem.empty()) return problem;
  }
  return std::string();
}

std::string StatsLine(const RunSummary& summary, bool references, double seconds) {
  std::ostringstream line;
  line << "files: " << summary.files.size() << ", entities read: " << summary.entities
       << ", kept: " << summary.kept << ", removed: " << summary.removed;
  if (references) line << ", removed by references: " << summary.removed_by_reference;
  line << ", bytes: " << summary.bytes << ", seconds: " << std::fixed << std::setprecision(3)
       << seconds;
  return line.str();
}

int ExitCodeOf(const RunSummary& summary) {
  if (!summary.ran) return kExitNothingRan;
  if (summary.stopped || summary.skipped > 0 || summary.failed > 0) return kExitPartial;
  return kExitOk;
}

std::string VersionText(const std::string& program) {
  return program + " " + QUILLMERE_VERSION +
         "\n"
         "Copyright (C) 2026 Quillmere developers\n"
         "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

int RunCliOptions(const CliOptions& c, const CliStreams& streams, Env* env) {
  std::ostream& err = *streams.err;
  RunOptions options;
  const std::string problem = PrepareRunOptions(c, env, &options);
  if (!problem.empty()) {
    err << "quillmere-cli: " << problem << '\n';
    return kExitNothingRan;
  }
  std::unique_ptr<RemovedFileSink> removed;
  if (options.output_mode == OutputMode::kStream) {
    options.kept_sink = streams.stdout_file;
    if (c.save_removed) {
      removed = std::make_unique<RemovedFileSink>(env, c.removed_file, c.files);
      options.removed_sink = removed.get();
    }
  }

  StdinEnv run_env(env, streams.stdin_file, streams.stdin_bytes);
  SteadyClock steady_clock;
  NoTerminal no_terminal;
  Clock* clock = streams.clock != nullptr ? streams.clock : &steady_clock;
  std::unique_ptr<ProgressLine> progress;
  if (ShowProgress(c, streams)) {
    Terminal* terminal = streams.err_terminal != nullptr ? streams.err_terminal : &no_terminal;
    progress = std::make_unique<ProgressLine>(err, terminal, clock, c.files,
                                              InputSizes(c.files, &run_env));
  }
  CliObserver observer("quillmere-cli", err, c, progress.get(), streams.reports);
  const Clock::TimePoint started = clock->Now();
  RunSummary summary = RunProcessing(c.files, options, &observer, &run_env, streams.stop);
  const double seconds = std::chrono::duration<double>(clock->Now() - started).count();
  if (removed != nullptr && summary.ran) {
    Status s = removed->Commit();
    if (!s.ok()) {
      observer.Tell(s);
      summary.failed++;
    }
  }
  if (c.stats && summary.ran) {
    err << StatsLine(summary, !options.references.empty(), seconds) << '\n';
  }
  return ExitCodeOf(summary);
}

int RunCli(const std::vector<std::string>& args, const CliStreams& streams, Env* env) {
  const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  const ParsedCommandLine parsed = ParseCommandLine(rest);
  switch (parsed.action) {
    case ParsedCommandLine::Action::kHelp:
      *streams.out << HelpText();
      return kExitOk;
    case ParsedCommandLine::Action::kVersion:
      *streams.out << VersionText("quillmere-cli");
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
