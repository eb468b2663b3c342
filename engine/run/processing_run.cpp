// SPDX-License-Identifier: GPL-3.0-or-later
// The run over the list, and the steps of one file: prepare the paths, open
// the input, make sure it holds two entities, create the outputs, pump its
// blocks through the pipeline, and commit the results or drop them.
#include "engine/run/processing_run.h"

#include <sched.h>

#include <algorithm>
#include <iterator>
#include <thread>

#include "engine/files/machine.h"
#include "engine/files/open_files.h"
#include "engine/files/path_helpers.h"
#include "engine/files/private_files.h"
#include "engine/run/result_commit.h"
#include "engine/run/run.h"
#include "engine/text/cutting_rules.h"

namespace quillmere {
namespace {

uint64_t KnownInputBytes(Env* env, const std::vector<std::string>& inputs) {
  bool known = false;
  const uint64_t total = InputBytes(env, inputs, &known);
  return known ? total : 0;
}

// An output of the run, as PlaceOutput puts it in place.
class OutputToPlace final : public FinishedOutput {
 public:
  // `sync_folder`: the rename made durable at once, not with others later.
  OutputToPlace(OutputFile* out, bool sync_folder) : out_(out), sync_folder_(sync_folder) {}
  bool made() const override { return out_->created(); }
  Status PutAt(const std::string& path) override {
    Status s = out_->Finish();
    return s.ok() ? out_->CommitTo(path, sync_folder_) : s;
  }
  bool whole() const override { return !out_->failed(); }
  bool written_through() const override { return out_->written_through(); }
  std::string backup() const override { return out_->backup_made(); }
  void Drop() override { out_->Discard(); }

