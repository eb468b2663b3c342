// SPDX-License-Identifier: GPL-3.0-or-later
// What a run is asked to do: the options every front end fills in and the
// run takes once, when it starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/env.h"
#include "engine/text/key_rule.h"
#include "engine/text/separator_mode.h"

namespace quillmere {

enum class OutputMode {
  kFolder,     // results into output_folder under each input's own name
  kOverwrite,  // results over each input file
  kStream,     // kept entities of all files to kept_sink (command line only)
};

// How an input rewritten in place is kept, as GNU cp and mv keep a file
// they replace: under its name and a suffix (kSimple), or a numbered name
// NAME.~N~ (kNumbered), numbered when numbered backups of it exist already
// (kExisting).
enum class BackupMode { kNone, kSimple, kNumbered, kExisting };
struct Backup {
  BackupMode mode = BackupMode::kNone;
  std::string suffix = "~";  // kSimple
};

// Everything a run needs, taken once when the run starts; nothing changes
// under a running run.
struct RunOptions {
  SeparatorMode separator_mode = SeparatorMode::kLines;
  // The custom separator as typed; spaces at both ends are trimmed by the run.
  std::string custom_separator;
  bool ignore_line_breaks = false;  // cut tabs/spaces/custom entities at line breaks
  bool ignore_case = false;         // the window's switch: key.case_folding kSimple at least
  // What is compared of each entity (engine/text/key_rule.h; the run takes
  // EffectiveKey). Fields, CSV and the header only in lines mode.
  KeyOptions key;
  bool save_removed = false;  // write removed entities to a companion file
  OutputMode output_mode = OutputMode::kFolder;
  // In place: the input a result replaces is kept under its backup name,
  // made by a rename in the same folder just before the result goes in.
  Backup backup;
  std::string output_folder;  // kFolder: used as typed, untrimmed
  // Written after every entity. Empty: each file's results take the
  // input's own line end (the first it holds in its first blocks: CR LF or
  // LF; LF when it has none), and standard output takes LF.
  std::string eol = "\r\n";
  // FIFOs and character devices named as inputs (a pipe, `<(zcat a.gz)`,
  // /dev/stdin) are read as streams, as standard input is; otherwise they
  // are no files to read. Never in place: a stream cannot be replaced.
  bool read_streams = false;
  // Threads the run may use (any N >= 1); 0 takes every processor the
  // process may run on (UsableProcessors). Results are the same whatever the
  // number.
  int threads = 0;
  // Memory the run may use for what it has seen, in bytes (0: no limit).
  // When the seen entities outgrow it, the rest of the run is decided on
  // disk in temp_folder, with the same results.
  uint64_t memory_budget = 0;
  // Where such spill files go; empty: the output folder, the folder of the
  // input being overwritten, or /tmp for stream output.
  std::string temp_folder;
  // kStream only: where kept entities go, and (with save_removed) removed
  // ones. Not owned; the caller closes them after the run.
  WritableFile* kept_sink = nullptr;
  WritableFile* removed_sink = nullptr;
  // Files read before the inputs, in this order, with the same options:
  // their entities count as seen, so that no input keeps one of them. They
  // get no result and are never written, renamed or touched. One that
  // cannot be read stops the run before anything is written.
  std::vector<std::string> references;
  // When set: after the run, a file at this path with one line per
  // distinct entity kept, in the order of first occurrence: the number of
  // its occurrences in the inputs that got results, a tab, the entity as
  // kept (tab, line breaks and backslash written as \t, \n, \r, \\).
  // Exact for any size of input.
  std::string counts_path;
  // Tests only: hashes that collide often, to show that decisions rest on
  // the keys' bytes alone. `hash` replaces the seen set's hash of a key;
  // `spill_hash` the on-disk decider's hash at each level of splitting.
  uint64_t (*hash)(std::string_view key) = nullptr;
  uint64_t (*spill_hash)(std::string_view key, int level) = nullptr;
};

// The key rule a run follows: `key`, with ignore_case.
inline KeyOptions EffectiveKey(const RunOptions& options) {
  KeyOptions key = options.key;
  if (options.ignore_case && key.case_folding == CaseFolding::kNone) {
    key.case_folding = CaseFolding::kSimple;
  }
  return key;
}

}  // namespace quillmere
