// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpi/owner.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>

#include "engine/decide/memory_budget.h"
#include "engine/files/private_files.h"
#include "engine/text/key_hash.h"

namespace quillmere {
namespace {

// Below this many units a round is hashed on one thread.
constexpr size_t kParallelFrom = 4096;
// Units of a round decided together.
constexpr size_t kShareUnits = size_t{1} << 16;

}  // namespace

// sources_ starts with one default Source per sending rank, and the seen set's partitioning is
// chosen from `share`.
Owner::Owner(Env* env, std::string temp_folder, JobFiles* job, uint64_t budget, int sources,
             uint64_t share, OwnedCounts* counts, uint64_t pass, tbb::task_arena* arena,
             int threads)
    : env_(env),
      temp_folder_(std::move(temp_folder)),
      job_(job),
      budget_(budget),
      sources_(static_cast<size_t>(sources)),
      set_(std::make_unique<SeenSet>(SeenSet::PartitionBitsFor(share))),
      counts_(counts),
      pass_(pass),
      threads_(threads),
      arena_(arena),
      decider_(set_.get(), threads),
      sizing_(share, budget) {}

void Owner::StartPhase(bool references) {
  references_ = references;
  next_source_ = 0;
  // position_ is not reset, so input positions continue after the reference positions;
  // DecideOnDisk relies on that to tell references from inputs.
  for (Source& s : sources_) s = Source();
}

// Units are decided strictly in source order: the current source's round is decided at once,
// others are held. When the current source's last round arrives, the loop moves past each complete
// source and catches up the next. With three sources, a round from 2 is held; after 0 and then 1
// send their last rounds, CatchUp decides 2's held round.
Status Owner::Receive(size_t source, std::string_view units, bool last) {
  Source& s = sources_[source];
  if (source == next_source_) {
    Status st = CatchUp(&s);
    if (st.ok()) st = Decide(units, &s);
    if (!st.ok()) return st;
  } else if (!units.empty()) {
    Status st = Wait(&s, units);
    if (!st.ok()) return st;
  }
  s.complete = last;
  while (next_source_ < sources_.size() && sources_[next_source_].complete) {
    // Stops at the end instead of catching up a source past the last one.
    if (++next_source_ == sources_.size()) break;
    Status st = CatchUp(&sources_[next_source_]);
    if (!st.ok()) return st;
  }
  return Status::Ok();
}

Status Owner::Wait(Source* s, std::string_view units) {
  if (budget_ == 0) {
    // With no budget, held rounds are kept as copies in memory without limit.
    s->chunks.emplace_back(units);
    return Status::Ok();
  }
  // Within a budget: kept within a share of the budget in memory, and on
  // disk past it.
  if (s->waiting == nullptr) {
    // A sixteenth of the budget, split among the other sources, and never below 64 KiB: a 1 GiB
    // budget with 5 sources gives 1073741824 / 16 / 4 = 16 MiB each. A single source divides by 1,
    // not 0.
    const size_t memory = static_cast<size_t>(
        std::max<uint64_t>(budget_ / 16 / std::max<size_t>(1, sources_.size() - 1), 64 << 10));
    s->waiting = std::make_unique<Spool>(env_, temp_folder_, job_, memory);
  }
  const uint64_t length = units.size();
  char head[sizeof length];
  // Each round is stored as an 8-byte host-order length followed by its bytes; CatchUp reads this
  // framing back.
  std::memcpy(head, &length, sizeof head);
  Status st = s->waiting->Append(std::string_view(head, sizeof head));
  if (st.ok()) st = s->waiting->Append(units);
  return st;
}

Status Owner::EndPhase() {
  // Reference phase: no decisions are sent. If no spilling has started, the set's keys become the
  // base; otherwise the references' position end is recorded and every later in-memory match
  // counts as in the base.
  if (references_) {
    if (spill_ == nullptr) {
      set_->SetBase();
    } else {
      reference_end_ = position_;
      all_base_ = true;
    }
    return Status::Ok();
  }
  if (spill_ != nullptr) {
    Status s = DecideOnDisk();
    if (!s.ok()) return s;
  }
  // The set is freed once the inputs are decided, so this owner cannot decide any further units.
  set_.reset();
  return Status::Ok();
}

Status Owner::DecideOnDisk() {
  spill_->SetBaseEnd(reference_end_);
  // The keys in memory have decided what they could: their memory goes to
  // the decision on disk.
  set_.reset();
  Status s = spill_->Resolve(nullptr, nullptr);
  if (!s.ok()) return s;
  for (Source& src : sources_) {
    for (size_t j = 0; j < src.decisions.size(); ++j) {
      // Only units left pending go to the disk's answer; decisions made in memory stay as they
      // are.
      if (src.decisions.Get(j) != Decision::kPending) continue;
      // A source's units get consecutive positions because they are decided only while it is
      // current: a first_position of 1000 and j = 3 give 1003.
      const uint64_t position = src.first_position + j;
      src.decisions.Set(j, spill_->Kept(position)     ? Decision::kKept
                           : spill_->InBase(position) ? Decision::kInBase
                                                      : Decision::kRemoved);
    }
  }
  spill_.reset();
  return Status::Ok();
}

Status Owner::CatchUp(Source* next) {
  if (!next->started) {
    next->started = true;
    // Recorded when the source becomes current, which is the first position any of its units
    // receives.
    next->first_position = position_;
  }
  for (std::string& chunk : next->chunks) {
    Status st = Decide(chunk, next);
    if (!st.ok()) return st;
    // Swapping with an empty string frees each round's memory as soon as it is decided, not only
    // at the clear below.
    std::string().swap(chunk);
  }
  next->chunks.clear();
  if (next->waiting == nullptr) return Status::Ok();
  // Moved into a local so the spool is released when CatchUp returns, on success or failure.
  std::unique_ptr<Spool> waiting = std::move(next->waiting);
  std::string head, chunk;
  for (uint64_t at = 0; at < waiting->size();) {
    uint64_t length = 0;
    Status st = ReadExactly(waiting.get(), at, sizeof length, &head);
    if (st.ok()) {
      std::memcpy(&length, head.data(), sizeof length);
      st = ReadExactly(waiting.get(), at + sizeof length, static_cast<size_t>(length), &chunk);
    }
    if (st.ok()) st = Decide(chunk, next);
    if (!st.ok()) return st;
    // Each framed round takes 8 bytes of length plus its own length.
    at += sizeof length + length;
  }
  return Status::Ok();
}

Status Owner::ReadExactly(Spool* spool, uint64_t at, size_t size, std::string* out) {
  out->clear();
  std::string part;
  while (out->size() < size) {
    Status st = spool->ReadAt(at + out->size(), size - out->size(), &part);
    if (!st.ok()) return st;
    // A read that returns nothing before `size` bytes arrive means the spool is shorter than its
    // framing says.
    if (part.empty()) return DamagedMessage();
    out->append(part);
  }
  return Status::Ok();
}

Status Owner::Decide(std::string_view units, Source* src) {
  // A round is taken a share of units at a time: what is held per unit
  // while deciding is several times the unit's own bytes.
  KeyUnitReader reader(units, counts_ != nullptr);
  for (bool round_read = false; !round_read;) {
    Status s = Parse(&reader, src, &round_read);
    if (!s.ok()) return s;
    // An empty share means the round has no more units.
    if (parsed_.empty()) break;
    // The keys of the share lie in order within the round.
    const Parsed& last = parsed_.back();
    // The view runs from the first key to the end of the last, taking in the heads and texts
    // between; DecideInMemory measures key offsets from its start.
    const char* begin = parsed_.front().unit.key.data();
    const std::string_view share(
        begin, static_cast<size_t>(last.unit.key.data() + last.unit.key.size() - begin));
    size_t from = 0;
    // All of the share is decided in memory when the batch succeeds; otherwise each unit is taken
    // from the first, one at a time.
    if (spill_ == nullptr && DecideInMemory(share, src)) from = parsed_.size();
    s = DecideEach(from, src);
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status Owner::Parse(KeyUnitReader* reader, Source* src, bool* round_read) {
  parsed_.clear();
  while (parsed_.size() < kShareUnits) {
    Parsed& u = parsed_.emplace_back();
    const KeyUnitReader::Read read = reader->Next(&u.unit);
    if (read != KeyUnitReader::Read::kUnit) {
      parsed_.pop_back();
      if (read == KeyUnitReader::Read::kDamaged) return DamagedMessage();
      *round_read = true;
      break;
    }
    // The ordinal builds up from each unit's step and carries across a source's rounds: from 10,
    // steps 1 and 3 give 11 and 14. Without counts the step is 0.
    src->ordinal += u.unit.ordinal_step;
    u.ordinal = src->ordinal;
  }
  // The reading rank hashed the keys too, but sending the hashes would
  // cost the network eight bytes a unit: hashing again costs less.
  auto hash = [this](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) parsed_[i].hash = KeyHash(parsed_[i].unit.key);
  };
  // Split into grains of 4096 units only with more than one thread and a large enough share.
  if (threads_ > 1 && parsed_.size() >= kParallelFrom) {
    arena_->execute([&] {
      tbb::parallel_for(tbb::blocked_range<size_t>(0, parsed_.size(), kParallelFrom),
                        [&](const tbb::blocked_range<size_t>& r) { hash(r.begin(), r.end()); });
    });
  } else {
    hash(0, parsed_.size());
  }
  return Status::Ok();
}

bool Owner::DecideInMemory(std::string_view units, Source* src) {
  const size_t n = parsed_.size();
  if (n == 0) return true;
  // The batch counts its text in 32 bits.
  if (units.size() > UINT32_MAX || !batch_.Reserve(units.size(), 0)) return false;
  std::memcpy(batch_.data(), units.data(), units.size());
  batch_.set_size(units.size());
  batch_.units.resize(n);
  // The key and the text are both set to the key, measured from the start of the share.
  batch_.branch.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    Unit& b = batch_.units[i];
    const std::string_view key = parsed_[i].unit.key;
    b.hash = parsed_[i].hash;
    b.key_offset = b.text_offset = static_cast<uint32_t>(key.data() - units.data());
    b.key_length = b.text_length = static_cast<uint32_t>(key.size());
  }
  // Taken before the batch, so a failed batch can remove exactly what it inserted.
  const SeenSet::Mark mark = set_->GetMark();
  bool decided = false;
  arena_->execute([&] { decided = decider_.Decide(&batch_); });
  if (!decided) {
    // Memory ran out on the way: the round goes again a unit at a time,
    // which turns to the disk where the set is full.
    set_->Rollback(mark);
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    // Positions are given in share order, the same order DecideOne would give them.
    ++position_;
    const uint8_t kept = batch_.kept[i];
    Account(parsed_[i],
            kept == UnitBatch::kKept     ? Decision::kKept
            : kept == UnitBatch::kInBase ? Decision::kInBase
                                         : Decision::kRemoved,
            src);
  }
  if (!sizing_.done()) {
    // Until sizing_ is done, each share's bytes, units and set size feed it an estimate, and the
    // set is reserved ahead to that size.
    const size_t expected = sizing_.Observe(units.size(), n, set_->size());
    if (expected > 0) set_->Reserve(expected);
  }
  // Checked a round at a time, as the run on one machine checks a block
  // at a time: a round is a sixteenth of the budget at most.
  if (SeenSetOutgrows(budget_, set_->MemoryBytes())) (void)StartSpilling();
  return true;
}

Status Owner::DecideEach(size_t from, Source* src) {
  for (size_t j = from; j < parsed_.size(); ++j) {
    Status s = DecideOne(parsed_[j], src);
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status Owner::DecideOne(const Parsed& u, Source* src) {
  // Taken before anything else, so every unit holds one position whether it is decided in memory
  // or on disk.
  const uint64_t position = position_++;
  Decision decision = Decision::kRemoved;
  if (spill_ == nullptr) {
    const SeenSet::Outcome outcome = set_->Insert(u.unit.key, u.hash);
    // A unit inserted before the set outgrows its budget keeps its in-memory decision; only a
    // kFull unit goes to disk itself.
    if (outcome == SeenSet::Outcome::kFull || SeenSetOutgrows(budget_, set_->MemoryBytes())) {
      Status s = StartSpilling();
      if (!s.ok()) return s;
    }
    if (outcome == SeenSet::Outcome::kFull) {
      decision = AddToDisk(u.unit.key, u.hash, position);
    } else {
      decision = outcome == SeenSet::Outcome::kNew          ? Decision::kKept
                 : outcome == SeenSet::Outcome::kSeenInBase ? Decision::kInBase
                                                            : Decision::kRemoved;
    }
  } else {
    decision = AddToDisk(u.unit.key, u.hash, position);
  }
  // spill_status_ holds the first failed disk add, so from then on every unit reports that
  // failure.
  if (!spill_status_.ok()) return spill_status_;
  Account(u, decision, src);
  return Status::Ok();
}

void Owner::Account(const Parsed& u, Decision decision, Source* src) {
  // Reference units get no decision, since nothing is sent back for them.
  if (!references_) src->decisions.Push(decision);
  if (u.unit.counted) {
    // The source's index comes from its place in sources_; reference units are passed as held, so
    // their keys stay out of the counts.
    counts_->Add(pass_, static_cast<uint64_t>(src - sources_.data()), u.ordinal, u.unit.text,
                 u.hash, references_);
  }
}

Status Owner::StartSpilling() {
  // Starts only once; later calls find the spill already running.
  if (spill_ != nullptr) return Status::Ok();
  mark_ = set_->GetMark();
  const uint64_t spill_budget = SpillBudget(budget_, set_->MemoryBytes());
  // Leftover spill files in the temporary folder are removed before new ones are made.
  RemoveLeftovers(env_, temp_folder_);
  spill_ = std::make_unique<SpillDecider>(env_, temp_folder_, static_cast<size_t>(spill_budget));
  // If spilling starts during the references, every key found in memory from then on counts as in
  // the base.
  if (references_) all_base_ = true;
  return Status::Ok();
}

Decision Owner::AddToDisk(std::string_view key, uint64_t hash, uint64_t position) {
  const SeenSet::Found found = set_->Find(key, hash, mark_);
  // A key found in memory is in the base if it was found as base, or found at all once all_base_
  // is set; found otherwise, it is a duplicate; not found, it goes to disk as pending.
  if (found == SeenSet::Found::kBase || (found != SeenSet::Found::kNo && all_base_)) {
    return Decision::kInBase;
  }
  if (found != SeenSet::Found::kNo) return Decision::kRemoved;
  Status s = spill_->Add(position, key, hash);
  // Only the first disk failure is kept; DecideOne returns it.
  if (!s.ok() && spill_status_.ok()) spill_status_ = s;
  return Decision::kPending;
}

}  // namespace quillmere
