// SPDX-License-Identifier: GPL-3.0-or-later
// What a processing run tells the face that drives it. The run never prints
// or shows anything: each event has a method of its own, and the window and
// the command line word it each in their own way.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/run/error_report.h"
#include "engine/run/output_kinds.h"

namespace quillmere {

enum class FileOutcome {
  kWritten,  // results written (possibly with no kept entity)
  kSkipped,  // fewer than two entities: nothing written
  kFailed,   // an error kept the results from being written in full
  kStopped,  // a stop request arrived while the file was processed
  kRepeat,   // the same file was listed earlier in the run: not processed again
};

struct FileResult {
  std::string input;  // the path as listed
  // Where each output went: the kept entities, the removed-duplicates
  // file; "" in stream mode or when none was written.
  PerKind<std::string> written;
  FileOutcome outcome = FileOutcome::kWritten;
  uint64_t entities = 0;  // entities read (after line-break cutting)
  uint64_t kept = 0;
  uint64_t removed_count = 0;
  uint64_t removed_by_reference = 0;  // of removed_count: held by a reference file
  uint64_t bytes = 0;                 // input bytes read
};

struct RunSummary {
  bool ran = false;  // false when the run was refused before the first file
  bool stopped = false;
  std::vector<FileResult> files;
  uint64_t entities = 0, kept = 0, removed = 0, bytes = 0;
  uint64_t removed_by_reference = 0;
  int skipped = 0, failed = 0, repeats = 0;

  // Counts a file's result in and keeps it.
  void Add(FileResult r) {
    entities += r.entities;
    kept += r.kept;
    removed += r.removed_count;
    removed_by_reference += r.removed_by_reference;
    bytes += r.bytes;
    if (r.outcome == FileOutcome::kSkipped) ++skipped;
    if (r.outcome == FileOutcome::kFailed) ++failed;
    if (r.outcome == FileOutcome::kRepeat) ++repeats;
    if (r.outcome == FileOutcome::kStopped) stopped = true;
    files.push_back(std::move(r));
  }
};

// Why a run did not start.
enum class RunRefusal {
  kNoFiles,         // the list is empty
  kNoOutputFolder,  // results go into a folder that does not exist
  kNoReference,     // a reference file cannot be read (told by OnError first)
};

// Work that belongs to no one file, once the seen entities have outgrown the
// memory budget.
enum class RunPhase {
  kReadingAhead,    // the rest of the run is read once to collect what is undecided
  kDecidingOnDisk,  // the collected entities are decided on disk
};

// A choice the run made to protect a file.
struct RunNotice {
  enum class Kind {
    // A result was put in `chosen` instead of `wanted`, which is a listed
    // file, a file of the run's own or a result of this run.
    kOtherName,
    // `wanted` (as listed) names the same file as `chosen`, listed earlier
    // in this run; it is not processed again, so that the earlier result is
    // not read as input. With `other_name`, `wanted` is another name (a hard
    // link) of that file, which a result in place does not reach: it keeps
    // the old content.
    kListedTwice,
    // `wanted` was rewritten in place; its `other_names` other names (hard
    // links) still lead to the old content.
    kOtherNamesKept,
    // A count in the counts file `wanted` passed 2^32 - 1 and stopped there.
    kCountsSaturated,
  };
  Kind kind = Kind::kOtherName;
  std::string wanted;
  std::string chosen;
  OutputKind output = OutputKind::kKept;  // kOtherName: which of the input's outputs
  std::string input;                      // kOtherName: the input whose output it is
  bool other_name = false;                // kListedTwice
  uint64_t other_names = 0;               // kOtherNamesKept

  static RunNotice OtherName(std::string wanted, std::string chosen, OutputKind output,
                             std::string input) {
    RunNotice n;
    n.kind = Kind::kOtherName;
    n.wanted = std::move(wanted);
    n.chosen = std::move(chosen);
    n.output = output;
    n.input = std::move(input);
    return n;
  }
  static RunNotice ListedTwice(std::string listed, std::string first, bool other_name) {
    RunNotice n;
    n.kind = Kind::kListedTwice;
    n.wanted = std::move(listed);
    n.chosen = std::move(first);
    n.other_name = other_name;
    return n;
  }
};

// Every call comes from the thread that runs the run, and the run waits
// until it returns (a message box closed, say).
class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // The run did not start; nothing was touched. No other event follows but
  // OnRunFinished.
  virtual void OnRunRefused(RunRefusal why) { (void)why; }
  // File `index` of `count` (1-based) starts; `path` is as listed.
  virtual void OnFileStarted(int index, int count, const std::string& path) {
    (void)index, (void)count, (void)path;
  }
  // The share of the current file done, 0 to 100; at most once per block read.
  virtual void OnFileProgress(int percent) { (void)percent; }
  // Work of a phase; `path` names the file being read ahead ("" otherwise).
  virtual void OnPhaseProgress(RunPhase phase, const std::string& path, int percent) {
    (void)phase, (void)path, (void)percent;
  }
  // The file has fewer than two entities: nothing is written for it.
  virtual void OnFileSkipped(const std::string& path) { (void)path; }
  // A failure; the run goes on after it returns.
  virtual void OnError(const ErrorReport& report) { (void)report; }
  virtual void OnNotice(const RunNotice& notice) { (void)notice; }
  virtual void OnFileFinished(const FileResult& result) { (void)result; }
  // Every listed file has been through the run (none was stopped).
  virtual void OnRunDone() {}
  // The run is over; always the last call.
  virtual void OnRunFinished(const RunSummary& summary) { (void)summary; }
};

}  // namespace quillmere
