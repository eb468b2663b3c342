// SPDX-License-Identifier: GPL-3.0-or-later
// A file's blocks through the run on every core: one stage reads blocks that
// end at entity boundaries, several cut them into units with their keys and
// hashes at once, one decides them in order (each block on every core, by
// groups of the seen set's partitions), and one writes them in order. The
// stages overlap, so reading, cutting and writing cost little beside the
// decision.
#include <tbb/parallel_pipeline.h>

#include <algorithm>

#include "engine/decide/memory_budget.h"
#include "engine/files/path_helpers.h"
#include "engine/run/run.h"

namespace quillmere {

UnitBatch* Run::TakeBatch() {
  UnitBatch* batch = nullptr;
  if (free_batches_.try_pop(batch)) return batch;
  batches_.push_back(std::make_unique<UnitBatch>());
  return batches_.back().get();
}

void Run::GiveBack(UnitBatch* batch) {
  // A block that grew for a long entity gives its memory back at once.
  batch->Shrink(kBlockSize);
  batch->is_cut = false;
  free_batches_.push(batch);
}

void Run::Collect(const FileState& f, UnitBatch* batch) {
  const size_t n = batch->units.size();
  decider_->Find(*batch, interrupted_mark_, &found_);
  const bool in_interrupted = f.index == interrupted_index_;
  const bool reference = IsReference(f);
  const bool interrupted_is_reference = static_cast<size_t>(interrupted_index_) <= reference_count_;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t position = position_++;
    if (spill_failed_) continue;
    // A key decided in memory before the interrupted file decides its unit
    // at once (a duplicate), and so does one the interrupted file decided,
    // within that file. A later file's unit of such a key waits on disk,
    // marked: should the interrupted file get no result, it may be a first
    // occurrence.
    const auto found = static_cast<SeenSet::Found>(found_[i]);
    // While references are read, everything seen is theirs.
    if (found != SeenSet::Found::kNo && !reference &&
        (found == SeenSet::Found::kBase || interrupted_is_reference)) {
      ++collected_[static_cast<size_t>(f.index - 1)].reference_hits;
    }
    if (found == SeenSet::Found::kBase) continue;
    if (found == SeenSet::Found::kBefore) continue;
    if (found == SeenSet::Found::kSince && in_interrupted) continue;
    Status s =
        spill_->Add(position, batch->Key(i), batch->units[i].hash, found == SeenSet::Found::kSince);
    if (!s.ok()) SpillFailed(s);
  }
  // The units of references come first: the disk's decisions tell apart
  // the units removed because of them.
  if (reference) spill_->SetBaseEnd(position_);
}

void Run::DecideBatch(FileState* f, Block* block) {
  UnitBatch* batch = block->batch;
  const size_t n = batch->units.size();
  batch->first_position = position_;
  if (block->fate == Fate::kSkipped) return;
  switch (mode_) {
    case Mode::kDecide: {
      if (!decider_->Decide(batch)) {
        block->fate = Fate::kSkipped;
        return;
      }
      block->fate = Fate::kDecided;
      position_ += n;
      if (!sizing_.done()) {
        size_t expected = sizing_.Observe(batch->size(), n, set_->size());
        if (expected > 0) set_->Reserve(expected);
      }
      if (SeenSetOutgrows(options_.memory_budget, set_->MemoryBytes())) StartSpilling(f);
      return;
    }
    case Mode::kCollect:
      Collect(*f, batch);
      block->fate = Fate::kCollected;
      return;
    case Mode::kReplay:
      for (size_t i = 0; i < n; ++i) {
        const uint64_t position = position_ + i;
        batch->kept[i] = spill_->Kept(position)     ? UnitBatch::kKept
                         : spill_->InBase(position) ? UnitBatch::kInBase
                                                    : UnitBatch::kRemoved;
      }
      block->fate = Fate::kReplayed;
      position_ += n;
      return;
  }
}

void Run::WriteBatch(FileState* f, const Block& block) {
  UnitBatch* batch = block.batch;
  if (block.fate == Fate::kDecided || block.fate == Fate::kReplayed) {
    const size_t n = batch->units.size();
    // Units written before the run turned to deciding on disk are not
    // written twice.
    const size_t from =
        block.fate == Fate::kDecided || batch->first_position >= replay_from_
            ? 0
            : static_cast<size_t>(std::min<uint64_t>(n, replay_from_ - batch->first_position));
    if (!options_.counts_path.empty()) CountUnits(*f, *batch, from);
    if (IsReference(*f)) return;  // a reference gets no result
    for (size_t i = from; i < n;) {
      const bool kept = batch->kept[i] == UnitBatch::kKept;
      // Kept units that lie one after the other, parted by the line end
      // the result takes, go out as one piece of the block's text.
      std::string_view text;
      const size_t next = kept ? batch->KeptRun(i, f->eol, &text) : i + 1;
      if (kept) {
        f->result.kept += next - i;
      } else {
        text = batch->Text(i);
        ++f->result.removed_count;
        if (batch->kept[i] == UnitBatch::kInBase) ++f->result.removed_by_reference;
      }
      const OutputKind kind = kept ? OutputKind::kKept : OutputKind::kRemoved;
      OutputFile* out = f->outputs[kind].file.get();
      if (out != nullptr && !out->Append(text, f->eol)) {
        const DecisionSteps& steps = kDecisionSteps[static_cast<int>(batch->Branch(i))];
        ReportWriteFailure(f, kind, out->status(), steps.Write(kind));
      }
      i = next;
    }
    f->result.entities += n;
  }
  if (f->size > 0 && block.fate != Fate::kSkipped) {
    const int percent =
        static_cast<int>(std::min<uint64_t>(100, batch->bytes_read * 100 / f->size));
    if (block.fate == Fate::kCollected) {
      observer_->OnPhaseProgress(RunPhase::kReadingAhead, f->listed, percent);
    } else {
      observer_->OnFileProgress(percent);
    }
  }
}

