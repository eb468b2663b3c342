// SPDX-License-Identifier: GPL-3.0-or-later
// quillmere-cli: the arguments parsed (cli_options.h), then the run over the
// engine with its messages on standard error. Kept apart from main() so that
// tests drive it in-process with their own streams, terminal and clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/system.h"
#include "engine/files/env.h"
#include "engine/run/error_report.h"
#include "engine/run/processing_run.h"

namespace quillmere {

// Where the command line reads and writes. stdin_file and stdout_file stand
// for "-" and for the kept entities in stream mode; err receives messages.
struct CliStreams {
  SequentialFile* stdin_file = nullptr;
  WritableFile* stdout_file = nullptr;
  std::ostream* out = nullptr;  // --help and --version
  std::ostream* err = nullptr;
  // When set, every error report of the run is also kept here whole, with
  // the location and step that the terminal does not show.
  std::vector<ErrorReport>* reports = nullptr;
  // The terminals behind standard error and standard output, for the
  // progress line; null counts as "not a terminal".
  Terminal* err_terminal = nullptr;
  Terminal* out_terminal = nullptr;
  // What the progress line is timed by; null: the steady clock.
  Clock* clock = nullptr;
  // When it turns true, the run stops (standard output's reader is gone).
  const std::atomic<bool>* stop = nullptr;
  // The bytes standard input holds when they can be told ahead (a file
  // redirected to it): the run then sizes its tables as for a file named.
  std::optional<uint64_t> stdin_bytes;
};

// Exit codes.
inline constexpr int kExitOk = 0;          // every file processed
inline constexpr int kExitPartial = 1;     // the run finished, a file was skipped or failed
inline constexpr int kExitNothingRan = 2;  // bad usage, no files, no output folder

// Parses args (args[0] is the program name) and runs them: the whole
// command line. Returns the exit code.
int RunCli(const std::vector<std::string>& args, const CliStreams& streams,
           Env* env = Env::Default());

// The second step alone: runs checked options. Returns the exit code.
int RunCliOptions(const CliOptions& options, const CliStreams& streams, Env* env = Env::Default());

// The engine's options for these command-line options, without the sinks:
// --threads taken as given, or the processors this process may use.
RunOptions ToRunOptions(const CliOptions& options);

// ToRunOptions, with the reference lists read and the files of the run's
// own (--counts, --removed-file) checked: "" when the run may go, else why
// not, a message line without the program's name. Sinks are not set.
std::string PrepareRunOptions(const CliOptions& c, Env* env, RunOptions* options);

// What --stats prints when the run is done, without the line end.
std::string StatsLine(const RunSummary& summary, bool references, double seconds);

// The exit code of a run that ended with `summary`.
int ExitCodeOf(const RunSummary& summary);

// What --version prints for `program`.
std::string VersionText(const std::string& program);

}  // namespace quillmere