 private:
  OutputFile* out_;
  bool sync_folder_;
};

}  // namespace

Run::Run(const std::vector<std::string>& inputs, const RunOptions& options, RunObserver* observer,
         Env* env, const std::atomic<bool>* stop)
    : inputs_([&] {
        std::vector<std::string> all = options.references;
        all.insert(all.end(), inputs.begin(), inputs.end());
        return all;
      }()),
      reference_count_(options.references.size()),
      options_(options),
      recorder_(observer),
      observer_(&recorder_),
      env_(env),
      stop_(stop),
      input_bytes_(KnownInputBytes(env, inputs_)),
      separator_(SeparatorFor(options.separator_mode, options.custom_separator)),
      lines_(options.separator_mode == SeparatorMode::kLines),
      threads_(options.threads > 0 ? options.threads : UsableProcessors()),
      parallelism_(static_cast<size_t>(threads_) > tbb::global_control::active_value(
                                                       tbb::global_control::max_allowed_parallelism)
                       ? std::make_unique<tbb::global_control>(
                             tbb::global_control::max_allowed_parallelism, threads_)
                       : nullptr),
      arena_(threads_),
      // A stream of unknown length gets room for many gigabytes of keys.
      set_(std::make_unique<SeenSet>(
          SeenSet::PartitionBitsFor(input_bytes_ > 0 ? input_bytes_ : uint64_t{1} << 30),
          options.hash)),
      decider_(std::make_unique<BatchDecider>(set_.get(), threads_)),
      sizing_(input_bytes_, options.memory_budget),
      names_(env),
      commit_window_(ResultsHeldOpen(options.save_removed ? 2 : 1, kCommitWindow)) {
  cut_.mode = options.separator_mode;
  cut_.separator = separator_;
  cut_.cut_line_breaks = !lines_ && options.ignore_line_breaks;
  cut_.key = KeyRule(EffectiveKey(options));
  cut_.hash = options.hash;
}

Run::~Run() = default;

void Run::ClearLeftovers(const std::string& folder) {
  // Once per folder and run: the files a killed run left where this one
  // writes go before they pile up.
  if (cleared_folders_.insert(names_.Absolute(folder.empty() ? "." : folder)).second) {
    RemoveLeftovers(env_, folder);
  }
}

void Run::ListedTwice(FileState* f) {
  f->result.input = f->listed;
  f->result.outcome = FileOutcome::kRepeat;
  const std::string& first = inputs_[static_cast<size_t>(first_listing_[f->index - 1])];
  observer_->OnNotice(RunNotice::ListedTwice(f->listed, first,
                                             ListedAsOtherName(env_, options_, first, f->listed)));
}

void Run::PreparePaths(FileState* f) {
  if (options_.output_mode == OutputMode::kStream) return;
  const ResultPaths p = names_.ChooseFor(options_, f->listed);
  for (const OutputKindRow& row : kOutputKindRows) {
    f->outputs[row.kind].path = p.path[row.kind];
    f->outputs[row.kind].wanted = p.wanted[row.kind];
  }
  f->overwriting = p.overwriting;
  f->other_names = p.other_names;
  ClearLeftovers(GetFolderPath(p.path[OutputKind::kKept]));
}

void Run::ClearOldResults(FileState* f) {
  // The results of an earlier run at these names are stale once this file
  // has been read (ClearStaleOutputs).
  if (options_.output_mode == OutputMode::kStream) return;
  ClearStaleOutputs(env_, PathsOf(*f));
}

void Run::Skip(FileState* f) {
  f->result.outcome = FileOutcome::kSkipped;
  if (IsReference(*f)) return;  // it could not be read: the run stops
  observer_->OnFileSkipped(f->listed);
  ClearOldResults(f);
}

void Run::ReportWriteFailure(FileState* f, OutputKind kind, const Status& s, int step) {
  FileOutput& out = f->outputs[kind];
  if (!out.reported_failure) Error(s, step);
  out.reported_failure = true;
}

bool Run::CommitOutput(FileState* f, const OutputKindRow& row) {
  FileOutput& output = f->outputs[row.kind];
  const bool sync_folder = !GroupCommits();
  OutputToPlace out(output.file.get(), sync_folder);
  const PlacedOutput placed = PlaceOutput(env_, &names_, row, PathsOf(*f), f->listed,
                                          output.file != nullptr ? &out : nullptr);
  if (!placed.failure.ok()) {
    const bool replacing = row.kind == OutputKind::kKept && placed.stuck;
    ReportWriteFailure(f, row.kind, placed.failure,
                       replacing ? kStepReplaceOutput : WriteStep(row.kind));
    DropResults(f, FileOutcome::kFailed);
    return false;
  }
  if (placed.path.empty()) return true;
  output.path = placed.path;
  f->result.written[row.kind] = output.path;
  if (!sync_folder) folders_to_sync_.insert(GetFolderPath(output.path));
  for (const RunNotice& notice : placed.notices) observer_->OnNotice(notice);
  return true;
}

void Run::Finish(FileState* f) {
  bool failed = false;
  if (options_.output_mode == OutputMode::kStream) {
    // The result first, then the rest, each flushed to its sink.
    for (auto it = std::rbegin(kOutputKindRows); it != std::rend(kOutputKindRows); ++it) {
      const OutputKindRow& row = *it;
      OutputFile* out = f->outputs[row.kind].file.get();
      if (out == nullptr) continue;
      Status s = out->Commit();
      if (!s.ok()) ReportWriteFailure(f, row.kind, s, WriteStep(row.kind));
      failed = failed || out->failed();
    }
    if (failed) DropResults(f, FileOutcome::kFailed);
    return;
  }
  // Every output is made complete and durable before any is put in place,
  // so that a failure of one replaces nothing.
  if (f->overwriting) {
    OutputFile* kept = f->outputs[OutputKind::kKept].file.get();
    kept->set_permissions_from(f->listed);
    kept->set_backup(options_.backup);
  }
  for (const OutputKindRow& row : kOutputKindRows) {
    OutputFile* out = f->outputs[row.kind].file.get();
    if (out == nullptr) continue;
    const bool in_place = row.kind == OutputKind::kKept && f->overwriting;
    if (!out->failed() && (in_place || out->created())) (void)out->Seal();
    failed = failed || out->failed();
  }
  if (!GroupCommits() || failed) {
    Complete(f);
    return;
  }
  f->awaiting_sync = true;
}

void Run::Complete(FileState* f) {
  f->awaiting_sync = false;
  Status failure;
  int step = 0;
  bool failed = false;
  // The result first, then the rest: of two failures, the result's is told.
  for (auto it = std::rbegin(kOutputKindRows); it != std::rend(kOutputKindRows); ++it) {
    const OutputKindRow& row = *it;
    FileOutput& output = f->outputs[row.kind];
    if (output.file == nullptr) continue;
    OutputFile& out = *output.file;
    const bool in_place = row.kind == OutputKind::kKept && f->overwriting;
    if (!out.failed() && (in_place || out.created())) (void)out.Finish();
    if (out.failed() && !output.reported_failure && failure.ok()) {
      failure = out.status();
      step = WriteStep(row.kind);
    }
    failed = failed || out.failed();
  }
  if (failure.ok() && !failed && f->overwriting && !f->stamp.empty()) {
    // Someone else changed the input while it was read: a result of the
    // bytes read must not replace what they wrote.
    if (StampOf(f->listed) != f->stamp) {
      failure = ChangedWhileRead(f->listed);
      step = kStepReplaceOutput;
    }
  }
  if (!failure.ok()) Error(failure, step);
  if (!failure.ok() || failed) {
    for (const OutputKindRow& row : kOutputKindRows) f->outputs[row.kind].reported_failure = true;
    DropResults(f, FileOutcome::kFailed);
    return;
  }
  for (const OutputKindRow& row : kOutputKindRows) {
    if (!CommitOutput(f, row)) return;
  }
}

void Run::CommitPending(size_t keep) {
  if (pending_.size() <= keep) return;
  // Every result waiting is made durable at once, before any is put in
  // place.
  std::vector<WritableFile*> files;
  std::vector<OutputFile*> outputs;
  for (const auto& p : pending_) {
    if (!p->f.awaiting_sync) continue;
    for (const OutputKindRow& row : kOutputKindRows) {
      OutputFile* out = p->f.outputs[row.kind].file.get();
      if (out != nullptr && out->sealed_file() != nullptr) {
        files.push_back(out->sealed_file());
        outputs.push_back(out);
      }
    }
  }
  std::vector<Status> synced;
  if (!files.empty()) env_->SyncTogether(files, &synced);
  for (size_t i = 0; i < outputs.size(); ++i) (void)outputs[i]->Synced(synced[i]);
  while (!pending_.empty()) {
    Pending& p = *pending_.front();
    recorder_.Play(p.events);
    const bool late = p.f.awaiting_sync;
    if (late) Complete(&p.f);
    const bool failed_late = late && p.f.result.outcome == FileOutcome::kFailed;
    const int next = p.f.index;  // 0-based place of the file after it
    Account(&p.f);
    pending_.pop_front();
    if (failed_late && !pending_.empty()) {
      // The files after it were decided with its entities, which it gave
      // back as it failed: they are taken again, and their results so far
      // go, unseen.
      for (const auto& later : pending_) {
        for (const OutputKindRow& row : kOutputKindRows) {
          if (later->f.outputs[row.kind].file != nullptr)
            later->f.outputs[row.kind].file->Discard();
        }
        Unclaim(later->f);
        ForgetCounts(later->f);
      }
      pending_.clear();
      redo_from_ = next;
      break;
    }
  }
  // The renames of the group are made durable with one sync of each folder.
  SyncFolders();
}

void Run::SyncFolders() {
  for (const std::string& folder : folders_to_sync_) (void)env_->SyncFolder(folder);
  folders_to_sync_.clear();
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
  for (const OutputKindRow& row : kOutputKindRows) {
    if (f->outputs[row.kind].file != nullptr) f->outputs[row.kind].file->Discard();
    f->result.written[row.kind].clear();
  }
  f->result.outcome = outcome;
  ForgetCounts(*f);
  // Its entities count as never seen, so that the files after it hold what
  // they would hold had it not been listed. After the decision went to
  // disk, that is done by deciding again (Forget).
  if (mode_ == Mode::kDecide && set_ != nullptr) set_->Rollback(f->mark);
}

std::unique_ptr<SequentialFile> Run::OpenInput(FileState* f, bool take_stamp,
                                               ReadFailure* failure) {
  // Taken before it is opened: a change from here on is found at the end.
  if (take_stamp) (void)env_->GetFileStamp(f->listed, &f->stamp);
  // A FIFO or a device is read as a stream when the run may, never in
  // place.
  ProbedInput in = ProbeInput(env_, f->listed, f->listed, lines_ || IsReference(*f),
                              options_.read_streams && !f->overwriting);
  switch (in.outcome) {
    case ProbedInput::Outcome::kOpened:
      f->size = in.size;
      f->encoding = in.encoding;
      return std::move(in.text);
    case ProbedInput::Outcome::kMissing:
      break;
    case ProbedInput::Outcome::kOpenFailed:
      *failure = {FailedAt::kOpen, in.failure};
      break;
    case ProbedInput::Outcome::kReadFailed:
      *failure = {FailedAt::kTest, in.failure};
      break;
  }
  return nullptr;
}

bool Run::HoldsTwoEntities(FileState* f, BlockSource* source, std::vector<UnitBatch*>* first_blocks,
                           ReadFailure* failure) {
  const EntityTest test = TestForTwoEntities(
      source, cut_, IsReference(*f), f->listed, [&] { return TakeBatch(); },
      [&](UnitBatch* batch, bool filled) {
        if (filled) {
          first_blocks->push_back(batch);
        } else {
          GiveBack(batch);
        }
      });
  f->result.bytes = test.bytes_read;
  f->eol = ResultLineEnd(options_, test.line_end);
  if (test.verdict == EntityTest::Verdict::kReadFailed) *failure = {FailedAt::kTest, test.failure};
  if (test.verdict == EntityTest::Verdict::kProcess) return true;
  for (UnitBatch* batch : *first_blocks) GiveBack(batch);
  first_blocks->clear();
  return false;
}

bool Run::OpenAndTest(FileState* f, bool take_stamp, std::unique_ptr<SequentialFile>* text,
                      std::unique_ptr<BlockSource>* source, std::vector<UnitBatch*>* first_blocks) {
  ReadFailure failure;
  *text = OpenInput(f, take_stamp, &failure);
  if (*text != nullptr) {
    *source = std::make_unique<BlockSource>(text->get(), cut_, kBlockSize);
    (*source)->set_entity_limit(options_.memory_budget);
    if (HoldsTwoEntities(f, source->get(), first_blocks, &failure)) return true;
  }
  Report(failure);
  Skip(f);
  return false;
}

void Run::CreateOutputs(FileState* f) {
  for (const OutputKindRow& row : kOutputKindRows) {
    if (!Makes(options_, row)) continue;
    FileOutput& out = f->outputs[row.kind];
    if (options_.output_mode == OutputMode::kStream) {
      // Standard output is one stream of UTF-8 for all files: no signature
      // goes into it.
      WritableFile* sink =
          row.kind == OutputKind::kKept ? options_.kept_sink : options_.removed_sink;
      if (sink != nullptr) out.file = std::make_unique<OutputFile>(sink);
      continue;
    }
    // What is made from the input may be read by those who may read it, as
    // a copy of it could; a result in place keeps the input's mode and
    // owner (Finish).
    out.file = std::make_unique<OutputFile>(env_, out.path, f->encoding);
    out.file->derive_permissions_from({f->listed});
  }
}

void Run::WriteHeader(FileState* f, const BlockSource& source) {
  if (!source.has_header()) return;
  if (options_.output_mode == OutputMode::kStream) {
    if (stream_header_written_) return;
    stream_header_written_ = true;
  }
  OutputFile* out = f->outputs[OutputKind::kKept].file.get();
  if (out != nullptr && !out->Append(source.header(), f->eol)) {
    ReportWriteFailure(f, OutputKind::kKept, out->status(), WriteStep(OutputKind::kKept));
  }
}

void Run::ProcessFile(FileState* f) {
  const bool reference = IsReference(*f);
  if (!reference) {
    observer_->OnFileStarted(f->index - static_cast<int>(reference_count_),
                             static_cast<int>(inputs_.size() - reference_count_), f->listed);
    PreparePaths(f);
  }
  f->result.input = f->listed;
  if (mode_ == Mode::kReplay) {
    const Collected& c = collected_[static_cast<size_t>(f->index - 1)];
    position_ = c.start;
    if (!CheckCollected(f, c.stamp)) return;
  }
  // A file rewritten in place, or read twice in a run decided on disk,
  // must be the same file when its result is put in place.
  const bool take_stamp = f->overwriting || options_.memory_budget > 0;
  std::unique_ptr<SequentialFile> text;
  std::unique_ptr<BlockSource> source;
  std::vector<UnitBatch*> first_blocks;
  if (!OpenAndTest(f, take_stamp, &text, &source, &first_blocks)) return;
  if (!reference) {
    CreateOutputs(f);
    WriteHeader(f, *source);
  }
  f->start_position = position_;
  if (mode_ == Mode::kDecide) f->mark = set_->GetMark();
  PumpAndFinish(f, source.get(), first_blocks);
}

void Run::PumpAndFinish(FileState* f, BlockSource* source,
                        const std::vector<UnitBatch*>& first_blocks) {
  if (!PumpBlocks(f, source, first_blocks)) return;
  // Memory ran out in the middle of it: it is finished when it is resumed.
  if (mode_ == Mode::kCollect || IsReference(*f)) return;
  observer_->OnFileProgress(100);
  Finish(f);
}

void Run::Report(const ReadFailure& failure) {
  switch (failure.at) {
    case FailedAt::kNowhere:
      return;
    case FailedAt::kOpen:
      ReportOpenFailure(failure.status);
      return;
    case FailedAt::kTest:
    case FailedAt::kPump:
      ReportReadFailure(failure.status);
      return;
  }
}

void Run::Unclaim(const FileState& f) { names_.Unclaim(PathsOf(f)); }

void Run::Account(FileState* f) {
  Unclaim(*f);
  if (IsReference(*f)) return;
  observer_->OnFileFinished(f->result);
  summary_.Add(std::move(f->result));
}

RunSummary Run::Go() {
  if (inputs_.size() == reference_count_) {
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
  first_listing_.assign(inputs_.size(), -1);
  std::unordered_map<std::string, int> first_place;
  for (int i = 0; i < n; ++i) {
    auto [it, fresh] = first_place.emplace(env_->FileIdentity(inputs_[i]), i);
    if (!fresh) first_listing_[i] = it->second;
    // Whatever becomes of it, skipped, failed or done, no result of this
    // run takes a listed file's place.
    names_.Protect(inputs_[i]);
  }
  if (!options_.counts_path.empty()) names_.Protect(options_.counts_path);
  summary_.ran = true;
  // The references first: every input is decided against them. One that
  // cannot be read stops the run before anything is written.
  for (size_t r = 0; r < reference_count_; ++r) {
    if (first_listing_[r] >= 0) continue;
    FileState f;
    f.index = static_cast<int>(r) + 1;
    f.listed = inputs_[r];
    ProcessFile(&f);
    if (StopRequested()) {
      summary_.stopped = true;
      observer_->OnRunFinished(summary_);
      return summary_;
    }
    if (mode_ == Mode::kCollect) {
      DecideOnDisk(&f);
      return Conclude();
    }
    if (f.result.outcome != FileOutcome::kWritten) return RefuseForReference();
  }
  set_->SetBase();
  int i = static_cast<int>(reference_count_);
  for (;;) {
    const bool stop = StopRequested();
    if (i >= n || stop) {
      // Files done stay done, also after a stop: their syncs end and their
      // results are put in place.
      CommitPending(0);
      if (stop) summary_.stopped = true;
      if (redo_from_ >= 0 && !stop) {
        i = redo_from_;
        redo_from_ = -1;
        continue;
      }
      break;
    }
    auto p = std::make_unique<Pending>();
    FileState& f = p->f;
    f.index = i + 1;
    f.listed = inputs_[i];
    if (!pending_.empty()) {
      // A large file waits for the files before it: it gains nothing from
      // going on beside them, and its progress is told as it goes.
      uint64_t size = 0;
      if (env_->GetFileSize(f.listed, &size).ok() && size > kGroupFileLimit) {
        CommitPending(0);
        if (redo_from_ >= 0) {
          i = redo_from_;
          redo_from_ = -1;
          continue;
        }
      }
    }
    recorder_.RecordInto(pending_.empty() ? nullptr : &p->events);
    if (first_listing_[i] >= 0) {
      ListedTwice(&f);
    } else {
      ProcessFile(&f);
    }
    recorder_.RecordInto(nullptr);
    if (mode_ == Mode::kCollect && f.result.outcome != FileOutcome::kStopped) {
      DecideOnDisk(&f);
      break;
    }
    pending_.push_back(std::move(p));
    CommitPending(GroupCommits() ? commit_window_ - 1 : 0);
    if (redo_from_ >= 0) {
      i = redo_from_;
      redo_from_ = -1;
      continue;
    }
    if (summary_.stopped) break;
    ++i;
  }
  return Conclude();
}

RunSummary Run::Conclude() {
  SyncFolders();
  if (refused_) return summary_;
  if (!options_.counts_path.empty() && !summary_.stopped) {
    // The seen entities are not needed any more: their memory goes to
    // the counting.
    decider_.reset();
    set_.reset();
    WriteCounts();
  }
  if (!summary_.stopped) observer_->OnRunDone();
  observer_->OnRunFinished(summary_);
  return summary_;
}

RunSummary Run::RefuseForReference() {
  refused_ = true;
  summary_.ran = false;
  observer_->OnRunRefused(RunRefusal::kNoReference);
  observer_->OnRunFinished(summary_);
  return summary_;
}

RunSummary RunProcessing(const std::vector<std::string>& inputs, const RunOptions& options,
                         RunObserver* observer, Env* env, const std::atomic<bool>* stop) {
  Run run(inputs, options, observer, env, stop);
  return run.Go();
}

}  // namespace quillmere
