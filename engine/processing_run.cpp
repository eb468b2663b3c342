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
constexpr int kStepRemoveRemoved = 156;

constexpr size_t kFirstBlock = 64 * 1024;
// Small enough that a block's units stay in the caches between being cut
// and being decided, large enough that reads and hand-overs are few.
constexpr size_t kPipelineBlock = 256 * 1024;
constexpr uint64_t kMinSpillBudget = uint64_t{4} << 20;
// The seen set is sized from the share of new keys between these points.
constexpr uint64_t kSampleMark = uint64_t{1} << 20;
constexpr uint64_t kSampleEnd = uint64_t{4} << 20;

std::string Describe(const Status& s) { return s.ToString(); }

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
    std::string listed;   // the path as listed
    std::string input;    // the path read
    std::string output;   // O
    std::string removed;  // R
    bool overwriting = false;
    std::unique_ptr<OutputFile> kept_out;
    std::unique_ptr<OutputFile> removed_out;
    bool reported_kept_failure = false;
    bool reported_removed_failure = false;
    FileResult result;
    uint64_t start_position = 0;  // the run's unit count when the file began
    std::string stamp;            // the input's size and time when it was opened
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

  bool StopRequested() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
  void Error(const Status& s, int step, const char* location = kRunLocation) {
    observer_->OnError(ErrorReport{Describe(s), location, step, s});
  }
  bool IsProtected(const std::string& path);
  std::string ChooseFreeName(const std::string& path, const std::string& input, bool removed_file);
  void PreparePaths(FileState* f);
  void ProcessFile(int index, FileState* f, bool resume = false);
  void Expand(Batch* batch);
  void Emit(FileState* f, const Batch& batch);
  void Collect(const Batch& batch);
  void ReplayDecisions(Batch* batch);
  bool StartSpilling(FileState* f);
  void DecideOnDisk(int held_index, FileState* held);
  void Account(FileState* f);
  void SpillFailed(const Status& s);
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
  // Drops the results being written for `f`: whatever they would have
  // replaced stays as it is.
  static void DropResults(FileState* f, FileOutcome outcome);
  void SizeSeenSet(const Batch& batch);
  void Finish(FileState* f);
  void CommitOutput(FileState* f);
  void CommitRemoved(FileState* f);
  void ClearOldResults(FileState* f);
  void Skip(FileState* f);
  void RememberWritten(const std::string& path);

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
  // Per listed file, as the collecting pass found it: where its units began
  // and its size and time, so that the writing pass starts each file at
  // the right unit and refuses a file that changed in between.
  std::vector<uint64_t> collected_start_;
  std::vector<std::string> collected_stamp_;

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
  // Identities of listed inputs not yet processed, with their counts, and of
  // every result this run has written: no result may replace either.
  std::unordered_map<std::string, int> pending_inputs_;
  std::unordered_set<std::string> written_;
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

