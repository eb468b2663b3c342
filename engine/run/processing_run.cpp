// SPDX-License-Identifier: GPL-3.0-or-later
// The run over the list, and the steps of one file: prepare the paths, open
// the input, make sure it holds two entities, create the outputs, pump its
// blocks through the pipeline, and commit the results or drop them.
#include "engine/run/processing_run.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "engine/files/open_files.h"
#include "engine/files/path_helpers.h"
#include "engine/files/private_files.h"
#include "engine/run/result_commit.h"
#include "engine/run/run.h"
#include "engine/text/cutting_rules.h"

namespace quillmere {
namespace {

uint64_t TotalBytes(Env* env, const std::vector<std::string>& inputs, bool* known) {
  uint64_t total = 0;
  *known = true;
  for (const std::string& input : inputs) {
    uint64_t bytes = 0;
    if (env->GetFileSize(input, &bytes).ok()) {
      total += bytes;
    } else if (env->GetFileKind(input) == FileKind::kRegular) {
      *known = false;  // a stream, such as standard input
    }
  }
  return total;
}

int PartitionBits(Env* env, const std::vector<std::string>& inputs) {
  bool known = false;
  const uint64_t total = TotalBytes(env, inputs, &known);
  // A stream of unknown length gets room for many gigabytes of keys.
  return SeenSet::PartitionBitsFor(known ? total : uint64_t{1} << 30);
}

// A result of the run, as CommitResults puts it in place.
class OutputToCommit final : public FinishedResult {
 public:
  // `sync_folder`: each rename made durable at once, not with others later.
  OutputToCommit(OutputFile* out, bool sync_folder) : out_(out), sync_folder_(sync_folder) {}
  bool made() const override { return out_->created(); }
  Status PutAt(const std::string& path) override {
    Status s = out_->Finish();
    return s.ok() ? out_->CommitTo(path, sync_folder_) : s;
  }
  bool whole() const override { return !out_->failed(); }
  bool written_through() const override { return out_->written_through(); }
  void Drop() override { out_->Discard(); }

