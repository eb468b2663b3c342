// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/processing_run.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "engine/entity_splitter.h"
#include "engine/output_file.h"
#include "engine/private_files.h"
#include "engine/sharded_decider.h"
#include "engine/spill_decider.h"
#include "engine/text_codec.h"
#include "engine/textfile/path_helpers.h"

namespace quillmere {
namespace {

// The step numbers that an error report names, by how an entity reached
// the duplicate decision.
struct DecisionSteps {
  int add;
  int write_output;
  int write_removed;
};
constexpr uint8_t kBranchWhole = 0;
constexpr uint8_t kBranchPiece = 1;
constexpr uint8_t kBranchStayedWhole = 2;
constexpr DecisionSteps kSteps[] = {{194, 200, 204}, {220, 226, 230}, {242, 248, 252}};
constexpr const DecisionSteps& kWholeSteps = kSteps[kBranchWhole];

constexpr int kStepReadFile = 162;
constexpr int kStepLineOpen = 102;
constexpr int kStepLineRead = 110;
constexpr int kStepReplaceOutput = 144;

// Small enough that a block's units stay in the caches between being cut
// and being decided, large enough that reads and hand-overs are few.
constexpr size_t kPipelineBlock = 256 * 1024;
constexpr uint64_t kMinSpillBudget = uint64_t{4} << 20;
// The seen set is sized from the share of new keys between these points.
constexpr uint64_t kSampleMark = uint64_t{1} << 20;
constexpr uint64_t kSampleEnd = uint64_t{4} << 20;

uint64_t PhysicalMemoryBytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  return pages > 0 && page_size > 0 ? static_cast<uint64_t>(pages) * page_size : uint64_t{1} << 30;
}

class Run {
 public:
  Run(const std::vector<std::string>& inputs, const RunOptions& options, RunObserver* observer,
      Env* env, const std::atomic<bool>* stop)
      : inputs_(inputs),
        options_(options),
        observer_(observer),
        env_(env),
        stop_(stop),
        separator_(SeparatorFor(options.separator_mode, options.custom_separator)),
        lines_(options.separator_mode == SeparatorMode::kLines),
        cut_lines_(!lines_ && options.ignore_line_breaks),
        decider_(std::make_unique<ShardedDecider>(
            options.threads > 0 ? options.threads
                                : (std::thread::hardware_concurrency() >= 2 ? 2 : 1))) {}

  RunSummary Go();

 private:
  struct FileState {
    int index = 0;        // 1-based place in the list
    std::string listed;   // the path as listed, which is also the path read
    std::string output;   // O
    std::string removed;  // R
    bool overwriting = false;
    TextEncoding encoding = TextEncoding::kBytes;
    std::unique_ptr<OutputFile> kept_out;
    std::unique_ptr<OutputFile> removed_out;
    bool reported_kept_failure = false;
    bool reported_removed_failure = false;
    FileResult result;
    uint64_t start_position = 0;  // the run's unit count when the file began
    std::string stamp;            // the input's size and time when it was opened
    // The keys decided so far when the file began: a file that gets no
    // result gives its keys back.
    ShardedDecider::Mark mark;
  };

  // One block's entities on their way through the decision: the units
  // name texts in the splitter's buffer, and keys there or in `keys`.
  struct Batch {
    std::vector<std::string_view> entities;
    std::vector<DecisionUnit> units;
    std::string keys;
    std::vector<size_t> offsets;
    std::vector<size_t> key_lengths;
  };

  // Where a read failed in the collecting pass of a run decided on disk.
  enum class FailedAt { kNowhere, kOpen, kTest, kPump };
  // A listed file as the collecting pass found it.
  struct Collected {
    uint64_t start = 0;  // its first unit's position
    uint64_t end = 0;    // one past its last unit's position
    std::string stamp;   // its size and time then
    FailedAt failed_at = FailedAt::kNowhere;
    Status failure;
  };

  bool StopRequested() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
  void Error(const Status& s, int step, const char* location = kRunLocation) {
    observer_->OnError(ErrorReport{s.ToString(), location, step, s});
  }
  bool IsProtected(const std::string& path);
  std::string ChooseFreeName(const std::string& path, const std::string& input, bool removed_file);
  void RememberWritten(const std::string& path);
  void ClearLeftovers(const std::string& folder);

  // The steps of one file, in order.
  void ProcessFile(FileState* f, bool resume = false);
  void PreparePaths(FileState* f);
  // In the writing pass of a run decided on disk: false when the file gets
  // no result of the decisions (it changed since, or could not be read).
  bool CheckCollected(FileState* f, bool resume);
  // Opens the input for cutting; nullptr when there is nothing to read
  // (reported unless quiet).
  std::unique_ptr<SequentialFile> OpenInput(FileState* f, bool quiet, bool resume);
  void CreateOutputs(FileState* f);
  // Cuts, decides and writes the file's blocks; false when the file gets
  // no result (the cause is reported and recorded).
  bool PumpBlocks(FileState* f, BlockSplitter* splitter, int produced);
  void Finish(FileState* f);
  void CommitOutput(FileState* f);
  void CommitRemoved(FileState* f);
  // Drops the results being written for `f`: whatever they would have
  // replaced stays as it is, and the file's entities count for nothing.
  void DropResults(FileState* f, FileOutcome outcome);
  void ClearOldResults(FileState* f);
  void Skip(FileState* f);

