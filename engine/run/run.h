// SPDX-License-Identifier: GPL-3.0-or-later
// The processing run's working parts, shared by its three source files:
// processing_run.cpp (the run over the list and the steps of one file),
// run_pipeline.cpp (reading, cutting, deciding and writing a file's blocks
// on every core) and run_on_disk.cpp (the decision on disk once the seen
// entities outgrow the memory budget). Not for use outside them.
#pragma once

#include <tbb/concurrent_queue.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/decide/batch_decider.h"
#include "engine/decide/seen_set.h"
#include "engine/decide/set_sizing.h"
#include "engine/decide/spill_decider.h"
#include "engine/run/event_recorder.h"
#include "engine/run/input_probe.h"
#include "engine/run/output_file.h"
#include "engine/run/output_kinds.h"
#include "engine/run/processing_run.h"
#include "engine/run/result_names.h"
#include "engine/text/block_source.h"
#include "engine/text/text_codec.h"
#include "engine/text/unit_batch.h"

namespace quillmere {

// The step numbers that an error report names, by how a unit reached the
// duplicate decision (UnitBranch).
struct DecisionSteps {
  int add;
  int write_output;
  int write_removed;
  int Write(OutputKind kind) const {
    return kind == OutputKind::kKept ? write_output : write_removed;
  }
};
inline constexpr DecisionSteps kDecisionSteps[] = {
    {194, 200, 204}, {220, 226, 230}, {242, 248, 252}};
inline constexpr const DecisionSteps& kWholeSteps = kDecisionSteps[0];
inline constexpr int kStepLineOpen = 102;
inline constexpr int kStepLineRead = 110;
inline constexpr int kStepReplaceOutput = 144;

// The usual size of a block: large enough that reading and handing blocks
// between stages cost little, small enough that a few blocks in flight stay
// in the caches.
inline constexpr size_t kBlockSize = size_t{1} << 20;
// Commits in groups: at most this many files synced together (fewer when
// the process may not hold their results open), and files above this size
// that wait for the files before them.
inline constexpr size_t kCommitWindow = 256;
inline constexpr uint64_t kGroupFileLimit = uint64_t{4} << 20;

class Run {
 public:
  Run(const std::vector<std::string>& inputs, const RunOptions& options, RunObserver* observer,
      Env* env, const std::atomic<bool>* stop);
  ~Run();

  RunSummary Go();

 private:
  // One output of a file.
  struct FileOutput {
    std::string path;                  // where it goes (O, R)
    std::string wanted;                // the name it would have but for a protected file there
    std::unique_ptr<OutputFile> file;  // null when the run makes none of this kind
    bool reported_failure = false;     // its failure was told
  };

  struct FileState {
    int index = 0;       // 1-based place in the list
    std::string listed;  // the path as listed, which is also the path read
    // Its outputs, by kind; in stream mode they write to the sinks.
    PerKind<FileOutput> outputs;
    uint64_t other_names = 0;  // hard links of an input rewritten in place
    bool overwriting = false;  // the result replaces the input
    TextEncoding encoding = TextEncoding::kBytes;
    std::string eol;  // written after each of its entities
    FileResult result;
    uint64_t size = 0;            // the input's size when it was opened
    uint64_t start_position = 0;  // the run's unit count when the file began
    std::string stamp;            // the input's size and time when it was opened
    // The keys decided so far when the file began: a file that gets no
    // result gives its keys back.
    SeenSet::Mark mark;
    // The results are sealed and wait to be made durable with others.
    bool awaiting_sync = false;
    uint64_t end_position = 0;  // one past the file's last unit, once pumped
  };

  // A file the run has gone past whose results are not in place yet, with
  // what the run had to tell of it meanwhile.
  struct Pending {
    FileState f;
    EventRecorder::Events events;
  };

  // How units are decided. Normally in memory. Once the seen set outgrows
  // the memory budget, the rest of the run is read once to collect the
  // undecided units on disk (kCollect, silent: ReadAhead), they are decided
  // there, and the rest is read again to write the results (kReplay).
  enum class Mode { kDecide, kCollect, kReplay };
  // What the deciding stage did with a block, for the writing stage.
  enum class Fate {
    kDecided,    // in memory
    kReplayed,   // from the decisions made on disk
    kCollected,  // read ahead for the decision on disk: nothing to write
    kSkipped,    // memory ran out: nothing to write
  };
  // A block on its way through the pipeline.
  struct Block {
    UnitBatch* batch = nullptr;
    Fate fate = Fate::kDecided;
  };

  // Where reading an input failed, and why.
  enum class FailedAt { kNowhere, kOpen, kTest, kPump };
  struct ReadFailure {
    FailedAt at = FailedAt::kNowhere;
    Status status;
  };
  // A listed file as the collecting pass found it.
  struct Collected {
    uint64_t start = 0;  // its first unit's position
    uint64_t end = 0;    // one past its last unit's position
    std::string stamp;   // its size and time then
    ReadFailure failure;
    uint64_t reference_hits = 0;  // units a reference decided while collecting
  };

