// SPDX-License-Identifier: GPL-3.0-or-later
// The decision on disk: once the seen entities outgrow the memory budget,
// the rest of the run is read once to collect the units the seen set cannot
// decide, they are decided on disk, exactly, and the files are read again
// to write their results.
#include <algorithm>
#include <cstdlib>

#include "engine/decide/memory_budget.h"
#include "engine/files/path_helpers.h"
#include "engine/files/private_files.h"
#include "engine/run/run.h"

namespace quillmere {

void Run::SpillFailed(const Status& s) {
  if (spill_failed_) return;
  spill_failed_ = true;
  spill_failure_ = s;
}

void Run::ReportSpillFailure() {
  if (spill_failure_.ok()) return;
  Error(spill_failure_, kWholeSteps.add);
  spill_failure_ = Status::Ok();
}

std::string Run::SpillFolderFor(const std::string& listed) const {
  std::string folder = options_.temp_folder;
  if (folder.empty()) {
    if (options_.output_mode == OutputMode::kFolder) {
      folder = options_.output_folder;
    } else if (options_.output_mode == OutputMode::kOverwrite) {
      folder = GetFolderPath(listed);
      if (folder.empty()) folder.push_back('.');
    } else {
      folder = SystemTempFolder();
    }
  }
  return folder;
}

void Run::StartSpilling(FileState* f) {
  const std::string folder = SpillFolderFor(f->listed);
  ClearLeftovers(folder);
  const uint64_t spill_budget = SpillBudget(options_.memory_budget, set_->MemoryBytes());
  spill_ = std::make_unique<SpillDecider>(env_, folder, static_cast<size_t>(spill_budget),
                                          options_.spill_hash);
  mode_ = Mode::kCollect;
  replay_from_ = position_;
  interrupted_index_ = f->index;
  interrupted_mark_ = f->mark;
  collected_.assign(inputs_.size(), Collected());
  Collected& interrupted = collected_[static_cast<size_t>(f->index - 1)];
  interrupted.start = f->start_position;
  interrupted.stamp = f->stamp;
}

void Run::ReadAhead(FileState* f) {
  Collected& c = collected_[static_cast<size_t>(f->index - 1)];
  c.start = c.end = position_;
  c.stamp = StampOf(f->listed);
  f->result.input = f->listed;
  std::unique_ptr<SequentialFile> text = OpenInput(f, /*take_stamp=*/false, &c.failure);
  if (text == nullptr) return;
  BlockSource source(text.get(), cut_, kBlockSize);
  source.set_entity_limit(options_.memory_budget);
  std::vector<UnitBatch*> first_blocks;
  if (!HoldsTwoEntities(f, &source, &first_blocks, &c.failure)) return;
  f->start_position = position_;
  (void)PumpBlocks(f, &source, first_blocks);
}

void Run::ResumeFile(FileState* f) {
  if (!IsReference(*f)) {
    observer_->OnFileStarted(f->index - static_cast<int>(reference_count_),
                             static_cast<int>(inputs_.size() - reference_count_), f->listed);
  }
  f->result.input = f->listed;
  if (!CheckCollected(f, f->stamp)) return;
  std::unique_ptr<SequentialFile> text;
  std::unique_ptr<BlockSource> source;
  std::vector<UnitBatch*> first_blocks;
  if (!OpenAndTest(f, /*take_stamp=*/false, &text, &source, &first_blocks)) return;
  PumpAndFinish(f, source.get(), first_blocks);
}

bool Run::CheckCollected(FileState* f, const std::string& then) {
  // The decisions were made on the bytes read before; a file that has
  // changed since gets no result of them.
  const Collected& c = collected_[static_cast<size_t>(f->index - 1)];
  if (!then.empty() && StampOf(f->listed) != then) {
    ReportReadFailure(ChangedWhileRead(f->listed));
    DropResults(f, FileOutcome::kFailed);
    return false;
  }
  // A read that failed in the collecting pass left the file's decisions
  // incomplete: it is told now, as a run in memory would have told it,
  // whatever a second reading would bring.
  f->result.removed_by_reference += c.reference_hits;
  Report(c.failure);
  switch (c.failure.at) {
    case FailedAt::kNowhere:
      return true;
    case FailedAt::kOpen:
    case FailedAt::kTest:
      Skip(f);
      return false;
    case FailedAt::kPump:
      DropResults(f, FileOutcome::kFailed);
      return false;
  }
  return true;
}

Status Run::ResolveOnDisk() {
  return spill_->Resolve(stop_, [this](int percent) {
    observer_->OnPhaseProgress(RunPhase::kDecidingOnDisk, std::string(), percent);
  });
}

bool Run::Forget(const FileState& f) {
  const Collected& c = collected_[static_cast<size_t>(f.index - 1)];
  if (f.index == interrupted_index_) {
    // Its units before the switch were decided in memory: the later units
    // of their keys were recorded as marked.
    spill_->ExcludeMarked();
    if (c.end > replay_from_) spill_->Exclude(replay_from_, c.end - 1);
  } else if (c.end > c.start) {
    spill_->Exclude(c.start, c.end - 1);
  } else {
    return true;  // it recorded no unit that decides anything
  }
  Status s = ResolveOnDisk();
  if (s.ok()) return true;
  if (s.code() != Status::Code::kStopped) {
    SpillFailed(s);
    ReportSpillFailure();
  }
  return false;
}

// The seen set outgrew the budget while file `interrupted` was read. Its
// results so far wait in `interrupted`; the rest of it and every later file
// are read once to collect their undecided units, the units are decided on
// disk, and then the files are read again and written as usual.
void Run::DecideOnDisk(FileState* interrupted) {
  const int n = static_cast<int>(inputs_.size());
  const int first_later = interrupted->index;  // 0-based place of the file after it
  for (int j = first_later; j < n && !StopRequested() && !spill_failed_; ++j) {
    if (first_listing_[j] >= 0) continue;
    FileState ahead;
    ahead.index = j + 1;
    ahead.listed = inputs_[j];
    ReadAhead(&ahead);
  }
  if (!StopRequested() && !spill_failed_) {
    // The seen set is not needed any more: the decisions left are on disk,
    // and its memory goes to them.
    decider_.reset();
    set_.reset();
    Status s = ResolveOnDisk();
    if (!s.ok() && s.code() != Status::Code::kStopped) {
      SpillFailed(s);
      ReportSpillFailure();
    }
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
    DropResults(interrupted, spill_failed_ ? FileOutcome::kFailed : FileOutcome::kStopped);
    Account(interrupted);
    give_up(first_later);
    spill_.reset();
    return;
  }

  mode_ = Mode::kReplay;
  position_ = interrupted->start_position;
  // Its units are counted again as it is read again; those it wrote before
  // are not written, nor counted, twice.
  interrupted->result.entities = 0;
  ResumeFile(interrupted);
  if (IsReference(*interrupted) && interrupted->result.outcome != FileOutcome::kWritten) {
    spill_.reset();
    RefuseForReference();
    return;
  }
  // A file that gets no result now is forgotten, and the files after it
  // decided again without it.
  bool decided = interrupted->result.outcome != FileOutcome::kFailed || Forget(*interrupted);
  Account(interrupted);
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
      ListedTwice(&f);
      Account(&f);
      continue;
    }
    ProcessFile(&f);
    if (IsReference(f) && f.result.outcome != FileOutcome::kWritten) {
      spill_.reset();
      RefuseForReference();
      return;
    }
    if (f.result.outcome == FileOutcome::kFailed) decided = Forget(f);
    Account(&f);
  }
  spill_.reset();
}

}  // namespace quillmere