  void Expand(Batch* batch);
  void Emit(FileState* f, const Batch& batch);
  void Collect(const FileState& f, const Batch& batch);
  void ReplayDecisions(Batch* batch);
  void StartSpilling(FileState* f);
  void DecideOnDisk(FileState* held);
  // Forgets the units of a file that got no result after the decision on
  // disk and decides the rest again; false when that failed.
  bool Forget(const FileState& f);
  void SpillFailed(const Status& s);
  void Account(FileState* f);
  void SizeSeenSet(const Batch& batch);

  // The file's size and time, or "missing".
  std::string StampOf(const std::string& path) {
    std::string stamp;
    return env_->GetFileStamp(path, &stamp).ok() ? stamp : "missing";
  }
  static Status ChangedWhileRead(const std::string& path) {
    return Status::Error(Status::Code::kIoError, "The file was changed while it was read", path);
  }
  // A failure to read an input, at the step of the reader in use.
  void ReportReadFailure(const Status& s);
  void ReportOpenFailure(const Status& s);

  const std::vector<std::string>& inputs_;
  const RunOptions& options_;
  RunObserver* observer_;
  Env* env_;
  const std::atomic<bool>* stop_;
  const std::string separator_;
  const bool lines_;
  const bool cut_lines_;

  // How units are decided. Normally in memory. Once the seen set outgrows
  // the memory budget, the rest of the run is read once to collect the
  // undecided units on disk (kCollect, silent), they are decided there, and
  // the rest is read again to write the results (kReplay).
  enum class Mode { kDecide, kCollect, kReplay };
  Mode mode_ = Mode::kDecide;
  uint64_t position_ = 0;     // units decided so far in the run
  uint64_t replay_from_ = 0;  // units before this were written already
  std::unique_ptr<SpillDecider> spill_;
  bool spill_failed_ = false;
  int held_index_ = 0;  // the file being read when the decision went to disk
  ShardedDecider::Mark held_mark_;
  std::vector<Collected> collected_;