  bool StopRequested() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
  void Error(const Status& s, int step, const char* location = kRunLocation) {
    observer_->OnError(ErrorReport{s.ToString(), location, step, s});
  }
  void ClearLeftovers(const std::string& folder);

  void ListedTwice(FileState* f);

  // A file, from the start to its results: decided in memory, or with the
  // decisions made on disk once they are (processing_run.cpp).
  void ProcessFile(FileState* f);
  // The file memory ran out in, read again once the rest was decided on
  // disk: its results so far wait in `f` (run_on_disk.cpp).
  void ResumeFile(FileState* f);
  // A file read only to collect its undecided units for the decision on
  // disk: nothing is told or written, what fails is recorded in collected_
  // and told when the file is read again (run_on_disk.cpp).
  void ReadAhead(FileState* f);

  // The steps of one file, in order (processing_run.cpp).
  void PreparePaths(FileState* f);
  // Opens the input for cutting; nullptr when there is nothing to read,
  // with *failure telling why (at kNowhere: a missing file outside lines
  // mode, which simply has no text). With `take_stamp`, notes the file's
  // size and time, to tell later whether someone changed it meanwhile.
  std::unique_ptr<SequentialFile> OpenInput(FileState* f, bool take_stamp, ReadFailure* failure);
  // Reads and cuts blocks until the file is known to hold two entities or
  // ends; the blocks read wait in *first_blocks. False when it holds fewer
  // (a reference serves with any number) or a read failed (*failure); the
  // blocks are then given back.
  bool HoldsTwoEntities(FileState* f, BlockSource* source, std::vector<UnitBatch*>* first_blocks,
                        ReadFailure* failure);
  // Opens the input and tests it; false when the file is skipped (told).
  bool OpenAndTest(FileState* f, bool take_stamp, std::unique_ptr<SequentialFile>* text,
                   std::unique_ptr<BlockSource>* source, std::vector<UnitBatch*>* first_blocks);
  // Pumps the blocks, then finishes the file unless the run turned to
  // deciding on disk in the middle of it.
  void PumpAndFinish(FileState* f, BlockSource* source,
                     const std::vector<UnitBatch*>& first_blocks);
  void CreateOutputs(FileState* f);
  // Writes the input's header record to its result.
  void WriteHeader(FileState* f, const BlockSource& source);
  // Seals the results and makes them durable; puts them in place at once,
  // or, with commits in groups, leaves them to be synced with the files
  // after it and the rest to Complete.
  void Finish(FileState* f);
  // Once the results are durable: puts them in place, or drops them.
  void Complete(FileState* f);
  // Puts one output in place (or clears an older file of its name when it
  // has nothing); false when it failed, and then the file's results are
  // dropped.
  bool CommitOutput(FileState* f, const OutputKindRow& row);
  // The step an error report names for a failed write of this output.
  static int WriteStep(OutputKind kind) { return kWholeSteps.Write(kind); }
  void ReportWriteFailure(FileState* f, OutputKind kind, const Status& s, int step);
  // Drops the results being written for `f`: whatever they would have
  // replaced stays as it is, and the file's entities count for nothing.
  void DropResults(FileState* f, FileOutcome outcome);
  void ClearOldResults(FileState* f);
  void Skip(FileState* f);
  void Account(FileState* f);
  // Gives up the file's claim on its results' names.
  void Unclaim(const FileState& f);
  // The names of its outputs, as the engine's per-file rules take them.
  static ResultPaths PathsOf(const FileState& f) {
    ResultPaths p;
    for (const OutputKindRow& row : kOutputKindRows) {
      p.path[row.kind] = f.outputs[row.kind].path;
      p.wanted[row.kind] = f.outputs[row.kind].wanted;
    }
    p.overwriting = f.overwriting;
    p.other_names = f.other_names;
    return p;
  }
  // The file's size and time, or "missing".
  std::string StampOf(const std::string& path) {
    std::string stamp;
    return env_->GetFileStamp(path, &stamp).ok() ? stamp : "missing";
  }
  // The failure of a file's blocks, named by the file (BlockFailure).
  static Status FailureOf(const BlockSource& source, const std::string& listed) {
    return BlockFailure(source, listed);
  }
  // A failure to read an input, at the step of the reader in use.
  void ReportReadFailure(const Status& s);
  void ReportOpenFailure(const Status& s);
  void Report(const ReadFailure& failure);

  // Commits in groups (processing_run.cpp): with results into files and no
  // memory budget, the run goes on past a file before its results are made
  // durable; the results of many files are then synced together and put
  // in place in list order.
  bool GroupCommits() const {
    return options_.output_mode != OutputMode::kStream && options_.memory_budget == 0;
  }
  // Once more than `keep` files are pending: makes their results durable
  // together and puts them in place, in list order. A file that fails here
  // makes the files after it be taken again: redo_from_.
  void CommitPending(size_t keep);
  void SyncFolders();