// The blocks flow through four stages: read (one at a time, in order), cut
// (many at once), decide (in order; each block on every core) and write (in
// order). A stage that meets a stop or a lack of memory makes the reading
// stage stop.
void Run::FlowBlocks(FileState* f, BlockSource* source, const std::vector<UnitBatch*>& first_blocks,
                     PumpState* state) {
  // Enough blocks in flight for every stage to have work, few enough that
  // they stay in the caches.
  const size_t tokens = static_cast<size_t>(std::max(3, threads_ + 2));
  auto read = [&](tbb::flow_control& control) -> Block {
    if (state->out_of_memory || StopRequested()) {
      state->stopped = !state->out_of_memory;
      control.stop();
      return Block();
    }
    if (state->next_first < first_blocks.size()) return {first_blocks[state->next_first++]};
    UnitBatch* batch = TakeBatch();
    if (!source->Next(batch)) {
      GiveBack(batch);
      control.stop();
      return Block();
    }
    return {batch};
  };
  auto cut = [&](Block block) {
    if (!block.batch->is_cut) block.batch->Cut(cut_, block.batch->last);
    return block;
  };
  auto decide = [&](Block block) {
    if (state->out_of_memory) block.fate = Fate::kSkipped;
    DecideBatch(f, &block);
    if (block.fate == Fate::kSkipped) state->out_of_memory = true;
    return block;
  };
  auto write = [&](Block block) {
    WriteBatch(f, block);
    GiveBack(block.batch);
  };
  using tbb::filter_mode;
  arena_.execute([&] {
    tbb::parallel_pipeline(
        tokens, tbb::make_filter<void, Block>(filter_mode::serial_in_order, read) &
                    tbb::make_filter<Block, Block>(filter_mode::parallel, cut) &
                    tbb::make_filter<Block, Block>(filter_mode::serial_in_order, decide) &
                    tbb::make_filter<Block, void>(filter_mode::serial_in_order, write));
  });
}

bool Run::PumpBlocks(FileState* f, BlockSource* source,
                     const std::vector<UnitBatch*>& first_blocks) {
  const size_t slot = static_cast<size_t>(f->index - 1);
  PumpState state;
  if (source->done()) {
    // The whole file is in the blocks already cut: a small file is decided
    // and written on this thread, without waking the others.
    for (UnitBatch* batch : first_blocks) {
      if (state.out_of_memory || StopRequested()) {
        state.stopped = !state.out_of_memory;
        break;
      }
      ++state.next_first;
      Block block{batch};
      DecideBatch(f, &block);
      if (block.fate == Fate::kSkipped) state.out_of_memory = true;
      WriteBatch(f, block);
      GiveBack(batch);
    }
  } else {
    FlowBlocks(f, source, first_blocks, &state);
  }
  // First blocks that were never taken go back too.
  for (size_t i = state.next_first; i < first_blocks.size(); ++i) GiveBack(first_blocks[i]);
  f->result.bytes = source->bytes_read();
  f->end_position = position_;
  if (mode_ == Mode::kCollect) collected_[slot].end = position_;
  ReportSpillFailure();
  if (state.out_of_memory) {
    Error(Status::Error(Status::Code::kIoError, "Out of memory", f->listed), kWholeSteps.add);
    DropResults(f, FileOutcome::kFailed);
    return false;
  }
  if (state.stopped || StopRequested()) {
    DropResults(f, FileOutcome::kStopped);
    return false;
  }
  if (!source->status().ok()) {
    if (mode_ == Mode::kCollect) {
      // Told, and the file dropped, when it is read again.
      collected_[slot].failure = {FailedAt::kPump, FailureOf(*source, f->listed)};
      return false;
    }
    // A file that could not be read to its end gives no result: the input,
    // and an older result, stay as they were.
    ReportReadFailure(FailureOf(*source, f->listed));
    DropResults(f, FileOutcome::kFailed);
    return false;
  }
  return true;
}

}  // namespace quillmere