void Run::Collect(const Batch& batch) {
  constexpr size_t kAhead = 16;
  const std::vector<DecisionUnit>& units = batch.units;
  for (size_t i = 0; i < units.size(); ++i) {
    if (i + kAhead < units.size()) decider_->PrefetchSlot(units[i + kAhead]);
    const DecisionUnit& u = units[i];
    uint64_t position = position_++;
    // A key seen before the switch decides its unit at once (a duplicate);
    // the others wait for the decision on disk.
    if (spill_failed_ || decider_->Contains(u)) continue;
    Status s = spill_->Add(position, u.key, u.hash);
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

bool Run::StartSpilling(FileState* f) {
  std::string folder = options_.temp_folder;
  if (folder.empty()) {
    if (options_.output_mode == OutputMode::kFolder) {
      folder = options_.output_folder;
    } else if (options_.output_mode == OutputMode::kOverwrite) {
      folder = GetFolderPath(f->listed);
      if (folder.empty()) folder = ".";
    } else {
      folder = "/tmp";
    }
  }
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
  return true;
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
    if (!f->reported_kept_failure)
      Error(s, out.failed() ? kWholeSteps.write_output : kStepReplaceOutput);
    f->reported_kept_failure = true;
    out.Discard();
    f->result.outcome = FileOutcome::kFailed;
    f->result.output.clear();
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
    f->removed_out->Discard();
    f->result.outcome = FileOutcome::kFailed;
  }
  // No removed entity written this time: an older companion file is stale.
  if (env_->GetFileKind(f->removed) == FileKind::kRegular) {
    DeleteFileForce(env_, f->removed);
    if (FileExists(env_, f->removed)) {
      Error(Status::Error(Status::Code::kPermissionDenied, "Permission denied", f->removed),
            kStepRemoveRemoved);
    }
  }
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
      f->result.outcome = FileOutcome::kFailed;
    }
    return;
  }
  // Both results are made complete and durable before either is put in
  // place, so that a failure of either replaces nothing. A result that could
  // not be written in full never replaces anything.
  OutputFile& kept = *f->kept_out;
  OutputFile* removed = f->removed_out.get();
  if (f->overwriting) kept.set_permissions_from(f->input);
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
    if (StampOf(f->input) != f->stamp) {
      failure = ChangedWhileRead(f->input);
      step = kStepReplaceOutput;
    }
  }
  if (!failure.ok()) Error(failure, step);
  if (!failure.ok() || kept.failed() || (removed != nullptr && removed->failed())) {
    f->reported_kept_failure = f->reported_removed_failure = true;
    kept.Discard();
    if (removed != nullptr) removed->Discard();
    f->result.outcome = FileOutcome::kFailed;
    f->result.output.clear();
    return;
  }
  // The removed duplicates go in place first: should the result then fail
  // to replace the input, the input still holds everything.
  CommitRemoved(f);
  if (f->result.outcome == FileOutcome::kFailed) {
    kept.Discard();
    f->result.output.clear();
    return;
  }
  CommitOutput(f);
}

void Run::ReportReadFailure(const Status& s) {
  if (lines_) {
    Error(s, kStepLineRead, kLineReaderLocation);
  } else {
    Error(s, kStepReadFile);
  }
}

void Run::DropResults(FileState* f, FileOutcome outcome) {
  if (f->kept_out != nullptr) f->kept_out->Discard();
  if (f->removed_out != nullptr) f->removed_out->Discard();
  f->result.outcome = outcome;
  f->result.output.clear();
}