  std::unique_ptr<ShardedDecider> decider_;
  std::string cut_scratch_;
  std::vector<std::string_view> pieces_;
  Batch batches_[3];
  bool sized_ = false;
  // What the sizing of the seen set has sampled so far.
  uint64_t sample_bytes_ = 0;
  uint64_t sample_units_ = 0;
  bool marked_ = false;
  uint64_t mark_units_ = 0;
  size_t mark_distinct_ = 0;
  // Per listed file: the place of an earlier listing of the same file, or
  // -1. The identities are taken before anything is written, since a
  // result put in place is a file of its own.
  std::vector<int> first_listing_;
  // Identities of listed inputs not yet processed, with their counts, and of
  // every result this run has written: no result may replace either.
  std::unordered_map<std::string, int> pending_inputs_;
  std::vector<std::string> identities_;
  std::unordered_set<std::string> written_;
  std::unordered_set<std::string> cleared_folders_;
  RunSummary summary_;
};

bool Run::IsProtected(const std::string& path) {
  std::string id = env_->FileIdentity(path);
  auto it = pending_inputs_.find(id);
  if (it != pending_inputs_.end() && it->second > 0) return true;
  return written_.count(id) > 0 || written_.count("path:" + env_->AbsolutePath(path)) > 0;
}

std::string Run::ChooseFreeName(const std::string& path, const std::string& input,
                                bool removed_file) {
  std::string candidate = path;
  for (int k = 1; IsProtected(candidate); ++k) candidate = NumberedPath(candidate, k);
  if (candidate != path) {
    RunNotice notice;
    notice.kind = RunNotice::Kind::kOtherName;
    notice.wanted = path;
    notice.chosen = candidate;
    notice.removed_file = removed_file;
    notice.input = input;
    observer_->OnNotice(notice);
  }
  return candidate;
}

void Run::RememberWritten(const std::string& path) {
  written_.insert(env_->FileIdentity(path));
  written_.insert("path:" + env_->AbsolutePath(path));
}

void Run::ClearLeftovers(const std::string& folder) {
  // Once per folder and run: the files a killed run left where this one
  // writes go before they pile up.
  if (cleared_folders_.insert(env_->AbsolutePath(folder.empty() ? "." : folder)).second) {
    RemoveLeftovers(env_, folder);
  }
}

void Run::PreparePaths(FileState* f) {
  if (options_.output_mode == OutputMode::kStream) return;
  const char sep[] = {kPathSeparator, 0};
  if (options_.output_mode == OutputMode::kFolder) {
    f->output = NormalizePath(options_.output_folder + sep + GetFileName(f->listed));
  } else {
    // A bare file name lies in the working folder, not in the root.
    std::string folder = GetFolderPath(f->listed);
    f->output = folder.empty() ? f->listed : NormalizePath(folder + sep + GetFileName(f->listed));
  }
  f->overwriting = env_->SameFile(f->output, f->listed);
  if (f->overwriting) {
    // Write over the file itself, as listed: the result replaces it by
    // rename only once complete.
    f->output = f->listed;
  } else {
    f->output = ChooseFreeName(f->output, f->listed, false);
  }
  f->removed = ChooseFreeName(f->output + "_removed_duplicates.txt", f->listed, true);
  ClearLeftovers(GetFolderPath(f->output));
}

void Run::Expand(Batch* batch) {
  std::vector<DecisionUnit>& units = batch->units;
  units.clear();
  batch->keys.clear();
  batch->offsets.clear();
  // Keys are collected first and named by offset, since their buffer may
  // move while it grows.
  constexpr size_t kNotCut = SIZE_MAX;
  for (std::string_view e : batch->entities) {
    if (cut_lines_ && CutAtLineBreaks(e, &cut_scratch_, &pieces_)) {
      // The pieces lie within the entity, in the splitter's buffer.
      for (std::string_view piece : pieces_) {
        units.push_back({piece, {}, 0, kBranchPiece, 0, false});
      }
    } else {
      units.push_back({e, {}, 0, cut_lines_ ? kBranchStayedWhole : kBranchWhole, 0, false});
    }
  }
  batch->key_lengths.resize(units.size());
  batch->offsets.assign(units.size(), kNotCut);
  for (size_t i = 0; i < units.size(); ++i) {
    DecisionUnit& u = units[i];
    if (options_.ignore_case && NeedsLowerCase(u.text)) {
      batch->offsets[i] = batch->keys.size();
      AppendLowerCase(u.text, &batch->keys);
      batch->key_lengths[i] = batch->keys.size() - batch->offsets[i];
    }
  }
  for (size_t i = 0; i < units.size(); ++i) {
    DecisionUnit& u = units[i];
    u.key = batch->offsets[i] == kNotCut
                ? u.text
                : std::string_view(batch->keys.data() + batch->offsets[i], batch->key_lengths[i]);
    u.hash = SeenSet::Hash(u.key);
    u.part = decider_ != nullptr ? static_cast<uint8_t>(decider_->PartOf(u.hash)) : 0;
  }
}

void Run::Emit(FileState* f, const Batch& batch) {
  for (const DecisionUnit& u : batch.units) {
    // Units written before the run turned to deciding on disk are not
    // written twice.
    if (position_++ < replay_from_) continue;
    const DecisionSteps& steps = kSteps[u.branch];
    if (u.kept) {
      ++f->result.kept;
      if (!f->kept_out->Append(u.text, options_.eol) && !f->reported_kept_failure) {
        f->reported_kept_failure = true;
        Error(f->kept_out->status(), steps.write_output);
      }
      continue;
    }
    ++f->result.removed_count;
    if (f->removed_out == nullptr) continue;
    if (!f->removed_out->Append(u.text, options_.eol) && !f->reported_removed_failure) {
      f->reported_removed_failure = true;
      Error(f->removed_out->status(), steps.write_removed);
    }
  }
  f->result.entities += batch.units.size();
}

void Run::Collect(const FileState& f, const Batch& batch) {
  constexpr size_t kAhead = 16;
  const std::vector<DecisionUnit>& units = batch.units;
  const bool in_held = f.index == held_index_;
  for (size_t i = 0; i < units.size(); ++i) {
    if (i + kAhead < units.size()) decider_->PrefetchSlot(units[i + kAhead]);
    const DecisionUnit& u = units[i];
    uint64_t position = position_++;
    if (spill_failed_) continue;
    // A key decided in memory before the held file decides its unit at
    // once (a duplicate), and so does one the held file decided, within
    // that file. A later file's unit of such a key waits on disk, marked:
    // should the held file get no result, it may be a first occurrence.
    SeenSet::Found found = decider_->Find(u, held_mark_);
    if (found == SeenSet::Found::kBefore) continue;
    if (found == SeenSet::Found::kSince && in_held) continue;
    Status s = spill_->Add(position, u.key, u.hash, found == SeenSet::Found::kSince);
    if (!s.ok()) SpillFailed(s);
  }
}

void Run::ReplayDecisions(Batch* batch) {
  uint64_t position = position_;
  for (DecisionUnit& u : batch->units) u.kept = spill_->Kept(position++);
}

void Run::SpillFailed(const Status& s) {
  if (spill_failed_) return;
  spill_failed_ = true;
  Error(s, kWholeSteps.add);
}

void Run::StartSpilling(FileState* f) {
  std::string folder = options_.temp_folder;
  if (folder.empty()) {
    if (options_.output_mode == OutputMode::kFolder) {
      folder = options_.output_folder;
    } else if (options_.output_mode == OutputMode::kOverwrite) {
      folder = GetFolderPath(f->listed);
      if (folder.empty()) folder = ".";
    } else {
      const char* tmp = std::getenv("TMPDIR");
      folder = tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
    }
  }
  ClearLeftovers(folder);
  uint64_t budget = options_.memory_budget;
  uint64_t in_memory = decider_->MemoryBytes();
  // While units are collected, the seen set stays and the spill files'
  // buffers (a quarter of the decider's budget) come on top.
  uint64_t room = budget * 95 / 100 > in_memory ? budget * 95 / 100 - in_memory : 0;
  // A budget too small for anything still gets a working minimum.
  uint64_t spill_budget =
      std::max<uint64_t>(std::min<uint64_t>(budget * 9 / 10, room * 4), kMinSpillBudget);
  spill_ = std::make_unique<SpillDecider>(env_, folder, static_cast<size_t>(spill_budget));
  mode_ = Mode::kCollect;
  replay_from_ = position_;
  held_index_ = f->index;
  held_mark_ = f->mark;
  collected_.assign(inputs_.size(), Collected());
  Collected& held = collected_[static_cast<size_t>(f->index - 1)];
  held.start = f->start_position;
  held.stamp = f->stamp;
}

void Run::SizeSeenSet(const Batch& batch) {
  // Size the set once, early, for the whole run: growing it later means
  // rehashing every key. The estimate takes the entity length and the share
  // of new keys seen in the first megabytes to the bytes of all listed
  // files. The share is taken after the first megabyte: at the very start
  // every key is new, and data with few distinct entities would be taken
  // for data with many.
  const uint64_t sep = std::max<size_t>(1, separator_.size());
  for (std::string_view e : batch.entities) sample_bytes_ += e.size() + sep;
  sample_units_ += batch.units.size();
  if (!marked_) {
    if (sample_bytes_ < kSampleMark) return;
    marked_ = true;
    mark_units_ = sample_units_;
    mark_distinct_ = decider_->size();
    return;
  }
  if (sample_bytes_ < kSampleEnd) return;
  sized_ = true;
  uint64_t total = 0;
  for (const std::string& input : inputs_) {
    uint64_t bytes = 0;
    if (env_->GetFileSize(input, &bytes).ok()) total += bytes;
  }
  if (total <= sample_bytes_ || sample_units_ == mark_units_) return;
  double units_per_byte = static_cast<double>(sample_units_) / static_cast<double>(sample_bytes_);
  double new_share = static_cast<double>(decider_->size() - mark_distinct_) /
                     static_cast<double>(sample_units_ - mark_units_);
  double expected = static_cast<double>(decider_->size()) +
                    static_cast<double>(total - sample_bytes_) * units_per_byte * new_share * 1.05;
  // A wrong guess must not cost more than a share of the machine's memory.
  double cap = static_cast<double>(PhysicalMemoryBytes()) / 4 / sizeof(uint64_t);
  if (options_.memory_budget > 0) {
    // The table alone must leave most of the budget to the keys.
    cap = std::min(cap, static_cast<double>(options_.memory_budget) / 4 / sizeof(uint64_t));
  }
  decider_->Reserve(static_cast<size_t>(std::min(expected, cap)));
}

void Run::ClearOldResults(FileState* f) {
  // The results of an earlier run at these names are stale once this file
  // has been read; a file being overwritten is itself the input and stays.
  if (options_.output_mode == OutputMode::kStream) return;
  if (!f->overwriting && env_->GetFileKind(f->output) == FileKind::kRegular) {
    DeleteFileForce(env_, f->output);
  }
  if (env_->GetFileKind(f->removed) == FileKind::kRegular) DeleteFileForce(env_, f->removed);
}

void Run::Skip(FileState* f) {
  observer_->OnFileSkipped(f->listed);
  f->result.outcome = FileOutcome::kSkipped;
  ClearOldResults(f);
}

void Run::CommitOutput(FileState* f) {
  OutputFile& out = *f->kept_out;
  if (!f->overwriting && !out.created()) {
    // Nothing kept: no output file, and an older one is stale.
    if (env_->GetFileKind(f->output) == FileKind::kRegular) DeleteFileForce(env_, f->output);
    f->result.output.clear();
    return;
  }
  Status s = out.Commit();
  if (!s.ok() && !out.failed() && !f->overwriting) {
    // The old file could not be replaced: try numbered names beside it, as
    // long as each is taken by something that cannot be replaced either.
    std::string candidate = f->output;
    for (int k = 1; !s.ok() && FileExists(env_, candidate); ++k) {
      candidate = NumberedPath(candidate, k);
      if (IsProtected(candidate)) continue;
      s = out.CommitTo(candidate);
    }
  }
  if (!s.ok()) {
    if (!f->reported_kept_failure) {
      Error(s, out.failed() ? kWholeSteps.write_output : kStepReplaceOutput);
    }
    f->reported_kept_failure = true;
    DropResults(f, FileOutcome::kFailed);
    return;
  }
  f->output = out.final_path();
  f->result.output = f->output;
  RememberWritten(f->output);
}

void Run::CommitRemoved(FileState* f) {
  if (f->removed_out != nullptr && f->removed_out->created()) {
    Status s = f->removed_out->Commit();
    if (s.ok()) {
      f->result.removed = f->removed_out->final_path();
      RememberWritten(f->result.removed);
      return;
    }
    if (!f->reported_removed_failure) Error(s, kWholeSteps.write_removed);
    f->reported_removed_failure = true;
    DropResults(f, FileOutcome::kFailed);
    return;
  }
  // No removed entity written this time: an older companion file is stale.
  // Removing it is best effort and silent, like every forced delete.
  if (env_->GetFileKind(f->removed) == FileKind::kRegular) DeleteFileForce(env_, f->removed);
}

void Run::Finish(FileState* f) {
  if (options_.output_mode == OutputMode::kStream) {
    Status s = f->kept_out->Commit();
    if (!s.ok() && !f->reported_kept_failure) Error(s, kWholeSteps.write_output);
    if (f->removed_out != nullptr) {
      Status r = f->removed_out->Commit();
      if (!r.ok() && !f->reported_removed_failure) Error(r, kWholeSteps.write_removed);
    }
    if (f->kept_out->failed() || (f->removed_out != nullptr && f->removed_out->failed())) {
      DropResults(f, FileOutcome::kFailed);
    }
    return;
  }
  // Both results are made complete and durable before either is put in
  // place, so that a failure of either replaces nothing. A result that could
  // not be written in full never replaces anything.
  OutputFile& kept = *f->kept_out;
  OutputFile* removed = f->removed_out.get();
  if (f->overwriting) kept.set_permissions_from(f->listed);
  if (!kept.failed() && (f->overwriting || kept.created())) (void)kept.Finish();
  if (removed != nullptr && removed->created() && !removed->failed()) (void)removed->Finish();
  Status failure;
  int step = 0;
  if (kept.failed() && !f->reported_kept_failure) {
    failure = kept.status(), step = kWholeSteps.write_output;
  } else if (removed != nullptr && removed->failed() && !f->reported_removed_failure) {
    failure = removed->status(), step = kWholeSteps.write_removed;
  } else if (f->overwriting && !f->stamp.empty()) {
    // Someone else changed the input while it was read: a result of the
    // bytes read must not replace what they wrote.
    if (StampOf(f->listed) != f->stamp) {
      failure = ChangedWhileRead(f->listed);
      step = kStepReplaceOutput;
    }
  }
  if (!failure.ok()) Error(failure, step);
  if (!failure.ok() || kept.failed() || (removed != nullptr && removed->failed())) {
    f->reported_kept_failure = f->reported_removed_failure = true;
    DropResults(f, FileOutcome::kFailed);
    return;
  }
  // The removed duplicates go in place first: should the result then fail
  // to replace the input, the input still holds everything.
  CommitRemoved(f);
  if (f->result.outcome == FileOutcome::kFailed) return;
  CommitOutput(f);
}

void Run::ReportReadFailure(const Status& s) {
  if (lines_) {
    Error(s, kStepLineRead, kLineReaderLocation);
  } else {
    Error(s, kStepReadFile);
  }
}

void Run::ReportOpenFailure(const Status& s) {
  if (lines_) {
    Error(s, kStepLineOpen, kLineReaderLocation);
  } else {
    Error(s, kStepReadFile);
  }
}

void Run::DropResults(FileState* f, FileOutcome outcome) {
  if (f->kept_out != nullptr) f->kept_out->Discard();
  if (f->removed_out != nullptr) f->removed_out->Discard();
  f->result.outcome = outcome;
  f->result.output.clear();
  f->result.removed.clear();
  // Its entities count as never seen, so that the files after it hold what
  // they would hold had it not been listed. After the decision went to
  // disk, that is done by deciding again (Forget).
  if (mode_ == Mode::kDecide && decider_ != nullptr) decider_->Rollback(f->mark);
}

bool Run::CheckCollected(FileState* f, bool resume) {
  // The decisions were made on the bytes read before; a file that has
  // changed since gets no result of them.
  const Collected& c = collected_[static_cast<size_t>(f->index - 1)];
  const std::string& then = resume ? f->stamp : c.stamp;
  if (!then.empty() && StampOf(f->listed) != then) {
    ReportReadFailure(ChangedWhileRead(f->listed));
    DropResults(f, FileOutcome::kFailed);
    return false;
  }
  // A read that failed in the collecting pass left the file's decisions
  // incomplete: it is told now, as a run in memory would have told it,
  // whatever a second reading would bring.
  switch (c.failed_at) {
    case FailedAt::kNowhere:
      return true;
    case FailedAt::kOpen:
      ReportOpenFailure(c.failure);
      Skip(f);
      return false;
    case FailedAt::kTest:
      ReportReadFailure(c.failure);
      Skip(f);
      return false;
    case FailedAt::kPump:
      ReportReadFailure(c.failure);
      DropResults(f, FileOutcome::kFailed);
      return false;
  }
  return true;
}

std::unique_ptr<SequentialFile> Run::OpenInput(FileState* f, bool quiet, bool resume) {
  // Only a regular file is read: a folder or a FIFO would fail or block.
  std::unique_ptr<SequentialFile> raw;
  FileKind kind = env_->GetFileKind(f->listed);
  Status open_status;
  if (kind == FileKind::kMissing) {
    // Outside lines mode a missing file simply has no text.
    if (lines_) open_status = Status::FromErrno(ENOENT, f->listed);
  } else if (kind == FileKind::kFolder) {
    open_status = Status::FromErrno(EISDIR, f->listed);
  } else if (kind == FileKind::kOther) {
    open_status = Status::Error(Status::Code::kNotAFile, "Bad file mode", f->listed);
  } else {
    if (!resume && !quiet && (f->overwriting || options_.memory_budget > 0)) {
      (void)env_->GetFileStamp(f->listed, &f->stamp);
    }
    open_status = env_->NewSequentialFile(f->listed, &raw);
  }
  Collected* record = quiet ? &collected_[static_cast<size_t>(f->index - 1)] : nullptr;
  if (!open_status.ok()) {
    if (record != nullptr) {
      record->failed_at = FailedAt::kOpen;
      record->failure = open_status;
    } else {
      ReportOpenFailure(open_status);
    }
  }
  if (raw == nullptr) return nullptr;

  OpenedText text;
  Status s = OpenText(std::move(raw), &text);
  if (!s.ok()) {
    if (record != nullptr) {
      record->failed_at = FailedAt::kTest;
      record->failure = s;
    } else {
      ReportReadFailure(s);
    }
    return nullptr;
  }
  f->encoding = text.encoding;
  return std::move(text.file);
}

void Run::CreateOutputs(FileState* f) {
  if (options_.output_mode == OutputMode::kStream) {
    // Standard output is one stream of UTF-8 for all files: no signature
    // goes into it.
    f->kept_out = std::make_unique<OutputFile>(options_.kept_sink);
    if (options_.save_removed && options_.removed_sink != nullptr) {
      f->removed_out = std::make_unique<OutputFile>(options_.removed_sink);
    }
    return;
  }
  f->kept_out = std::make_unique<OutputFile>(env_, f->output, f->encoding);
  if (options_.save_removed) {
    f->removed_out = std::make_unique<OutputFile>(env_, f->removed, f->encoding);
  }
}

void Run::ProcessFile(FileState* f, bool resume) {
  // While units are collected for the decision on disk, the files are read
  // silently: they are read again, with their messages, once it is made.
  const bool quiet = mode_ == Mode::kCollect;
  const size_t slot = static_cast<size_t>(f->index - 1);
  if (!quiet) observer_->OnFileStarted(f->index, static_cast<int>(inputs_.size()), f->listed);
  if (!quiet && !resume) PreparePaths(f);
  f->result.input = f->listed;
  if (quiet) {
    collected_[slot].start = collected_[slot].end = position_;
    collected_[slot].stamp = StampOf(f->listed);
  } else if (mode_ == Mode::kReplay) {
    if (!resume) position_ = collected_[slot].start;
    if (!CheckCollected(f, resume)) return;
  }

  std::unique_ptr<SequentialFile> text = OpenInput(f, quiet, resume);
  if (text == nullptr) {
    if (!quiet) Skip(f);
    return;
  }
  BlockSplitter splitter(text.get(), options_.separator_mode, separator_, kPipelineBlock);
  // Read until two entities are known to exist (or the file ends): a file
  // of fewer is skipped before anything is written.
  int produced = 0;
  size_t entities = 0;
  while (entities < 2 && produced < 2) {
    Batch& b = batches_[produced];
    if (!splitter.NextBlock(&b.entities)) break;
    entities += b.entities.size();
    ++produced;
  }
  if (!splitter.status().ok()) {
    f->result.bytes = splitter.bytes_read();
    if (quiet) {
      collected_[slot].failed_at = FailedAt::kTest;
      collected_[slot].failure = splitter.status();
      return;
    }
    ReportReadFailure(splitter.status());
    Skip(f);
    return;
  }
  if (entities < 2) {
    f->result.bytes = splitter.bytes_read();
    if (!quiet) Skip(f);
    return;
  }

  if (!quiet && !resume) CreateOutputs(f);
  if (!resume) {
    f->start_position = position_;
    if (mode_ == Mode::kDecide) f->mark = decider_->GetMark();
  }
  if (!PumpBlocks(f, &splitter, produced)) return;
  // A file read while collecting is finished when it is read again.
  if (mode_ == Mode::kCollect) return;
  observer_->OnFileProgress(100);
  Finish(f);
}

bool Run::PumpBlocks(FileState* f, BlockSplitter* splitter, int produced) {
  const size_t slot = static_cast<size_t>(f->index - 1);
  uint64_t size = 0;
  (void)env_->GetFileSize(f->listed, &size);
  // The pipeline: while the decider's helper thread decides its part of
  // block k, this thread reads and cuts block k + 1, decides its own part
  // of block k and writes block k out. Blocks already produced while
  // testing for two entities go first.
  int current = 0;  // index into batches_ of the block being decided
  int pending = produced;
  for (int i = 0; i < produced; ++i) Expand(&batches_[i]);
  int last_percent = -1;
  bool stopped = false;
  bool out_of_memory = false;
  while (pending > 0) {
    if (StopRequested()) {
      stopped = true;
      break;
    }
    Batch& batch = batches_[current];
    const Mode mode = mode_;
    if (mode == Mode::kDecide) decider_->Begin(&batch.units);
    if (pending == 1 && !splitter->finished()) {
      Batch& next = batches_[(current + 1) % 3];
      if (splitter->NextBlock(&next.entities)) {
        Expand(&next);
        ++pending;
      }
    }
    if (mode == Mode::kDecide) {
      if (!decider_->Finish()) {
        out_of_memory = true;
        break;
      }
      if (!sized_) SizeSeenSet(batch);
      Emit(f, batch);
      if (options_.memory_budget > 0 && decider_->MemoryBytes() > options_.memory_budget * 7 / 10) {
        StartSpilling(f);
      }
    } else if (mode == Mode::kCollect) {
      Collect(*f, batch);
    } else {
      ReplayDecisions(&batch);
      Emit(f, batch);
    }
    --pending;
    current = (current + 1) % 3;
    if (size > 0) {
      int percent = static_cast<int>(std::min<uint64_t>(100, splitter->bytes_read() * 100 / size));
      if (percent != last_percent) {
        last_percent = percent;
        if (mode_ == Mode::kCollect) {
          observer_->OnPhaseProgress(RunPhase::kReadingAhead, f->listed, percent);
        } else {
          observer_->OnFileProgress(percent);
        }
      }
    }
  }
  f->result.bytes = splitter->bytes_read();
  if (mode_ == Mode::kCollect) collected_[slot].end = position_;
  if (out_of_memory) {
    Error(Status::Error(Status::Code::kIoError, "Out of memory", f->listed), kWholeSteps.add);
    DropResults(f, FileOutcome::kFailed);
    return false;
  }
  if (stopped || StopRequested()) {
    DropResults(f, FileOutcome::kStopped);
    return false;
  }
  if (!splitter->status().ok()) {
    if (mode_ == Mode::kCollect) {
      // Told, and the file dropped, when it is read again.
      collected_[slot].failed_at = FailedAt::kPump;
      collected_[slot].failure = splitter->status();
      return false;
    }
    // A file that could not be read to its end gives no result: the input,
    // and an older result, stay as they were.
    ReportReadFailure(splitter->status());
    DropResults(f, FileOutcome::kFailed);
    return false;
  }
  return true;
}

void Run::Account(FileState* f) {
  FileResult& r = f->result;
  summary_.entities += r.entities;
  summary_.kept += r.kept;
  summary_.removed += r.removed_count;
  summary_.bytes += r.bytes;
  if (r.outcome == FileOutcome::kSkipped) ++summary_.skipped;
  if (r.outcome == FileOutcome::kFailed) ++summary_.failed;
  if (r.outcome == FileOutcome::kRepeat) ++summary_.repeats;
  if (r.outcome == FileOutcome::kStopped) summary_.stopped = true;
  observer_->OnFileFinished(r);
  summary_.files.push_back(std::move(r));
}

bool Run::Forget(const FileState& f) {
  const Collected& c = collected_[static_cast<size_t>(f.index - 1)];
  if (f.index == held_index_) {
    // Its units before the switch were decided in memory: the later units
    // of their keys were recorded as held.
    spill_->ExcludeHeld();
    if (c.end > replay_from_) spill_->Exclude(replay_from_, c.end - 1);
  } else if (c.end > c.start) {
    spill_->Exclude(c.start, c.end - 1);
  } else {
    return true;  // it recorded no unit that decides anything
  }
  Status s = spill_->Resolve(stop_, [this](int percent) {
    observer_->OnPhaseProgress(RunPhase::kDecidingOnDisk, std::string(), percent);
  });
  if (s.ok()) return true;
  if (s.code() != Status::Code::kStopped) SpillFailed(s);
  return false;
}

// The seen set outgrew the budget while file `held` was read. Its results
// so far wait in `held`; the rest of it and every later file are read once
// to collect their undecided units, the units are decided on disk, and then
// the files are read again and written as usual.
void Run::DecideOnDisk(FileState* held) {
  const int n = static_cast<int>(inputs_.size());
  const int first_later = held->index;  // 0-based place of the file after it
  for (int j = first_later; j < n && !StopRequested() && !spill_failed_; ++j) {
    if (first_listing_[j] >= 0) continue;
    FileState ahead;
    ahead.index = j + 1;
    ahead.listed = inputs_[j];
    ProcessFile(&ahead);
  }
  Status s = Status::Ok();
  if (!StopRequested() && !spill_failed_) {
    // The seen set is not needed any more: the decisions left are on disk,
    // and its memory goes to them.
    decider_.reset();
    s = spill_->Resolve(stop_, [this](int percent) {
      observer_->OnPhaseProgress(RunPhase::kDecidingOnDisk, std::string(), percent);
    });
    if (!s.ok() && s.code() != Status::Code::kStopped) SpillFailed(s);
  }
  // After a failure on disk nothing of the files left is written; after a
  // stop the run ends.
  auto give_up = [&](int from) {
    if (!spill_failed_) {
      summary_.stopped = true;
      return;
    }
    for (int j = from; j < n; ++j) {
      if (first_listing_[j] >= 0) continue;
      FileState f;
      f.index = j + 1;
      f.listed = inputs_[j];
      f.result.input = f.listed;
      f.result.outcome = FileOutcome::kFailed;
      Account(&f);
    }
  };
  if (StopRequested() || spill_failed_) {
    DropResults(held, spill_failed_ ? FileOutcome::kFailed : FileOutcome::kStopped);
    Account(held);
    give_up(first_later);
    spill_.reset();
    return;
  }

  mode_ = Mode::kReplay;
  position_ = held->start_position;
  // Its units are counted again as it is read again; those it wrote before
  // are not written, nor counted, twice.
  held->result.entities = 0;
  ProcessFile(held, /*resume=*/true);
  // A file that gets no result now is forgotten, and the files after it
  // decided again without it.
  bool decided = held->result.outcome != FileOutcome::kFailed || Forget(*held);
  Account(held);
  for (int j = first_later; j < n && !summary_.stopped; ++j) {
    if (!decided) {
      give_up(j);
      break;
    }
    if (StopRequested()) {
      summary_.stopped = true;
      break;
    }
    FileState f;
    f.index = j + 1;
    f.listed = inputs_[j];
    if (first_listing_[j] >= 0) {
      f.result.input = f.listed;
      f.result.outcome = FileOutcome::kRepeat;
      RunNotice notice;
      notice.kind = RunNotice::Kind::kListedTwice;
      notice.wanted = f.listed;
      observer_->OnNotice(notice);
      Account(&f);
      continue;
    }
    if (options_.output_mode != OutputMode::kStream) --pending_inputs_[identities_[j]];
    ProcessFile(&f);
    if (f.result.outcome == FileOutcome::kFailed) decided = Forget(f);
    Account(&f);
  }
  spill_.reset();
}

RunSummary Run::Go() {
  if (inputs_.empty()) {
    observer_->OnRunRefused(RunRefusal::kNoFiles);
    observer_->OnRunFinished(summary_);
    return summary_;
  }
  if (options_.output_mode == OutputMode::kFolder && !IsFolder(env_, options_.output_folder)) {
    observer_->OnRunRefused(RunRefusal::kNoOutputFolder);
    observer_->OnRunFinished(summary_);
    return summary_;
  }
  // A file listed twice (by the same path, another path or a hard link) is
  // processed once: a second reading would take the first one's result
  // for its input.
  const int n = static_cast<int>(inputs_.size());
  identities_.resize(inputs_.size());
  first_listing_.assign(inputs_.size(), -1);
  std::unordered_map<std::string, int> first_place;
  for (int i = 0; i < n; ++i) {
    identities_[i] = env_->FileIdentity(inputs_[i]);
    auto [it, fresh] = first_place.emplace(identities_[i], i);
    if (!fresh) {
      first_listing_[i] = it->second;
    } else if (options_.output_mode != OutputMode::kStream) {
      ++pending_inputs_[identities_[i]];
    }
  }
  summary_.ran = true;
  for (int i = 0; i < n; ++i) {
    if (StopRequested()) {
      summary_.stopped = true;
      break;
    }
    FileState f;
    f.index = i + 1;
    f.listed = inputs_[i];
    if (first_listing_[i] >= 0) {
      f.result.input = f.listed;
      f.result.outcome = FileOutcome::kRepeat;
      RunNotice notice;
      notice.kind = RunNotice::Kind::kListedTwice;
      notice.wanted = f.listed;
      observer_->OnNotice(notice);
      Account(&f);
      continue;
    }
    if (options_.output_mode != OutputMode::kStream) --pending_inputs_[identities_[i]];
    ProcessFile(&f);
    if (mode_ == Mode::kCollect && f.result.outcome != FileOutcome::kStopped) {
      DecideOnDisk(&f);
      break;
    }
    Account(&f);
    if (summary_.stopped) break;
  }
  if (!summary_.stopped) observer_->OnRunDone();
  observer_->OnRunFinished(summary_);
  return summary_;
}

}  // namespace

RunSummary RunProcessing(const std::vector<std::string>& inputs, const RunOptions& options,
                         RunObserver* observer, Env* env, const std::atomic<bool>* stop) {
  Run run(inputs, options, observer, env, stop);
  return run.Go();
}

}  // namespace quillmere
