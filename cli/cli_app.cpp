// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_app.h"

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iomanip>
#include <ostream>

#include "engine/processing_run.h"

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
    Status Read(size_t n, char* scratch, size_t* read) override { return f_->Read(n, scratch, read); }

   private:
    SequentialFile* f_;
  };

  SequentialFile* in_;
  bool used_ = false;
};

// A file opened for writing from its start, for --removed-file.
class TruncatedFile final : public WritableFile {
 public:
  static Status Open(const std::string& path, std::unique_ptr<WritableFile>* result) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Status::FromErrno(errno, path);
    result->reset(new TruncatedFile(fd, path));
    return Status::Ok();
  }
  ~TruncatedFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Status Append(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::FromErrno(errno, path_);
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return Status::Ok();
  }
  Status Sync() override { return ::fsync(fd_) == 0 ? Status::Ok() : Status::FromErrno(errno, path_); }
  Status Close() override {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? Status::Ok() : Status::FromErrno(errno, path_);
  }

 private:
  TruncatedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// "512M" -> 512 MiB. Suffixes K, M, G (powers of 1024), or none for bytes.
bool ParseSize(const std::string& text, uint64_t* bytes) {
  size_t used = 0;
  unsigned long long value;
  try {
    value = std::stoull(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  std::string suffix = text.substr(used);
  int shift = 0;
  if (suffix == "K" || suffix == "k") {
    shift = 10;
  } else if (suffix == "M" || suffix == "m") {
    shift = 20;
  } else if (suffix == "G" || suffix == "g") {
    shift = 30;
  } else if (!suffix.empty()) {
    return false;
  }
  if (value > (~0ull >> shift)) return false;
  *bytes = static_cast<uint64_t>(value) << shift;
  return true;
}

// Messages in the form of the tools beside it: the program's name, the file
// the message concerns, what happened.
class CliObserver final : public RunObserver {
 public:
  CliObserver(std::ostream& err, bool quiet, bool verbose, std::string output_folder,
              std::vector<ErrorReport>* reports)
      : err_(err),
        quiet_(quiet),
        verbose_(verbose),
        output_folder_(std::move(output_folder)),
        reports_(reports) {}

  void OnRunRefused(RunRefusal why) override {
    // What a quiet caller still needs to hear: nothing ran.
    if (why == RunRefusal::kNoFiles) {
      err_ << "quillmere-cli: no input files\nTry 'quillmere-cli --help'.\n";
    } else {
      err_ << "quillmere-cli: " << output_folder_ << ": no such folder\n";
    }
  }
  void OnFileSkipped(const std::string& path) override {
    if (!quiet_) err_ << "quillmere-cli: " << path << ": fewer than two entities, skipped\n";
  }
  void OnError(const ErrorReport& report) override {
    if (reports_ != nullptr) reports_->push_back(report);
    const Status& s = report.status;
    err_ << "quillmere-cli: ";
    if (!s.ok() && !s.path().empty()) {
      err_ << s.path() << ": " << s.message() << '\n';
    } else if (!s.ok()) {
      err_ << s.message() << '\n';
    } else {
      err_ << report.description << '\n';
    }
  }
  void OnNotice(const RunNotice& n) override {
    if (quiet_) return;
    if (n.kind == RunNotice::Kind::kListedTwice) {
      err_ << "quillmere-cli: " << n.wanted << ": listed before, processed once\n";
      return;
    }
    err_ << "quillmere-cli: " << (n.removed_file ? "removed duplicates of " : "result of ")
         << n.input << " written to " << n.chosen << ", since " << n.wanted
         << " is an input not yet processed or a result of this run\n";
  }
  void OnFileFinished(const FileResult& r) override {
    if (!verbose_ || quiet_) return;
    err_ << "quillmere-cli: " << r.input << ": ";
    switch (r.outcome) {
      case FileOutcome::kWritten:
        err_ << r.entities << " entities, " << r.kept << " kept, " << r.removed_count
             << " removed";
        if (!r.output.empty()) err_ << " -> " << r.output;
        break;
      case FileOutcome::kSkipped:
        err_ << "skipped";
        break;
      case FileOutcome::kFailed:
        err_ << "failed, nothing written";
        break;
      case FileOutcome::kStopped:
        err_ << "stopped, nothing written";
        break;
      case FileOutcome::kRepeat:
        err_ << "listed before, not processed again";
        break;
    }
    err_ << '\n';
  }

 private:
  std::ostream& err_;
  bool quiet_;
  bool verbose_;
  std::string output_folder_;
  std::vector<ErrorReport>* reports_;
};

}  // namespace

int RunCli(const std::vector<std::string>& args, const CliStreams& streams, Env* env) {
  CLI::App app{"Removes duplicate entries from text files, keeping the first occurrence of each\n"
               "entry across all files.",
               "quillmere-cli"};
  app.get_formatter()->column_width(30);
  bool lines = false, tabs = false, spaces = false;
  std::string separator;
  bool ignore_case = false, save_removed = false, ignore_line_breaks = false, in_place = false;
  bool stats = false, quiet = false, verbose = false, version = false;
  int threads = 0;
  std::string memory, temp_dir;
  std::string output_dir, removed_file, eol = "crlf";
  std::vector<std::string> files;

  auto* o_lines = app.add_flag("--lines", lines, "entities are lines (the default)");
  auto* o_tabs = app.add_flag("--tabs", tabs, "entities are separated by tabs");
  auto* o_spaces = app.add_flag("--spaces", spaces, "entities are separated by spaces");
  auto* o_sep = app.add_option("--separator", separator,
                               "entities are separated by TEXT (spaces around it trimmed)")
                    ->type_name("TEXT");
  o_lines->excludes(o_tabs, o_spaces, o_sep);
  o_tabs->excludes(o_spaces, o_sep);
  o_spaces->excludes(o_sep);
  app.add_flag("--ignore-case", ignore_case, "key in lower case");
  app.add_flag("--save-removed", save_removed,
               "write removed entities to OUTPUT_removed_duplicates.txt");
  app.add_option("--removed-file", removed_file,
                 "with --save-removed and standard output: where removed entities go")
      ->type_name("PATH");
  app.add_flag("--ignore-line-breaks", ignore_line_breaks,
               "cut entities at line breaks (not in lines mode)");
  auto* o_dir = app.add_option("--output-dir", output_dir, "results into DIR, under each input's own name")
                    ->type_name("DIR");
  auto* o_in_place = app.add_flag("--in-place", in_place, "results over each input file");
  o_dir->excludes(o_in_place);
  app.add_option("--eol", eol, "line end written after each entity (default crlf)")
      ->check(CLI::IsMember({"crlf", "lf"}))
      ->type_name("crlf|lf");
  app.add_option("--threads", threads, "threads that decide duplicates: 1 or 2 (default: 2 on a machine with two cores or more)")
      ->check(CLI::Range(1, 2))
      ->type_name("N");
  app.add_option("--memory", memory,
                 "memory for the entities seen (suffix K, M or G); beyond it the run goes on, "
                 "exactly, on disk")
      ->type_name("SIZE");
  app.add_option("--temp-dir", temp_dir, "where such spill files go (default: beside the output)")
      ->type_name("DIR");
  app.add_flag("--stats", stats,
               "a summary on standard error: files, entities read, kept, removed, bytes, seconds");
  app.add_flag("-q,--quiet", quiet, "no messages but errors");
  app.add_flag("-v,--verbose", verbose, "a line per file on standard error");
  app.add_flag("--version", version, "print the version and exit");
  app.add_option("FILE", files, "input files, in order; - is standard input");

  std::vector<std::string> rest(args.rbegin(), args.rend() - (args.empty() ? 0 : 1));
  try {
    app.parse(rest);
  } catch (const CLI::CallForHelp&) {
    *streams.out << app.help();
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    *streams.err << "quillmere-cli: " << e.what() << "\nTry 'quillmere-cli --help'.\n";
    return kExitNothingRan;
  }
  if (version) {
    *streams.out << "quillmere-cli " << QUILLMERE_VERSION << '\n';
    return kExitOk;
  }

  RunOptions options;
  options.separator_mode = tabs     ? SeparatorMode::kTabs
                           : spaces ? SeparatorMode::kSpaces
                           : o_sep->count() > 0 ? SeparatorMode::kCustom
                                                : SeparatorMode::kLines;
  options.custom_separator = separator;
  options.ignore_case = ignore_case;
  options.save_removed = save_removed;
  options.ignore_line_breaks = ignore_line_breaks;
  options.eol = eol == "lf" ? "\n" : "\r\n";
  options.threads = threads;
  if (!memory.empty()) {
    uint64_t bytes = 0;
    if (!ParseSize(memory, &bytes) || bytes == 0) {
      *streams.err << "quillmere-cli: --memory takes a size such as 512M or 2G\n"
                   << "Try 'quillmere-cli --help'.\n";
      return kExitNothingRan;
    }
    options.memory_budget = bytes;
  }
  options.temp_folder = temp_dir;
  if (!temp_dir.empty() && env->GetFileKind(temp_dir) != FileKind::kFolder) {
    *streams.err << "quillmere-cli: --temp-dir: no such folder: " << temp_dir << '\n';
    return kExitNothingRan;
  }

  auto usage = [&](const std::string& what) {
    *streams.err << "quillmere-cli: " << what << "\nTry 'quillmere-cli --help'.\n";
    return kExitNothingRan;
  };
  bool stream = o_dir->count() == 0 && !in_place;
  std::unique_ptr<WritableFile> removed_sink;
  if (stream) {
    options.output_mode = OutputMode::kStream;
    options.kept_sink = streams.stdout_file;
    if (save_removed) {
      if (removed_file.empty()) return usage("--save-removed with standard output needs --removed-file=PATH");
      Status s = TruncatedFile::Open(removed_file, &removed_sink);
      if (!s.ok()) {
        *streams.err << "quillmere-cli: " << s.ToString() << '\n';
        return kExitNothingRan;
      }
      options.removed_sink = removed_sink.get();
    }
  } else {
    if (!removed_file.empty()) return usage("--removed-file goes with standard output only");
    for (const std::string& f : files) {
      if (f == kStdinName) return usage("standard input (-) goes with standard output only");
    }
    options.output_mode = in_place ? OutputMode::kOverwrite : OutputMode::kFolder;
    options.output_folder = output_dir;
  }

  StdinEnv run_env(env, streams.stdin_file);
  CliObserver observer(*streams.err, quiet, verbose, output_dir, streams.reports);
  auto started = std::chrono::steady_clock::now();
  RunSummary summary = RunProcessing(files, options, &observer, &run_env);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (removed_sink != nullptr) {
    Status s = removed_sink->Close();
    if (!s.ok()) {
      *streams.err << "quillmere-cli: " << s.ToString() << '\n';
      summary.failed++;
    }
  }
  if (stats && summary.ran) {
    *streams.err << "files: " << summary.files.size() << ", entities read: " << summary.entities
                 << ", kept: " << summary.kept << ", removed: " << summary.removed
                 << ", bytes: " << summary.bytes << ", seconds: " << std::fixed
                 << std::setprecision(3) << seconds << '\n';
  }
  if (!summary.ran) return kExitNothingRan;
  if (summary.stopped || summary.skipped > 0 || summary.failed > 0) return kExitPartial;
  return kExitOk;
}

}  // namespace quillmere
