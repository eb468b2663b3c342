// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpi/writing.h"

#include <tbb/concurrent_queue.h>
#include <tbb/parallel_pipeline.h>

#include <algorithm>
#include <iterator>

#include "engine/run/input_probe.h"
#include "engine/text/text_codec.h"
#include "mpi/owner.h"

namespace quillmere {

void StreamSink::Put(OutputKind kind, std::string_view bytes) {
  if (kind == OutputKind::kKept) {
    if (failure.ok()) failure = kept->Append(bytes);
  } else if (removed != nullptr) {
    (void)removed->Append(bytes, std::string_view());
  }
}

namespace {

// The bytes a piece written in place gathers before each write.
constexpr size_t kWriteBytes = size_t{4} << 20;

}  // namespace

Status WritingPass::PieceOutput::Append(std::string_view bytes, Env* env) {
  size += bytes.size();
  if (spool != nullptr) return spool->Append(bytes);
  if (path.empty() || !write_failure.ok()) return Status::Ok();
  buffer.append(bytes);
  if (buffer.size() >= kWriteBytes) Flush(env, false);
  return Status::Ok();
}

void WritingPass::PieceOutput::Flush(Env* env, bool end) {
  if (path.empty() || !write_failure.ok()) return;
  if (file == nullptr && !buffer.empty()) write_failure = env->OpenRandomWriteFile(path, &file);
  if (file != nullptr && write_failure.ok() && !buffer.empty()) {
    write_failure = file->Write(at, buffer);
    at += buffer.size();
  }
  buffer.clear();
  if (!end || file == nullptr) return;
  // Durable before rank 0 puts it in place.
  if (write_failure.ok()) write_failure = file->Sync();
  const Status closed = file->Close();
  if (write_failure.ok()) write_failure = closed;
  file.reset();
  std::string().swap(buffer);
}

WritingPass::WritingPass(Job* job, const std::vector<Piece>* pieces,
                         const std::vector<std::string>* answers, const PieceLengths* lengths,
                         JobResults* results, StreamSink* sink, std::map<size_t, Status>* failures)
    : job_(job),
      pieces_(pieces),
      answers_(answers),
      lengths_(lengths),
      results_(results),
      sink_(sink),
      failures_(failures) {}

Status WritingPass::Run(size_t from, std::optional<size_t>* first_failed) {
  // Every rank gets the same bytes from rank 0, so every rank finds the
  // same damage, and the job ends on every rank alike.
  if (!SharePartFiles(from)) return DamagedMessage();
  Measure(from);
  Render(from);
  std::vector<uint64_t> all_sizes;
  const size_t stop = AgreeOnSizes(from, &all_sizes);
  if (!job_->stream()) {
    WriteAtOffsets(stop, all_sizes);
  } else {
    StreamToRoot(from, stop, all_sizes);
  }
  return Commit(from, stop, first_failed) ? Status::Ok() : DamagedMessage();
}

bool WritingPass::SharePartFiles(size_t from) {
  std::string made;
  if (job_->comm.root()) {
    results_->Name(from);
    made = EncodePartFiles(results_->MakePartFiles(from));
  }
  job_->comm.Bcast(&made);
  parts_from_ = from;
  return DecodePartFiles(made, &parts_) && parts_.size() == job_->plan.size() - from;
}

void WritingPass::Measure(size_t from) {
  const size_t n = static_cast<size_t>(job_->ranks());
  const size_t count = job_->plan.size();
  std::vector<uint64_t> sizes(kOutputKindCount * count, 0);
  std::vector<DecisionReader> readers;
  for (size_t o = 0; o < n; ++o) readers.emplace_back((*answers_)[o]);
  for (size_t index = 0; index < pieces_->size(); ++index) {
    const Piece& p = (*pieces_)[index];
    if (!job_->IsInput(p.file)) continue;
    const auto kept = lengths_->per_owner.find(index);
    if (p.file < from || kept == lengths_->per_owner.end()) {
      // Ends its file, or was written before, or its lengths were not
      // kept: the ranks after it take no place from it.
      if (p.file >= from && !p.last) {
        for (const OutputKindRow& row : kOutputKindRows) sizes[At(p.file, row.kind)] = kUnknown;
      }
      for (size_t o = 0; o < n; ++o) readers[o].Skip(p.per_owner[o]);
      continue;
    }
    PerKind<uint64_t>& measured = measured_[p.file];
    const uint64_t eol = job_->plan[p.file].eol.size();
    // The header, as RenderPiece writes it (a piece measured is never
    // standard output's, nor a reference's).
    const auto header = lengths_->header.find(index);
    if (header != lengths_->header.end()) measured[OutputKind::kKept] += header->second + eol;
    bool whole = true;
    for (size_t o = 0; o < n && whole; ++o) {
      const std::string& lengths = kept->second[o];
      const char* at = lengths.data();
      const char* end = at + lengths.size();
      for (uint64_t length = 0; at < end;) {
        Decision decision = Decision::kRemoved;
        whole = GetVarint(&at, end, &length) && readers[o].Next(&decision);
        if (!whole) break;
        if (decision == Decision::kKept) {
          measured[OutputKind::kKept] += length + eol;
        } else if (job_->cli.save_removed) {
          measured[OutputKind::kRemoved] += length + eol;
        }
      }
    }
    for (const OutputKindRow& row : kOutputKindRows) {
      sizes[At(p.file, row.kind)] = whole ? measured[row.kind] : kUnknown;
    }
    if (!whole) measured_.erase(p.file);
  }
  all_measured_ = job_->comm.Allgather(sizes);
}

std::optional<uint64_t> WritingPass::PlaceOf(const Piece& p, OutputKind kind) const {
  if (job_->stream()) return std::nullopt;
  const size_t count = job_->plan.size();
  uint64_t at = SignatureOf(job_->plan[p.file].encoding).size();
  for (size_t r = 0; r < static_cast<size_t>(job_->comm.rank()); ++r) {
    const uint64_t size = all_measured_[r * kOutputKindCount * count + At(p.file, kind)];
    if (size == kUnknown) return std::nullopt;
    at += size;
  }
  return at;
}

void WritingPass::Render(size_t from) {
  const size_t n = static_cast<size_t>(job_->ranks());
  std::vector<DecisionReader> readers;
  for (size_t o = 0; o < n; ++o) readers.emplace_back((*answers_)[o]);
  // The pieces that wait for their places wait together: their memory is
  // shared out (a quarter of --memory, else 512 MB), each piece's on disk
  // past its part.
  const uint64_t budget = job_->options.memory_budget;
  const uint64_t allowance = budget > 0 ? budget / 4 : uint64_t{512} << 20;
  const size_t spool_memory = static_cast<size_t>(
      std::clamp<uint64_t>(allowance / (kOutputKindCount * std::max<size_t>(1, pieces_->size())),
                           64 << 10, kSpoolMemory));
  const std::string folder = job_->TempFolder();
  for (const Piece& p : *pieces_) {
    if (!job_->IsInput(p.file)) continue;
    if (p.file < from) {
      // Written in an earlier pass: its decisions are passed over.
      for (size_t o = 0; o < n; ++o) readers[o].Skip(p.per_owner[o]);
      continue;
    }
    Rendered& out = rendered_.emplace_back();
    out.file = p.file;
    out.report.file = p.file;
    for (const OutputKindRow& row : kOutputKindRows) {
      PieceOutput& o = out.outputs[row.kind];
      // Where the ranks before this one measured their pieces of the file
      // (or hold none), this piece's place is known now.
      if (const std::optional<uint64_t> at = PlaceOf(p, row.kind)) {
        o.path = parts_[p.file - parts_from_][row.kind];
        o.at = *at;
      } else {
        o.spool = std::make_unique<Spool>(job_->env, folder, &job_->files, spool_memory);
      }
    }
    out.report.failure = RenderPiece(p, &readers, &out);
    for (const OutputKindRow& row : kOutputKindRows) out.outputs[row.kind].Flush(job_->env, true);
    const auto measured = measured_.find(p.file);
    if (out.report.failure.ok() && measured != measured_.end()) {
      for (const OutputKindRow& row : kOutputKindRows) {
        // The ranks after it took their places from the measure: a piece
        // that came out otherwise was changed since it was first read.
        if (out.outputs[row.kind].size != measured->second[row.kind]) {
          out.report.failure = ChangedWhileRead(job_->plan[p.file].listed);
        }
      }
    }
  }
}

Status WritingPass::RenderPiece(const Piece& p, std::vector<DecisionReader>* readers,
                                Rendered* out) {
  const FilePlan& f = job_->plan[p.file];
  const int ranks = job_->ranks();
  // Standard output is one stream of UTF-8 for all files.
  const bool utf16 = f.encoding == TextEncoding::kUtf16Le && !job_->stream();
  const bool save_removed = job_->cli.save_removed;
  const std::string& eol = f.eol;
  PieceReport& report = out->report;
  std::vector<uint64_t> seen(static_cast<size_t>(ranks), 0);
  std::string text;
  Status failure;
  PieceReader reader(job_->env, f, p, job_->cut, job_->options.memory_budget);
  // The hashes only tell the owners apart: alone, a rank owns every key.
  CutOptions cut = job_->cut;
  if (ranks == 1) cut.hash = [](std::string_view) { return uint64_t{0}; };
  auto append = [&](PieceOutput* sink, std::string_view entity) {
    Status a;
    if (utf16) {
      text.clear();
      AppendUtf16Le(entity, &text);
      AppendUtf16Le(eol, &text);
      a = sink->Append(text, job_->env);
    } else {
      a = sink->Append(entity, job_->env);
      if (a.ok()) a = sink->Append(eol, job_->env);
    }
    if (!a.ok() && failure.ok()) failure = a;
  };
  // The header goes first into the result of the piece that holds it
  // (standard output takes the first file's only).
  bool header_taken = false;
  auto take_header = [&] {
    if (header_taken) return;
    header_taken = true;
    const std::string* header = reader.header();
    if (header == nullptr || f.reference) return;
    if (job_->stream() && p.file != FirstInputProcessed()) return;
    append(&out->outputs[OutputKind::kKept], *header);
  };
  // A block's units by their decisions, in input order: the decisions of
  // each owner come in the order its units were sent.
  auto render = [&](const UnitBatch& batch) {
    take_header();
    report.entities += batch.units.size();
    report.bytes = batch.bytes_read;
    for (size_t u = 0; u < batch.units.size(); ++u) {
      const size_t o = OwnerOf(batch.units[u].hash, ranks);
      if (++seen[o] > p.per_owner[o]) continue;  // the file grew: told below
      Decision decision = Decision::kRemoved;
      if (!(*readers)[o].Next(&decision)) {
        if (failure.ok()) failure = DamagedMessage();
        continue;
      }
      const bool kept = decision == Decision::kKept;
      if (kept) {
        ++report.kept;
      } else {
        ++report.removed;
        if (decision == Decision::kInBase) ++report.by_reference;
        if (!save_removed) continue;
      }
      append(&out->outputs[kept ? OutputKind::kKept : OutputKind::kRemoved], batch.Text(u));
    }
  };
  if (job_->threads <= 1) {
    UnitBatch batch;
    while (reader.Next(cut, &batch)) render(batch);
  } else {
    // Blocks are read in order, cut on every thread at once, and rendered
    // in order: reading and rendering cost little beside each other.
    std::vector<std::unique_ptr<UnitBatch>> batches;
    tbb::concurrent_queue<UnitBatch*> free;
    const size_t tokens = static_cast<size_t>(job_->threads) + 2;
    using tbb::filter_mode;
    job_->arena->execute([&] {
      tbb::parallel_pipeline(
          tokens,
          tbb::make_filter<void, UnitBatch*>(filter_mode::serial_in_order,
                                             [&](tbb::flow_control& control) -> UnitBatch* {
                                               UnitBatch* batch = nullptr;
                                               if (!free.try_pop(batch))
                                                 batch = batches.emplace_back(new UnitBatch).get();
                                               if (reader.Read(batch)) return batch;
                                               free.push(batch);
                                               control.stop();
                                               return nullptr;
                                             }) &
              tbb::make_filter<UnitBatch*, UnitBatch*>(filter_mode::parallel,
                                                       [&](UnitBatch* batch) {
                                                         reader.Cut(cut, batch);
                                                         return batch;
                                                       }) &
              tbb::make_filter<UnitBatch*, void>(filter_mode::serial_in_order,
                                                 [&](UnitBatch* batch) {
                                                   render(*batch);
                                                   batch->Shrink(kBlockBytes);
                                                   free.push(batch);
                                                 }));
    });
  }
  take_header();
  Status s = reader.status();
  // Units the deciding pass did not see, or did and this one does not: the
  // file changed between the two readings.
  if (s.ok() && seen != p.per_owner) s = ChangedWhileRead(f.listed);
  for (size_t o = 0; o < seen.size(); ++o) {
    if (seen[o] < p.per_owner[o]) (*readers)[o].Skip(p.per_owner[o] - seen[o]);
  }
  return !s.ok() ? s : failure;
}

size_t WritingPass::FirstInputProcessed() const {
  for (size_t i = 0; i < job_->plan.size(); ++i) {
    if (!job_->plan[i].reference && job_->plan[i].fate == FileFate::kProcess) return i;
  }
  return job_->plan.size();
}

size_t WritingPass::AgreeOnSizes(size_t from, std::vector<uint64_t>* all_sizes) {
  const size_t count = job_->plan.size();
  std::vector<uint64_t> sizes(kOutputKindCount * count, 0), failed(count, 0);
  for (const Rendered& r : rendered_) {
    for (const OutputKindRow& row : kOutputKindRows) {
      sizes[At(r.file, row.kind)] += r.outputs[row.kind].size;
    }
    if (!r.report.failure.ok()) failed[r.file] = 1;
  }
  // A result whose private file could not be made fails as a piece would.
  if (job_->comm.root()) {
    for (size_t i = from; i < count; ++i) {
      if (results_->failed(i)) failed[i] = 1;
    }
  }
  *all_sizes = job_->comm.Allgather(sizes);
  const std::vector<uint64_t> all_failed = job_->comm.Allgather(failed);
  // The results of files from the first failure on are not written: they
  // are decided again without that file's entities.
  for (size_t i = from; i < count; ++i) {
    for (size_t r = 0; r < static_cast<size_t>(job_->ranks()); ++r) {
      if (all_failed[r * count + i] != 0) return i;
    }
  }
  return count;
}

uint64_t WritingPass::OffsetOf(size_t file, OutputKind kind,
                               const std::vector<uint64_t>& all_sizes) const {
  const size_t count = job_->plan.size();
  uint64_t at = SignatureOf(job_->plan[file].encoding).size();
  for (size_t r = 0; r < static_cast<size_t>(job_->comm.rank()); ++r) {
    at += all_sizes[r * kOutputKindCount * count + At(file, kind)];
  }
  return at;
}

void WritingPass::WriteAtOffsets(size_t stop, const std::vector<uint64_t>& all_sizes) {
  for (Rendered& r : rendered_) {
    if (r.file >= stop) continue;
    const PerKind<std::string>& temps = parts_[r.file - parts_from_];
    for (const OutputKindRow& row : kOutputKindRows) {
      const PieceOutput& o = r.outputs[row.kind];
      Status s = o.write_failure;
      const std::string& temp = temps[row.kind];
      if (s.ok() && o.spool != nullptr && o.spool->size() > 0 && !temp.empty()) {
        s = WritePiece(o.spool.get(), temp, OffsetOf(r.file, row.kind, all_sizes));
      }
      if (!s.ok()) write_failures_.push_back({r.file, row.kind, s});
    }
  }
}

Status WritingPass::WritePiece(Spool* spool, const std::string& temp, uint64_t at) {
  std::unique_ptr<RandomWriteFile> file;
  Status s = job_->env->OpenRandomWriteFile(temp, &file);
  if (s.ok()) {
    s = spool->ForEach([&](std::string_view bytes) {
      Status w = file->Write(at, bytes);
      at += bytes.size();
      return w;
    });
  }
  // Durable before rank 0 puts it in place.
  if (s.ok()) s = file->Sync();
  if (s.ok()) s = file->Close();
  return s;
}

void WritingPass::StreamToRoot(size_t from, size_t stop, const std::vector<uint64_t>& all_sizes) {
  const size_t count = job_->plan.size();
  const int me = job_->comm.rank();
  for (size_t i = from; i < stop; ++i) {
    if (!job_->IsInput(i) || !job_->Decided(i)) continue;
    for (int r = 0; r < job_->ranks(); ++r) {
      // The result first, as the run on one machine writes its sinks.
      for (auto it = std::rbegin(kOutputKindRows); it != std::rend(kOutputKindRows); ++it) {
        const OutputKind kind = it->kind;
        const uint64_t bytes =
            all_sizes[static_cast<size_t>(r) * kOutputKindCount * count + At(i, kind)];
        if (bytes == 0) continue;
        if (r == me) {
          for (Rendered& mine : rendered_) {
            if (mine.file == i) SendPiece(kind, mine.outputs[kind].spool.get());
          }
        } else if (job_->comm.root()) {
          ReceivePiece(r, kind, bytes);
        }
      }
    }
  }
}

void WritingPass::SendPiece(OutputKind kind, Spool* spool) {
  const bool root = job_->comm.root();
  const Status sent = spool->ForEach([&](std::string_view b) {
    if (root) {
      sink_->Put(kind, b);
    } else {
      // In chunks of their own sizes: rank 0 takes each as it comes,
      // whatever the spool's parts were.
      for (size_t at = 0; at < b.size(); at += kChunkBytes) {
        job_->comm.SendChunk(0, ChunkKind::kBytes, b.substr(at, kChunkBytes));
      }
    }
    return Status::Ok();
  });
  if (sent.ok()) return;
  if (root) {
    if (sink_->failure.ok()) sink_->failure = sent;
  } else {
    job_->comm.SendChunk(0, ChunkKind::kBroken);
  }
}

void WritingPass::ReceivePiece(int rank, OutputKind kind, uint64_t bytes) {
  std::string chunk;
  for (uint64_t got = 0; got < bytes;) {
    if (job_->comm.RecvChunk(rank, &chunk) != ChunkKind::kBytes) {
      if (sink_->failure.ok()) sink_->failure = DamagedMessage();
      return;
    }
    sink_->Put(kind, chunk);
    got += chunk.size();
  }
}

bool WritingPass::Commit(size_t from, size_t stop, std::optional<size_t>* first_failed) {
  std::vector<PieceReport> reports;
  for (const Rendered& r : rendered_) reports.push_back(r.report);
  const std::vector<std::string> told =
      job_->comm.Gather(EncodePieceReports(reports, write_failures_));
  rendered_.clear();
  std::string first;
  if (job_->comm.root()) {
    first = EncodeFirstFailure(results_->Commit(from, stop, told, failures_));
  }
  job_->comm.Bcast(&first);
  return DecodeFirstFailure(first, first_failed);
}

}  // namespace quillmere
