// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's first step: the arguments checked and turned into a
// plain set of options. Nothing here touches a file or prints; running is
// the second step (cli_app.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/text/key_rule.h"
#include "engine/text/separator_mode.h"

namespace quillmere {

enum class OutputChoice {
  kStandardOutput,  // kept entities of all files to standard output
  kFolder,          // --output-dir
  kInPlace,         // --in-place
};

enum class ProgressChoice {
  kAuto,  // when standard error is a terminal and -q is not given
  kOn,    // --progress
  kOff,   // --no-progress
};

struct CliOptions {
  SeparatorMode separator_mode = SeparatorMode::kLines;
  std::string separator;  // --separator as given, untrimmed
  bool ignore_line_breaks = false;
  KeyOptions key;  // --key, --csv, --header, --ignore-case, --normalize, ...
  bool save_removed = false;
  OutputChoice output = OutputChoice::kStandardOutput;
  std::string output_dir;
  std::string removed_file;  // standard output only; implies save_removed
  // Files whose entities count as seen before the inputs, in the order
  // given: a --reference names one, a --reference-list a file of names,
  // one a line, read when the run starts.
  struct Reference {
    std::string path;
    bool is_list = false;
  };
  std::vector<Reference> references;
  std::string counts_file;  // --counts; empty: none
  // --backup[=CONTROL] (with --in-place): CONTROL as given, "" for
  // VERSION_CONTROL or the default; --suffix, "" for SIMPLE_BACKUP_SUFFIX
  // or "~".
  bool backup = false;
  std::string backup_control;
  std::string backup_suffix;
  std::string eol;             // --eol; empty: each result as its input, standard output LF
  int threads = 0;             // 0: not given, the processors this process may use
  uint64_t memory_budget = 0;  // bytes, 0: no limit
  std::string temp_dir;
  bool stats = false;
  bool quiet = false;
  bool verbose = false;
  ProgressChoice progress = ProgressChoice::kAuto;
  std::vector<std::string> files;  // in order; "-" is standard input
};

struct ParsedCommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  CliOptions options;  // kRun: complete and consistent
  // kUsageError: what is wrong, one line without the program's name
  // ("unrecognized option '--frobnicate'").
  std::string error;
};

// Checks `args` (the arguments after the program's name) and returns what to
// do. Options may come before, between and after the files; "--" ends them.
// --help and --version take effect where they stand, so an error after them
// is not reached. Never fails otherwise than with kUsageError.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text --help prints: at most 79 columns a line.
const std::string& HelpText();

// "512M" -> 512 MiB. Suffixes K, M, G (powers of 1024, either case), or none
// for bytes. False for anything else or for a size that does not fit.
bool ParseSize(const std::string& text, uint64_t* bytes);

}  // namespace quillmere