void Run::ProcessFile(int index, FileState* f, bool resume) {
  // While units are collected for the decision on disk, the files are read
  // silently: they are read again, with their messages, once it is made.
  const bool quiet = mode_ == Mode::kCollect;
  if (!quiet) observer_->OnFileStarted(index, static_cast<int>(inputs_.size()), f->listed);
  if (!quiet && !resume) PreparePaths(f);
  f->input = f->listed;
  f->result.input = f->listed;
  const size_t slot = static_cast<size_t>(index - 1);
  const bool collected = slot < collected_start_.size() && !collected_stamp_[slot].empty();
  if (quiet) {
    collected_start_[slot] = position_;
    collected_stamp_[slot] = StampOf(f->input);
  } else if (mode_ == Mode::kReplay && !resume && collected) {
    position_ = collected_start_[slot];
  }
  if (mode_ == Mode::kReplay && (resume || collected)) {
    // The decisions were made on the bytes read before; a file that has
    // changed since gets no result of them.
    const std::string& then = resume ? f->stamp : collected_stamp_[slot];
    if (!then.empty() && StampOf(f->input) != then) {
      ReportReadFailure(ChangedWhileRead(f->input));
      DropResults(f, FileOutcome::kFailed);
      return;
    }
  }

  // Open the input. Only a regular file is read: a folder or a FIFO would
  // fail or block.
  std::unique_ptr<SequentialFile> raw;
  FileKind kind = env_->GetFileKind(f->input);
  Status open_status;
  if (kind == FileKind::kMissing) {
    // Outside lines mode a missing file simply has no text.
    if (lines_) open_status = Status::FromErrno(ENOENT, f->input);
  } else if (kind == FileKind::kFolder) {
    open_status = Status::FromErrno(EISDIR, f->input);
  } else if (kind == FileKind::kOther) {
    open_status = Status::Error(Status::Code::kNotAFile, "Bad file mode", f->input);
  } else {
    if (!resume && !quiet && (f->overwriting || options_.memory_budget > 0)) {
      (void)env_->GetFileStamp(f->input, &f->stamp);
    }
    open_status = env_->NewSequentialFile(f->input, &raw);
  }
  if (!open_status.ok() && !quiet) {
    if (lines_) {
      Error(open_status, kStepLineOpen, kLineReaderLocation);
    } else {
      Error(open_status, kStepReadFile);
    }
  }
  if (raw == nullptr) {
    if (!quiet) Skip(f);
    return;
  }

  uint64_t size = 0;
  (void)env_->GetFileSize(f->input, &size);
  std::string first_block(kFirstBlock, '\0');
  size_t got = 0;
  Status read_status = raw->Read(kFirstBlock, first_block.data(), &got);
  first_block.resize(got);
  std::unique_ptr<SequentialFile> text;
  if (got > 0 && StartsUtf16(static_cast<unsigned char>(first_block[0]))) {
    text = NewUtf16ToUtf8File(std::move(first_block), std::move(raw));
  } else {
    text = NewPrefixedFile(std::move(first_block), std::move(raw));
  }

  auto report_read_failure = [&](const Status& s) {
    if (!quiet) ReportReadFailure(s);
  };

  BlockSplitter splitter(text.get(), options_.separator_mode, separator_, kPipelineBlock);
  // Read until two entities are known to exist (or the file ends): a file
  // of fewer is skipped before anything is written.
  int produced = 0;
  size_t entities = 0;
  while (read_status.ok() && entities < 2 && produced < 2) {
    Batch& b = batches_[produced];
    if (!splitter.NextBlock(&b.entities)) break;
    entities += b.entities.size();
    ++produced;
  }
  if (!read_status.ok() || !splitter.status().ok()) {
    report_read_failure(read_status.ok() ? splitter.status() : read_status);
    f->result.bytes = splitter.bytes_read();
    if (!quiet) Skip(f);
    return;
  }
  if (entities < 2) {
    f->result.bytes = splitter.bytes_read();
    if (!quiet) Skip(f);
    return;
  }

  if (quiet || resume) {
    // Outputs are made when the results are written.
  } else if (options_.output_mode == OutputMode::kStream) {
    f->kept_out = std::make_unique<OutputFile>(options_.kept_sink);
    if (options_.save_removed && options_.removed_sink != nullptr) {
      f->removed_out = std::make_unique<OutputFile>(options_.removed_sink);
    }
  } else {
    f->kept_out = std::make_unique<OutputFile>(env_, f->output);
    if (options_.save_removed) f->removed_out = std::make_unique<OutputFile>(env_, f->removed);
  }

  // The pipeline: while the decider's helper thread decides its part of
  // block k, this thread reads and cuts block k + 1, decides its own part
  // of block k and writes block k out. Blocks already produced while
  // testing for two entities go first.
  f->start_position = position_;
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
    if (pending == 1 && !splitter.finished()) {
      Batch& next = batches_[(current + 1) % 3];
      if (splitter.NextBlock(&next.entities)) {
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
      Collect(batch);
    } else {
      ReplayDecisions(&batch);
      Emit(f, batch);
    }
    --pending;
    current = (current + 1) % 3;
    if (size > 0) {
      int percent = static_cast<int>(std::min<uint64_t>(100, splitter.bytes_read() * 100 / size));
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
  f->result.bytes = splitter.bytes_read();
  if (out_of_memory) throw std::bad_alloc();
  if (stopped || StopRequested()) {
    DropResults(f, FileOutcome::kStopped);
    return;
  }
  // A file read while collecting is finished when it is read again.
  if (mode_ == Mode::kCollect) return;
  if (!splitter.status().ok()) {
    // A file that could not be read to its end gives no result: the input,
    // and an older result, stay as they were.
    report_read_failure(splitter.status());
    DropResults(f, FileOutcome::kFailed);
    return;
  }
  observer_->OnFileProgress(100);
  Finish(f);
}

void Run::Account(FileState* f) {
  FileResult& r = f->result;
  summary_.entities += r.entities;
  summary_.kept += r.kept;
  summary_.removed += r.removed_count;
  summary_.bytes += r.bytes;
  if (r.outcome == FileOutcome::kSkipped) ++summary_.skipped;
  if (r.outcome == FileOutcome::kFailed) ++summary_.failed;
  if (r.outcome == FileOutcome::kStopped) summary_.stopped = true;
  observer_->OnFileFinished(r);
  summary_.files.push_back(std::move(r));
}

// The seen set outgrew the budget while file `held_index` was read. Its
// results so far wait in `held`; the rest of it and every later file are
// read once to collect their undecided units, the units are decided on
// disk, and then the files are read again and written as usual.
void Run::DecideOnDisk(int held_index, FileState* held) {
  const int n = static_cast<int>(inputs_.size());
  collected_start_.assign(inputs_.size(), 0);
  collected_stamp_.assign(inputs_.size(), std::string());
  for (int j = held_index + 1; j < n && !StopRequested() && !spill_failed_; ++j) {
    FileState ahead;
    ahead.listed = inputs_[j];
    ProcessFile(j + 1, &ahead);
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
  if (StopRequested() || spill_failed_) {
    // Nothing of the held file or of the later ones is written.
    DropResults(held, spill_failed_ ? FileOutcome::kFailed : FileOutcome::kStopped);
    Account(held);
    if (spill_failed_) summary_.failed += n - held_index - 1;
    spill_.reset();
    return;
  }

  mode_ = Mode::kReplay;
  position_ = held->start_position;
  // Its units are counted again as it is read again; those it wrote before
  // are not written, nor counted, twice.
  held->result.entities = 0;
  ProcessFile(held_index + 1, held, /*resume=*/true);
  Account(held);
  for (int j = held_index + 1; j < n && !summary_.stopped; ++j) {
    if (StopRequested()) {
      summary_.stopped = true;
      break;
    }
    FileState f;
    f.listed = inputs_[j];
    if (options_.output_mode != OutputMode::kStream) {
      auto it = pending_inputs_.find(env_->FileIdentity(f.listed));
      if (it != pending_inputs_.end()) --it->second;
    }
    ProcessFile(j + 1, &f);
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
  if (options_.output_mode != OutputMode::kStream) {
    for (const std::string& input : inputs_) ++pending_inputs_[env_->FileIdentity(input)];
  }
  summary_.ran = true;
  const int n = static_cast<int>(inputs_.size());
  for (int i = 0; i < n; ++i) {
    if (StopRequested()) {
      summary_.stopped = true;
      break;
    }
    FileState f;
    f.listed = inputs_[i];
    if (options_.output_mode != OutputMode::kStream) {
      auto it = pending_inputs_.find(env_->FileIdentity(f.listed));
      if (it != pending_inputs_.end()) --it->second;
    }
    try {
      ProcessFile(i + 1, &f);
    } catch (const std::bad_alloc&) {
      Error(Status::Error(Status::Code::kIoError, "Out of memory", f.listed), kWholeSteps.add);
      DropResults(&f, FileOutcome::kFailed);
    }
    if (mode_ == Mode::kCollect && f.result.outcome != FileOutcome::kStopped) {
      DecideOnDisk(i, &f);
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