  // The pipeline (run_pipeline.cpp): cuts, decides and writes the file's
  // blocks, the first ones (read to test it) first; false when the file
  // gets no result (the cause is reported and recorded).
  bool PumpBlocks(FileState* f, BlockSource* source, const std::vector<UnitBatch*>& first_blocks);
  struct PumpState {
    size_t next_first = 0;  // first blocks taken so far
    bool out_of_memory = false;
    bool stopped = false;
  };
  void FlowBlocks(FileState* f, BlockSource* source, const std::vector<UnitBatch*>& first_blocks,
                  PumpState* state);
  // Decides a block's units, or collects them for the decision on disk;
  // says which in block->fate.
  void DecideBatch(FileState* f, Block* block);
  void WriteBatch(FileState* f, const Block& block);
  void Collect(const FileState& f, UnitBatch* batch);
  UnitBatch* TakeBatch();
  void GiveBack(UnitBatch* batch);

  // The decision on disk (run_on_disk.cpp).
  void StartSpilling(FileState* f);
  void DecideOnDisk(FileState* interrupted);
  // In the writing pass: false when the file gets no result of the
  // decisions (it changed since, or could not be read).
  // `then` is the file's stamp when its units were collected.
  bool CheckCollected(FileState* f, const std::string& then);
  // Forgets the units of a file that got no result after the decision on
  // disk and decides the rest again; false when that failed.
  bool Forget(const FileState& f);
  Status ResolveOnDisk();
  // Records a failure of the decision on disk; told by ReportSpillFailure
  // from outside the pipeline, whose stages do not talk to the observer.
  void SpillFailed(const Status& s);
  void ReportSpillFailure();

  // The references first, then the inputs: every file the run reads, in
  // order. A file's index (FileState::index) is its 1-based place here.
  const std::vector<std::string> inputs_;
  const size_t reference_count_;
  bool IsReference(const FileState& f) const {
    return static_cast<size_t>(f.index) <= reference_count_;
  }
  const RunOptions& options_;
  // Every event of the run goes through the recorder, which holds back
  // those of files taken while earlier ones are pending.
  EventRecorder recorder_;
  RunObserver* observer_;
  Env* env_;
  const std::atomic<bool>* stop_;
  // The bytes of all inputs, 0 when one has no length to tell (a stream):
  // asked once, it sizes the seen set's partitions and tables.
  const uint64_t input_bytes_;
  const std::string separator_;
  const bool lines_;
  const int threads_;
  // Lets the run have the threads it was given, more than the processors
  // included: oneTBB would otherwise cap them and print a warning.
  std::unique_ptr<tbb::global_control> parallelism_;
  CutOptions cut_;
  // Standard output takes the first header only: one stream, one header.
  bool stream_header_written_ = false;
  tbb::task_arena arena_;

  Mode mode_ = Mode::kDecide;
  uint64_t position_ = 0;     // units decided so far in the run
  uint64_t replay_from_ = 0;  // units before this were written already
  std::unique_ptr<SpillDecider> spill_;
  bool spill_failed_ = false;
  Status spill_failure_;       // found while deciding; told once the blocks are done
  int interrupted_index_ = 0;  // the file being read when the decision went to disk
  SeenSet::Mark interrupted_mark_;
  std::vector<Collected> collected_;

  // Counts, when asked for: every unit of the references and of files that
  // get results, counted on disk after the run (SpillDecider::Count).
  std::unique_ptr<SpillDecider> counter_;
  Status counter_failure_;
  void CountUnits(const FileState& f, const UnitBatch& batch, size_t from);
  void ForgetCounts(const FileState& f);
  void WriteCounts();
  // Reads a reference; false when it cannot be read (reported).
  RunSummary RefuseForReference();
  // The end of a run that started: the counts, "Done.", the summary.
  RunSummary Conclude();
  bool refused_ = false;
  std::string SpillFolderFor(const std::string& listed) const;

  std::unique_ptr<SeenSet> set_;
  std::unique_ptr<BatchDecider> decider_;
  SetSizing sizing_;
  std::vector<std::unique_ptr<UnitBatch>> batches_;
  tbb::concurrent_queue<UnitBatch*> free_batches_;
  std::vector<uint8_t> found_;  // scratch of the collecting pass

  // Per listed file: the place of an earlier listing of the same file, or
  // -1. The identities are taken before anything is written, since a
  // result put in place is a file of its own.
  std::vector<int> first_listing_;
  // Every listed file, the run's own files and every result put in place
  // are kept from being replaced; names chosen by files still pending are
  // theirs until put in place.
  ResultNames names_;
  std::unordered_set<std::string> cleared_folders_;
  std::deque<std::unique_ptr<Pending>> pending_;
  std::unordered_set<std::string> folders_to_sync_;
  // Files whose results may wait open together (kCommitWindow at most).
  const size_t commit_window_;
  int redo_from_ = -1;  // a 0-based place to go on from, after a late failure
  RunSummary summary_;
};

}  // namespace quillmere
