// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpi/deciding.h"

#include <future>

namespace quillmere {

DecidingPass::DecidingPass(Job* job, std::vector<Piece>* pieces, OwnedCounts* counts, uint64_t pass,
                           size_t counted_from)
    : job_(job), pieces_(pieces), counts_(counts), pass_(pass), counted_from_(counted_from) {}

Status DecidingPass::Run() {
  uint64_t total = 0;
  for (size_t i = 0; i < job_->plan.size(); ++i) {
    if (job_->Decided(i)) total += job_->plan[i].size;
  }
  const int ranks = job_->ranks();
  Owner owner(job_->env, job_->TempFolder(), &job_->files, job_->options.memory_budget, ranks,
              total / static_cast<uint64_t>(ranks), counts_, pass_, job_->arena.get(),
              job_->threads);
  Status s = Phase(true, &owner);
  if (!s.ok()) return s;
  s = Phase(false, &owner);
  if (!s.ok()) return s;
  // The decisions go back to the ranks that read the units.
  std::vector<std::string> out(static_cast<size_t>(ranks));
  for (size_t source = 0; source < out.size(); ++source) out[source] = owner.Answers(source);
  job_->comm.Exchange(&out, &answers_);
  return Status::Ok();
}

Status DecidingPass::Phase(bool references, Owner* owner) {
  const size_t n = static_cast<size_t>(job_->ranks());
  owner->StartPhase(references);
  Reading reading;
  reading.references = references;
  reading.last_ordinal.assign(n, 0);
  // Buffers keep their memory from round to round.
  std::vector<std::string> out(n), next(n), in;
  FillRound(&reading, &out);
  Status phase_status;
  for (;;) {
    const bool sent_last = reading.done;
    job_->comm.Exchange(&out, &in);
    // With threads to spare, the next round is read, cut and hashed on a
    // worker while the owner decides this one; the main thread alone
    // talks to the other ranks.
    std::future<void> ahead;
    const bool read_ahead = job_->threads > 1 && !sent_last;
    if (read_ahead) {
      ahead = std::async(std::launch::async, [&] { FillRound(&reading, &next); });
    }
    for (size_t source = 0; source < n && phase_status.ok(); ++source) {
      bool last = false;
      std::string_view units;
      phase_status = ParseRound(in[source], &last, &units) ? owner->Receive(source, units, last)
                                                           : DamagedMessage();
    }
    if (ahead.valid()) ahead.get();
    if (!job_->comm.Any(!sent_last)) break;
    if (!read_ahead) FillRound(&reading, &next);
    out.swap(next);
  }
  if (phase_status.ok()) phase_status = owner->EndPhase();
  ShareFailures(reading.failed);
  // An owner that could not decide (its disk full, say) ends the job;
  // rank 0 tells why, as the first rank that failed says it.
  const std::vector<std::string> outcomes = job_->comm.Gather(EncodeOutcome(phase_status));
  if (!job_->comm.Any(!phase_status.ok())) return Status::Ok();
  if (job_->comm.root()) {
    const Status first = FirstFailure(outcomes);
    return first.ok() ? DamagedMessage() : first;
  }
  return phase_status.ok() ? Status::Error(Status::Code::kIoError, "Another rank failed")
                           : phase_status;
}

bool DecidingPass::OpenNextPiece(Reading* r) {
  std::vector<Piece>& pieces = *pieces_;
  // Within a phase the pieces come in input order: the references, then
  // the inputs.
  while (r->next < pieces.size() && job_->plan[pieces[r->next].file].reference != r->references) {
    ++r->next;
  }
  if (r->next >= pieces.size()) return false;
  r->piece = &pieces[r->next++];
  r->piece->per_owner.assign(static_cast<size_t>(job_->ranks()), 0);
  if (!r->piece->bounds_failure.ok()) {
    r->failed.emplace_back(r->piece->file, r->piece->bounds_failure);
    return true;
  }
  r->lengths = nullptr;
  if (!r->references && !r->piece->last && !job_->stream()) {
    r->lengths_index = r->next - 1;
    r->lengths = &lengths_.per_owner[r->lengths_index];
    r->lengths->assign(static_cast<size_t>(job_->ranks()), std::string());
  }
  r->reader = std::make_unique<PieceReader>(job_->env, job_->plan[r->piece->file], *r->piece,
                                            job_->cut, job_->options.memory_budget);
  return true;
}

void DecidingPass::FillRound(Reading* r, std::vector<std::string>* out) {
  for (std::string& o : *out) StartRound(&o);
  ReadRound(r, out);
  for (std::string& o : *out) EndRound(&o, r->done);
}

void DecidingPass::ReadRound(Reading* r, std::vector<std::string>* out) {
  const bool counting = counts_ != nullptr;
  const int ranks = job_->ranks();
  const size_t round_bytes = job_->RoundBytes();
  size_t bytes = 0;
  // A round ends after the block that fills it: a long piece makes many
  // rounds.
  while (!r->done && bytes < round_bytes) {
    if (r->reader == nullptr) {
      if (!OpenNextPiece(r)) r->done = true;
      continue;
    }
    if (!r->reader->Next(job_->cut, &r->batch)) {
      Status s = r->reader->status();
      if (!s.ok()) r->failed.emplace_back(r->piece->file, s);
      r->reader.reset();
      continue;
    }
    Piece& p = *r->piece;
    // A piece that holds its file's header writes it before its units.
    if (r->lengths != nullptr && r->reader->header() != nullptr) {
      lengths_.header[r->lengths_index] = r->reader->header()->size();
    }
    const bool counted = counting && (r->references ? pass_ == 0 : p.file >= counted_from_);
    const UnitBatch& batch = r->batch;
    for (size_t u = 0; u < batch.units.size(); ++u) {
      const std::string_view key = batch.Key(u);
      const size_t o = OwnerOf(batch.units[u].hash, ranks);
      uint64_t step = 0;
      if (counting) {
        step = r->ordinal - r->last_ordinal[o];
        r->last_ordinal[o] = r->ordinal++;
      }
      bytes +=
          AppendKeyUnit(&(*out)[o], counting, step, counted, key, counting ? batch.Text(u) : key);
      ++p.per_owner[o];
      if (r->lengths != nullptr) {
        char length[kMaxVarintLength];
        const char* end = PutVarint(length, batch.units[u].text_length);
        (*r->lengths)[o].append(length, static_cast<size_t>(end - length));
        r->length_bytes += static_cast<uint64_t>(end - length);
      }
    }
    const uint64_t budget = job_->options.memory_budget;
    if (r->lengths != nullptr && budget > 0 && r->length_bytes > budget / 16) {
      // Past its share of the budget: the piece's size is found by writing
      // it, and the pieces after it wait for their places.
      lengths_.per_owner.erase(static_cast<size_t>(r->piece - pieces_->data()));
      r->lengths = nullptr;
    }
  }
}

void DecidingPass::ShareFailures(const FileFailures& mine) {
  const size_t count = job_->plan.size();
  std::vector<uint64_t> flags(count, 0);
  for (const auto& [file, status] : mine) flags[file] = 1;
  const std::vector<uint64_t> all = job_->comm.Allgather(flags);
  for (size_t r = 0; r < static_cast<size_t>(job_->ranks()); ++r) {
    for (size_t i = 0; i < count; ++i) {
      if (all[r * count + i] != 0) failed_.insert(i);
    }
  }
  for (const std::string& told : job_->comm.Gather(EncodeFileFailures(mine))) {
    FileFailures theirs;
    // A damaged report still fails the files the flags named, for a
    // reason of its own.
    if (!DecodeFileFailures(told, &theirs)) theirs.clear();
    for (auto& [file, status] : theirs) failures_.emplace(file, std::move(status));
  }
  if (job_->comm.root()) {
    for (size_t i : failed_) failures_.emplace(i, DamagedMessage());
  }
}

}  // namespace quillmere