 private:
  OutputFile* out_;
  bool sync_folder_;
};

}  // namespace

int DefaultThreads() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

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
      separator_(SeparatorFor(options.separator_mode, options.custom_separator)),
      lines_(options.separator_mode == SeparatorMode::kLines),
      threads_(options.threads > 0 ? options.threads : DefaultThreads()),
      arena_(threads_),
      set_(std::make_unique<SeenSet>(PartitionBits(env, inputs_), options.hash)),
      decider_(std::make_unique<BatchDecider>(set_.get(), threads_)),
      sizing_(
          [&] {
            bool known = false;
            uint64_t total = TotalBytes(env, inputs_, &known);
            return known ? total : 0;
          }(),
          options.memory_budget),
      names_(env),
      commit_window_(ResultsHeldOpen(options.save_removed ? 2 : 1, kCommitWindow)) {
  cut_.mode = options.separator_mode;
  cut_.separator = separator_;
  cut_.cut_line_breaks = !lines_ && options.ignore_line_breaks;
  cut_.ignore_case = options.ignore_case;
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
  f->output = p.output;
  f->removed = p.removed;
  f->wanted_output = p.wanted_output;
  f->wanted_removed = p.wanted_removed;
  f->overwriting = p.overwriting;
  f->other_names = p.other_names;
  ClearLeftovers(GetFolderPath(f->output));
}

void Run::ClearOldResults(FileState* f) {
  // The results of an earlier run at these names are stale once this file
  // has been read; a file being overwritten is itself the input and stays.
  if (options_.output_mode == OutputMode::kStream) return;
  ClearStaleResults(env_, PathsOf(*f));
}

void Run::Skip(FileState* f) {
  f->result.outcome = FileOutcome::kSkipped;
  if (IsReference(*f)) return;  // it could not be read: the run stops
  observer_->OnFileSkipped(f->listed);
  ClearOldResults(f);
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
  // place, so that a failure of either replaces nothing.
  OutputFile* kept = f->kept_out.get();
  OutputFile* removed = f->removed_out.get();
  if (f->overwriting) kept->set_permissions_from(f->listed);
  const bool keep_file = !kept->failed() && (f->overwriting || kept->created());
  const bool removed_file = removed != nullptr && removed->created() && !removed->failed();
  if (keep_file) (void)kept->Seal();
  if (removed_file) (void)removed->Seal();
  if (!GroupCommits() || kept->failed() || (removed != nullptr && removed->failed())) {
    Complete(f);
    return;
  }
  f->awaiting_sync = true;
}

void Run::Complete(FileState* f) {
  f->awaiting_sync = false;
  OutputFile& kept = *f->kept_out;
  OutputFile* removed = f->removed_out.get();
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
  // In order, the removed duplicates first (CommitResults).
  const bool sync_folder = !GroupCommits();
  OutputToCommit kept_result(&kept, sync_folder);
  OutputToCommit removed_result(removed, sync_folder);
  const CommittedResults c =
      CommitResults(env_, &names_, PathsOf(*f), f->listed,
                    removed != nullptr ? &removed_result : nullptr, &kept_result);
  for (const RunNotice& notice : c.notices) observer_->OnNotice(notice);
  f->result.removed = c.removed;
  f->result.output = c.output;
  if (!c.output.empty()) f->output = c.output;
  for (const std::string* placed : {&c.removed, &c.output}) {
    if (!sync_folder && !placed->empty()) folders_to_sync_.insert(GetFolderPath(*placed));
  }
  if (c.failed == nullptr) return;
  const bool removed_failed = c.failed == &removed_result;
  bool& reported = removed_failed ? f->reported_removed_failure : f->reported_kept_failure;
  if (!reported) {
    Error(c.failure, removed_failed      ? kWholeSteps.write_removed
                     : c.failed->whole() ? kStepReplaceOutput
                                         : kWholeSteps.write_output);
  }
  reported = true;
  DropResults(f, FileOutcome::kFailed);
}

void Run::CommitPending(size_t keep) {
  if (pending_.size() <= keep) return;
  // Every result waiting is made durable at once, before any is put in
  // place.
  std::vector<WritableFile*> files;
  std::vector<OutputFile*> outputs;
  for (const auto& p : pending_) {
    if (!p->f.awaiting_sync) continue;
    for (OutputFile* out : {p->f.kept_out.get(), p->f.removed_out.get()}) {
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
        if (later->f.kept_out != nullptr) later->f.kept_out->Discard();
        if (later->f.removed_out != nullptr) later->f.removed_out->Discard();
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
  if (f->kept_out != nullptr) f->kept_out->Discard();
  if (f->removed_out != nullptr) f->removed_out->Discard();
  f->result.outcome = outcome;
  f->result.output.clear();
  f->result.removed.clear();
  ForgetCounts(*f);
  // Its entities count as never seen, so that the files after it hold what
  // they would hold had it not been listed. After the decision went to
  // disk, that is done by deciding again (Forget).
  if (mode_ == Mode::kDecide && set_ != nullptr) set_->Rollback(f->mark);
}

std::unique_ptr<SequentialFile> Run::OpenInput(FileState* f, bool quiet, bool resume) {
  // Taken before it is opened: a change from here on is found at the end.
  if (!resume && !quiet && (f->overwriting || options_.memory_budget > 0)) {
    (void)env_->GetFileStamp(f->listed, &f->stamp);
  }
  ProbedInput in = ProbeInput(env_, f->listed, f->listed, lines_ || IsReference(*f));
  if (in.outcome == ProbedInput::Outcome::kOpened) {
    f->size = in.size;
    f->encoding = in.encoding;
    return std::move(in.text);
  }
  if (in.outcome == ProbedInput::Outcome::kMissing) return nullptr;
  const bool open_failed = in.outcome == ProbedInput::Outcome::kOpenFailed;
  if (quiet) {
    Collected& record = collected_[static_cast<size_t>(f->index - 1)];
    record.failed_at = open_failed ? FailedAt::kOpen : FailedAt::kTest;
    record.failure = in.failure;
  } else if (open_failed) {
    ReportOpenFailure(in.failure);
  } else {
    ReportReadFailure(in.failure);
  }
  return nullptr;
}

bool Run::TestTwoEntities(FileState* f, BlockSource* source, bool quiet,
                          std::vector<UnitBatch*>* held) {
  const EntityTest test = TestForTwoEntities(
      source, cut_, IsReference(*f), [&] { return TakeBatch(); },
      [&](UnitBatch* batch, bool filled) {
        if (filled) {
          held->push_back(batch);
        } else {
          GiveBack(batch);
        }
      });
  f->result.bytes = test.bytes_read;
  if (test.verdict == EntityTest::Verdict::kReadFailed) {
    if (quiet) {
      Collected& c = collected_[static_cast<size_t>(f->index - 1)];
      c.failed_at = FailedAt::kTest;
      c.failure = test.failure;
    } else {
      ReportReadFailure(test.failure);
    }
  }
  if (test.verdict == EntityTest::Verdict::kProcess) return true;
  for (UnitBatch* batch : *held) GiveBack(batch);
  held->clear();
  if (!quiet) Skip(f);
  return false;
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
  // What is made from the input may be read by those who may read it, as a
  // copy of it could; a result in place keeps the input's mode and owner
  // (Finish).
  f->kept_out = std::make_unique<OutputFile>(env_, f->output, f->encoding);
  f->kept_out->derive_permissions_from({f->listed});
  if (options_.save_removed) {
    f->removed_out = std::make_unique<OutputFile>(env_, f->removed, f->encoding);
    f->removed_out->derive_permissions_from({f->listed});
  }
}

void Run::ProcessFile(FileState* f, bool resume) {
  // While units are collected for the decision on disk, the files are read
  // silently: they are read again, with their messages, once it is made.
  const bool quiet = mode_ == Mode::kCollect;
  const size_t slot = static_cast<size_t>(f->index - 1);
  const bool reference = IsReference(*f);
  if (!quiet && !reference) {
    observer_->OnFileStarted(f->index - static_cast<int>(reference_count_),
                             static_cast<int>(inputs_.size() - reference_count_), f->listed);
  }
  if (!quiet && !resume && !reference) PreparePaths(f);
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
  BlockSource source(text.get(), options_.separator_mode, separator_, kBlockSize);
  std::vector<UnitBatch*> held;
  if (!TestTwoEntities(f, &source, quiet, &held)) return;
  if (!quiet && !resume && !reference) CreateOutputs(f);
  if (!resume) {
    f->start_position = position_;
    if (mode_ == Mode::kDecide) f->mark = set_->GetMark();
  }
  if (!PumpBlocks(f, &source, held)) return;
  // A file read while collecting is finished when it is read again.
  if (mode_ == Mode::kCollect || reference) return;
  observer_->OnFileProgress(100);
  Finish(f);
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
