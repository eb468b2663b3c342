// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpi/job_counts.h"

#include <algorithm>
#include <climits>
#include <tuple>

#include "engine/run/counts_file.h"
#include "engine/run/output_file.h"
#include "mpi/messages.h"

namespace quillmere {

// Counts for owned keys live in an OwnedCounts that may spill to the job's temp folder, within a
// counting budget derived from --memory, and it identifies keys by the cut's key setting.
JobCounts::JobCounts(Job* job)
    : job_(job),
      owned_(std::make_unique<OwnedCounts>(
          job->env, job->TempFolder(), CountingBudget(job->options.memory_budget), job->cut.key)) {}

void JobCounts::KeepBefore(size_t failed, uint64_t pass, size_t counted_from,
                           const std::vector<Piece>& pieces) {
  // Each rank tallies, per owner, the units it read from inputs in [counted_from, failed);
  // Allgather then yields an n-by-n table whose row is the sending rank and column the owner.
  const size_t n = static_cast<size_t>(job_->ranks());
  std::vector<uint64_t> mine(n, 0);
  for (const Piece& p : pieces) {
    if (!job_->IsInput(p.file) || p.file < counted_from || p.file >= failed) continue;
    // Entries past the rank count are ignored, so a longer per_owner vector cannot index past
    // mine.
    for (size_t o = 0; o < p.per_owner.size() && o < n; ++o) mine[o] += p.per_owner[o];
  }
  const std::vector<uint64_t> all = job_->comm.Allgather(mine);
  std::vector<uint64_t> keep(n);
  const size_t me = static_cast<size_t>(job_->comm.rank());
  // Column me holds what each source sent here; with n = 2, rank 1 keeps all[1] from rank 0 and
  // all[3] from itself.
  for (size_t source = 0; source < n; ++source) keep[source] = all[source * n + me];
  owned_->KeepOnly(pass, keep);
}

void JobCounts::Write() {
  Spool mine(job_->env, job_->TempFolder(), &job_->files);
  // Emit is collective and agrees on every rank, so all ranks either stop here together or go on
  // to the send/merge pair.
  if (!Emit(&mine)) return;
  if (!job_->comm.root()) {
    Send(&mine);
    return;
  }
  status_ = Merge(&mine);
}

bool JobCounts::Emit(Spool* mine) {
  // Every rank's counts, in the order of their first units.
  std::string record;
  Status s = owned_->Emit([&](const OwnedCounts::Entry& e) {
    record.clear();
    AppendCountRecord({e.pass, e.source, e.ordinal, e.count, e.text}, &record);
    return mine->Append(record);
  });
  const std::vector<std::string> outcomes = job_->comm.Gather(EncodeOutcome(s));
  // Any is collective, so every rank returns the same answer; only rank 0 turns the gathered
  // outcomes into status_, falling back to a damaged message when none names a failure.
  if (!job_->comm.Any(!s.ok())) return true;
  if (job_->comm.root()) {
    status_ = FirstFailure(outcomes);
    if (status_.ok()) status_ = DamagedMessage();
  }
  return false;
}

void JobCounts::Send(Spool* mine) {
  Status sent = mine->ForEach([&](std::string_view bytes) {
    // Records may straddle chunk borders; Next on rank 0 reassembles them.
    for (size_t at = 0; at < bytes.size(); at += kChunkBytes) {
      job_->comm.SendChunk(0, ChunkKind::kBytes, bytes.substr(at, kChunkBytes));
    }
    return Status::Ok();
  });
  // A spool that cannot be read to its end leaves a record cut short:
  // rank 0 tells the counts file damaged.
  job_->comm.SendChunk(0, sent.ok() ? ChunkKind::kEnd : ChunkKind::kBroken);
}

bool JobCounts::Next(size_t r, Spool* mine, std::vector<Stream>* streams, Status* merge) {
  Stream& st = (*streams)[r];
  // Loops until a whole record parses: consumed bytes are dropped before each refill, so data
  // holds only the unparsed tail plus new bytes.
  for (;;) {
    const char* p = st.data.data() + st.begin;
    if (GetCountRecord(&p, st.data.data() + st.data.size(), &st.record)) {
      st.begin = static_cast<size_t>(p - st.data.data());
      return true;
    }
    if (st.end) {
      // Bytes left unparsed at a stream's end are a truncated record.
      if (st.begin != st.data.size() && merge->ok()) *merge = DamagedMessage();
      return false;
    }
    st.data.erase(0, st.begin);
    st.begin = 0;
    std::string chunk;
    if (r == 0) {
      Status got = mine->ReadAt(st.read, kChunkBytes, &chunk);
      if (!got.ok() && merge->ok()) *merge = got;
      st.read += chunk.size();
      // An empty read marks the end of rank 0's own spool.
      st.end = chunk.empty();
    } else {
      const ChunkKind kind = job_->comm.RecvChunk(static_cast<int>(r), &chunk);
      if (kind == ChunkKind::kBroken && merge->ok()) *merge = DamagedMessage();
      st.end = kind != ChunkKind::kBytes;
    }
    st.data.append(chunk);
  }
}

Status JobCounts::Merge(Spool* mine) {
  const size_t n = static_cast<size_t>(job_->ranks());
  std::vector<Stream> streams(n);
  Status merge;
  // Used as the heap comparator, "greater" makes the heap's front the smallest (pass, source,
  // ordinal), so records come out in order of their first units.
  auto later = [&](size_t a, size_t b) {
    const CountRecord& x = streams[a].record;
    const CountRecord& y = streams[b].record;
    return std::tie(x.pass, x.source, x.ordinal) > std::tie(y.pass, y.source, y.ordinal);
  };
  std::vector<size_t> heap;
  for (size_t r = 0; r < n; ++r) {
    if (Next(r, mine, &streams, &merge)) heap.push_back(r);
  }
  std::make_heap(heap.begin(), heap.end(), later);
  OutputFile out(job_->env, job_->options.counts_path);
  out.derive_permissions_from(job_->ListedInputs());
  std::string line;
  // On a failure the other ranks' records are still taken, so that none
  // waits on rank 0.
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const size_t r = heap.back();
    const CountRecord& record = streams[r].record;
    if (merge.ok()) {
      // A count at UINT32_MAX or above is flagged as having stopped at its largest value.
      saturated_ = saturated_ || record.count >= UINT32_MAX;
      RenderCountsLine(record.count, record.text, &line);
      if (!out.Append(line, "\n")) merge = out.status();
    }
    if (Next(r, mine, &streams, &merge)) {
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
    }
  }
  // The counts file is committed only when every read and write succeeded.
  if (merge.ok()) merge = out.Commit();
  return merge;
}

}  // namespace quillmere
