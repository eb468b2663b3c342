// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpi/owner.h"

#include <algorithm>
#include <cstring>

#include "engine/decide/memory_budget.h"
#include "engine/files/private_files.h"
#include "engine/text/key_hash.h"

namespace quillmere {

Owner::Owner(Env* env, std::string temp_folder, JobFiles* job, uint64_t budget, int sources,
             uint64_t share, OwnedCounts* counts, uint64_t pass)
    : env_(env),
      temp_folder_(std::move(temp_folder)),
      job_(job),
      budget_(budget),
      sources_(static_cast<size_t>(sources)),
      set_(std::make_unique<SeenSet>(SeenSet::PartitionBitsFor(share))),
      counts_(counts),
      pass_(pass) {}

void Owner::StartPhase(bool references) {
  references_ = references;
  next_source_ = 0;
  for (Source& s : sources_) s = Source();
}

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
    if (++next_source_ == sources_.size()) break;
    Status st = CatchUp(&sources_[next_source_]);
    if (!st.ok()) return st;
  }
  return Status::Ok();
}

Status Owner::Wait(Source* s, std::string_view units) {
  if (budget_ == 0) {
    s->chunks.emplace_back(units);
    return Status::Ok();
  }
  // Within a budget: kept within a share of the budget in memory, and on
  // disk past it.
  if (s->waiting == nullptr) {
    const size_t memory = static_cast<size_t>(
        std::max<uint64_t>(budget_ / 16 / std::max<size_t>(1, sources_.size() - 1), 64 << 10));
    s->waiting = std::make_unique<Spool>(env_, temp_folder_, job_, memory);
  }
  const uint64_t length = units.size();
  char head[sizeof length];
  std::memcpy(head, &length, sizeof head);
  Status st = s->waiting->Append(std::string_view(head, sizeof head));
  if (st.ok()) st = s->waiting->Append(units);
  return st;
}

Status Owner::EndPhase() {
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
      if (src.decisions.Get(j) != Decision::kPending) continue;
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
    next->first_position = position_;
  }
  for (std::string& chunk : next->chunks) {
    Status st = Decide(chunk, next);
    if (!st.ok()) return st;
    std::string().swap(chunk);
  }
  next->chunks.clear();
  if (next->waiting == nullptr) return Status::Ok();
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
    if (part.empty()) return DamagedMessage();
    out->append(part);
  }
  return Status::Ok();
}

Status Owner::Decide(std::string_view units, Source* src) {
  KeyUnitReader reader(units, counts_ != nullptr);
  // Units are taken a group at a time, so that the memory of the keys'
  // slots is asked for ahead of their turn.
  for (bool more = true; more;) {
    size_t count = 0;
    for (; count < kGroup; ++count) {
      Parsed& u = group_[count];
      const KeyUnitReader::Read read = reader.Next(&u.unit);
      if (read == KeyUnitReader::Read::kDamaged) return DamagedMessage();
      if (read == KeyUnitReader::Read::kEnd) {
        more = false;
        break;
      }
      src->ordinal += u.unit.ordinal_step;
      u.ordinal = src->ordinal;
      u.hash = KeyHash(u.unit.key);
    }
    if (spill_ == nullptr) {
      for (size_t j = 0; j < std::min(count, kSlotAhead); ++j) {
        set_->PrefetchSlot(set_->PartitionOf(group_[j].hash), group_[j].hash);
      }
    }
    for (size_t j = 0; j < count; ++j) {
      if (spill_ == nullptr) {
        if (j + kSlotAhead < count) {
          const uint64_t h = group_[j + kSlotAhead].hash;
          set_->PrefetchSlot(set_->PartitionOf(h), h);
        }
        if (j + kKeyAhead < count) {
          const uint64_t h = group_[j + kKeyAhead].hash;
          set_->PrefetchKey(set_->PartitionOf(h), h);
        }
      }
      Status s = DecideOne(group_[j], src);
      if (!s.ok()) return s;
    }
  }
  return Status::Ok();
}

Status Owner::DecideOne(const Parsed& u, Source* src) {
  const uint64_t position = position_++;
  Decision decision = Decision::kRemoved;
  if (spill_ == nullptr) {
    const SeenSet::Outcome outcome = set_->Insert(u.unit.key, u.hash);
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
  if (!spill_status_.ok()) return spill_status_;
  if (!references_) src->decisions.Push(decision);
  if (u.unit.counted) {
    counts_->Add(pass_, static_cast<uint64_t>(src - sources_.data()), u.ordinal, u.unit.text,
                 u.hash, references_);
  }
  return Status::Ok();
}

Status Owner::StartSpilling() {
  if (spill_ != nullptr) return Status::Ok();
  mark_ = set_->GetMark();
  const uint64_t spill_budget = SpillBudget(budget_, set_->MemoryBytes());
  RemoveLeftovers(env_, temp_folder_);
  spill_ = std::make_unique<SpillDecider>(env_, temp_folder_, static_cast<size_t>(spill_budget));
  if (references_) all_base_ = true;
  return Status::Ok();
}

Decision Owner::AddToDisk(std::string_view key, uint64_t hash, uint64_t position) {
  const SeenSet::Found found = set_->Find(key, hash, mark_);
  if (found == SeenSet::Found::kBase || (found != SeenSet::Found::kNo && all_base_)) {
    return Decision::kInBase;
  }
  if (found != SeenSet::Found::kNo) return Decision::kRemoved;
  Status s = spill_->Add(position, key, hash);
  if (!s.ok() && spill_status_.ok()) spill_status_ = s;
  return Decision::kPending;
}

}  // namespace quillmere
