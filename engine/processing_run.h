// SPDX-License-Identifier: GPL-3.0-or-later
// The processing run: walks a list of input files in order, cuts each into
// entities, keeps the first occurrence of every entity across the whole run
// and writes the results. Both the window and quillmere-cli drive this one
// run; it talks to them only through a RunObserver.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/status.h"
#include "engine/textfile/env.h"

namespace quillmere {

enum class SeparatorMode { kLines, kTabs, kCustom, kSpaces };

enum class OutputMode {
  kFolder,     // results into output_folder under each input's own name
  kOverwrite,  // results over each input file
  kStream,     // kept entities of all files to kept_sink (command line only)
};

// Everything a run needs, taken once when the run starts; nothing changes
// under a running run.
struct RunOptions {
  SeparatorMode separator_mode = SeparatorMode::kLines;
  // The custom separator as typed; spaces at both ends are trimmed by the run.
  std::string custom_separator;
  bool ignore_line_breaks = false;  // cut tabs/spaces/custom entities at line breaks
  bool ignore_case = false;         // compare lower-cased keys
  bool save_removed = false;        // write removed entities to a companion file
  OutputMode output_mode = OutputMode::kFolder;
  std::string output_folder;  // kFolder: used as typed, untrimmed
  std::string eol = "\r\n";   // written after every entity
  // Threads that decide duplicates: 1, or 2; 0 takes two when the machine
  // has more than one core. Results are the same whatever the number.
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
};

// An error report in the program's own terms: the description, the location
// text of the procedure and the number of the failed step.
struct ErrorReport {
  std::string description;
  std::string location;
  int step = 0;
  Status status;  // the underlying failure, with its path
};

// Location texts that error reports carry.
inline constexpr const char* kRunLocation = "Tarnwick2019/09/26.Form1.PushButton2_Click";
inline constexpr const char* kLineReaderLocation =
    "Tarnwick2019/09/26.Main.ReadFileToStringFSOLine";

// The plain messages of a run.
inline constexpr const char* kNoFilesMessage = "No files added.";
inline constexpr const char* kNoFolderMessage =
    "Folder does not exist. Please select another folder.";
inline constexpr const char* kSkipMessagePrefix =
    "Separation character/s not found in file. Please open up the file and look: ";
inline constexpr const char* kDoneMessage = "Done.";

enum class FileOutcome {
  kWritten,   // results written (possibly with no kept entity)
  kSkipped,   // fewer than two entities: nothing written
  kFailed,    // an error kept the results from being written in full
  kStopped,   // a stop request arrived while the file was processed
};

struct FileResult {
  std::string input;         // the path as listed
  std::string output;        // where the kept entities went ("" in stream mode)
  std::string removed;       // the removed-duplicates file, "" when none was written
  FileOutcome outcome = FileOutcome::kWritten;
  uint64_t entities = 0;     // entities read (after line-break cutting)
  uint64_t kept = 0;
  uint64_t removed_count = 0;
  uint64_t bytes = 0;        // input bytes read
};

struct RunSummary {
  bool ran = false;          // false when the run ended before the first file
  bool stopped = false;
  std::vector<FileResult> files;
  uint64_t entities = 0, kept = 0, removed = 0, bytes = 0;
  int skipped = 0, failed = 0;
};

// What the run tells its caller. Every call comes from the thread that runs
// the run; a call returns only when the caller is done with it (a message
// box closed), and the run waits meanwhile.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // File index of count (1-based) starts; path is as listed.
  virtual void OnFileStarted(int index, int count, const std::string& path) {
    (void)index, (void)count, (void)path;
  }
  // The share of the current file done, 0 to 100. Called a few times per
  // file at most once per read block, never more often than that.
  virtual void OnFileProgress(int percent) { (void)percent; }
  virtual void OnFileFinished(const FileResult& result) { (void)result; }
  // A plain message ("Done.", the skip message, ...).
  virtual void OnMessage(const std::string& text) = 0;
  // A failure; the run goes on after it returns.
  virtual void OnError(const ErrorReport& report) = 0;
  // A note about a choice the run made to protect a file (a numbered output
  // name picked to keep a listed input, a free temporary name).
  virtual void OnNotice(const std::string& text) { (void)text; }
  // Work that belongs to no one file: deciding entities on disk after the
  // seen set outgrew the memory budget. `text` names it; percent 0 to 100.
  virtual void OnPhaseProgress(const std::string& text, int percent) {
    (void)text, (void)percent;
  }
  // The run is over, the final message shown; the caller resets its progress
  // display.
  virtual void OnRunFinished(const RunSummary& summary) { (void)summary; }
};

// Runs the whole list. Blocks until done; call it from a worker thread when a
// window must stay responsive. `stop` may be set from any thread: the run
// then ends between entities, files already done stay done, the current
// file's partial results are removed and an input being overwritten is left
// exactly as it was. `env` and `observer` are not owned.
RunSummary RunProcessing(const std::vector<std::string>& inputs, const RunOptions& options,
                         RunObserver* observer, Env* env = Env::Default(),
                         const std::atomic<bool>* stop = nullptr);

}  // namespace quillmere
