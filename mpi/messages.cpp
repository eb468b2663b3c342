// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpi/messages.h"

namespace quillmere {

// Carries the error code and this fixed text with no path, so every damaged message between ranks
// is reported the same way.
Status DamagedMessage() {
  return Status::Error(Status::Code::kIoError, "Damaged message between ranks");
}

// Writes four fields in a fixed order: code, message, path, then error number; GetStatus reads
// them back in that order, so the two must change together.
void PutStatus(Wire* w, const Status& s) {
  w->U64(static_cast<uint64_t>(s.code()));
  w->Str(s.message());
  w->Str(s.path());
  w->U64(static_cast<uint64_t>(s.error_number()));
}

Status GetStatus(WireReader* r) {
  const auto code = static_cast<Status::Code>(r->U64());
  std::string message = r->Str();
  std::string path = r->Str();
  const int err = static_cast<int>(r->U64());
  // Any ok code comes back as a plain Status::Ok(), and whatever message, path or number was sent
  // with it is dropped; callers check the reader afterwards to tell a short message from a real
  // status.
  return code == Status::Code::kOk ? Status::Ok()
                                   : Status::Error(code, std::move(message), std::move(path), err);
}

// ---- A rank's failure ---------------------------------------------------

std::string EncodeOutcome(const Status& s) {
  Wire w;
  PutStatus(&w, s);
  return w.Take();
}

// Goes through the outcomes in vector order, so the lowest-index failure wins; a damaged outcome
// ahead of a real failure is reported in its place.
Status FirstFailure(const std::vector<std::string>& outcomes) {
  for (const std::string& bytes : outcomes) {
    WireReader r(bytes);
    const Status s = GetStatus(&r);
    // Checked before the status itself, so a message with trailing bytes or a short read never
    // counts as a success or as a real failure.
    if (!r.ok() || !r.done()) return DamagedMessage();
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

// ---- The start of a job -------------------------------------------------

std::string EncodeJobStart(const JobStart& start) {
  Wire w;
  // The refused flag comes first as 0 or 1; a refused start then carries only its exit code and no
  // file plans.
  w.U64(start.refused);
  if (start.refused) {
    w.U64(static_cast<uint64_t>(start.exit_code));
    return w.Take();
  }
  // The per-file fields must stay in the same order as the reads in DecodeJobStart, which has no
  // field tags to recover from a mismatch.
  w.U64(start.files.size());
  for (const FilePlan& f : start.files) {
    w.Str(f.listed);
    w.Str(f.path);
    w.U64(f.reference);
    w.U64(static_cast<uint64_t>(f.fate));
    PutStatus(&w, f.error);
    w.U64(static_cast<uint64_t>(f.encoding));
    w.U64(f.size);
    w.Str(f.stamp);
    w.U64(f.splittable);
    w.U64(f.tested);
    w.Str(f.eol);
  }
  return w.Take();
}

bool DecodeJobStart(std::string_view bytes, JobStart* start) {
  WireReader r(bytes);
  *start = JobStart();
  start->refused = r.U64() != 0;
  if (start->refused) {
    start->exit_code = static_cast<int>(r.U64());
    return r.ok() && r.done();
  }
  const uint64_t count = r.U64();
  // A count past what the bytes could hold is damage, not a plan.
  if (count > bytes.size()) return false;
  // The resize happens before any plan is read, so the bound above caps this allocation at one
  // plan per byte of the message.
  start->files.resize(static_cast<size_t>(count));
  for (FilePlan& f : start->files) {
    f.listed = r.Str();
    f.path = r.Str();
    f.reference = r.U64() != 0;
    f.fate = static_cast<FileFate>(r.U64());
    f.error = GetStatus(&r);
    f.encoding = static_cast<TextEncoding>(r.U64());
    f.size = r.U64();
    f.stamp = r.Str();
    f.splittable = r.U64() != 0;
    f.tested = r.U64();
    f.eol = r.Str();
  }
  // done() requires every byte to be used, so trailing bytes after the last plan make the whole
  // start damaged.
  return r.ok() && r.done();
}

// ---- Key rounds -----------------------------------------------------------

bool ParseRound(std::string_view bytes, bool* last, std::string_view* units) {
  // An empty message has no kind byte, so it cannot be a round.
  if (bytes.empty()) return false;
  const auto kind = static_cast<RoundKind>(bytes[0]);
  // Only the two defined kind values pass; any other first byte is not a round.
  if (kind != RoundKind::kMore && kind != RoundKind::kLastOfPhase) return false;
  *last = kind == RoundKind::kLastOfPhase;
  *units = bytes.substr(1);
  return true;
}

// ---- Decisions --------------------------------------------------------------

std::string PackedDecisions::Encode() const {
  // No length goes before the packed bytes: DecisionReader reads the count with GetVarint and
  // derives the length from it, so Wire::U64 and GetVarint must encode alike.
  Wire w;
  w.U64(count_);
  std::string bytes = w.Take();
  bytes.append(bytes_);
  return bytes;
}

// On any failure below, bytes_ stays empty and count_ stays 0, which makes every Next return
// false.
DecisionReader::DecisionReader(std::string_view message) {
  const char* p = message.data();
  const char* end = p + message.size();
  uint64_t count = 0;
  if (!GetVarint(&p, end, &count)) return;
  const std::string_view packed(p, static_cast<size_t>(end - p));
  // Four decisions fit in a byte, so 0 decisions need 0 bytes, 4 need 1 and 5 need 2; an exact
  // match rejects both short messages and extra bytes.
  if (packed.size() != (count + 3) / 4) return;
  bytes_ = packed;
  count_ = count;
}

// ---- File failures ----------------------------------------------------------

std::string EncodeFileFailures(const FileFailures& failures) {
  Wire w;
  // The count first, then one file index and its status for each entry.
  w.U64(failures.size());
  for (const auto& [file, status] : failures) {
    w.U64(file);
    PutStatus(&w, status);
  }
  return w.Take();
}

bool DecodeFileFailures(std::string_view bytes, FileFailures* failures) {
  WireReader r(bytes);
  // Cleared first; a false return can still leave the entries read before the damage was found.
  failures->clear();
  const uint64_t count = r.U64();
  // The loop ends as soon as the reader reports a failure, so a damaged count does not keep the
  // loop reading after the bytes are used up.
  for (uint64_t i = 0; i < count && r.ok(); ++i) {
    const size_t file = static_cast<size_t>(r.U64());
    Status status = GetStatus(&r);
    failures->emplace_back(file, std::move(status));
  }
  return r.ok() && r.done();
}

// ---- Part files ---------------------------------------------------------------

std::string EncodePartFiles(const PartFiles& parts) {
  Wire w;
  w.U64(parts.size());
  for (const PerKind<std::string>& part : parts) {
    // One string per row of kOutputKindRows, in table order, with "" for a kind with no file;
    // DecodePartFiles walks the same table, so both ranks must agree on it.
    for (const OutputKindRow& row : kOutputKindRows) w.Str(part[row.kind]);
  }
  return w.Take();
}

bool DecodePartFiles(std::string_view bytes, PartFiles* parts) {
  WireReader r(bytes);
  parts->clear();
  const uint64_t count = r.U64();
  for (uint64_t i = 0; i < count && r.ok(); ++i) {
    PerKind<std::string>& part = parts->emplace_back();
    for (const OutputKindRow& row : kOutputKindRows) part[row.kind] = r.Str();
  }
  return r.ok() && r.done();
}

// ---- Piece reports --------------------------------------------------------------

std::string EncodePieceReports(const std::vector<PieceReport>& pieces,
                               const std::vector<WriteFailure>& writes) {
  Wire w;
  // Two lists in one message, pieces and then write failures, each led by its own count.
  w.U64(pieces.size());
  for (const PieceReport& p : pieces) {
    w.U64(p.file);
    w.U64(p.entities);
    w.U64(p.kept);
    w.U64(p.removed);
    w.U64(p.by_reference);
    w.U64(p.bytes);
    PutStatus(&w, p.failure);
  }
  w.U64(writes.size());
  for (const WriteFailure& f : writes) {
    w.U64(f.file);
    w.U64(static_cast<uint64_t>(f.kind));
    PutStatus(&w, f.failure);
  }
  return w.Take();
}

bool DecodePieceReports(std::string_view bytes, std::vector<PieceReport>* pieces,
                        std::vector<WriteFailure>* writes) {
  WireReader r(bytes);
  pieces->clear();
  writes->clear();
  const uint64_t piece_count = r.U64();
  for (uint64_t i = 0; i < piece_count && r.ok(); ++i) {
    PieceReport p;
    p.file = static_cast<size_t>(r.U64());
    p.entities = r.U64();
    p.kept = r.U64();
    p.removed = r.U64();
    p.by_reference = r.U64();
    p.bytes = r.U64();
    p.failure = GetStatus(&r);
    pieces->push_back(std::move(p));
  }
  const uint64_t write_count = r.U64();
  for (uint64_t i = 0; i < write_count && r.ok(); ++i) {
    WriteFailure f;
    f.file = static_cast<size_t>(r.U64());
    const uint64_t kind = r.U64();
    // An output kind past the known ones rejects the whole message at once, leaving the entries
    // decoded so far in place.
    if (kind >= kOutputKindCount) return false;
    f.kind = static_cast<OutputKind>(kind);
    f.failure = GetStatus(&r);
    writes->push_back(std::move(f));
  }
  return r.ok() && r.done();
}

// ---- First failure ----------------------------------------------------------------

std::string EncodeFirstFailure(std::optional<size_t> file) {
  Wire w;
  // A 0 or 1 flag, followed by the index only when one is present: file 7 is written as 1 and 7,
  // and no file as a single 0.
  w.U64(file.has_value());
  if (file.has_value()) w.U64(*file);
  return w.Take();
}

bool DecodeFirstFailure(std::string_view bytes, std::optional<size_t>* file) {
  WireReader r(bytes);
  file->reset();
  // Any nonzero flag counts as present.
  if (r.U64() != 0) *file = static_cast<size_t>(r.U64());
  return r.ok() && r.done();
}

// ---- Count records ----------------------------------------------------------------

void AppendCountRecord(const CountRecord& record, std::string* out) {
  // Appended rather than assigned, so many records can follow one another in a single buffer for
  // GetCountRecord to read in turn.
  Wire w;
  w.U64(record.pass);
  w.U64(record.source);
  w.U64(record.ordinal);
  w.U64(record.count);
  w.Str(record.text);
  out->append(w.Take());
}

bool GetCountRecord(const char** p, const char* end, CountRecord* record) {
  // Works on a copy, so *p moves only past a whole record; on a false return *p is unchanged,
  // though some numeric fields of *record may already be overwritten.
  const char* q = *p;
  uint64_t length = 0;
  if (!GetVarint(&q, end, &record->pass) || !GetVarint(&q, end, &record->source) ||
      !GetVarint(&q, end, &record->ordinal) || !GetVarint(&q, end, &record->count) ||
      !GetVarint(&q, end, &length) || static_cast<uint64_t>(end - q) < length) {
    return false;
  }
  // The text is a view into the caller's bytes and stays valid only while those bytes do.
  record->text = std::string_view(q, static_cast<size_t>(length));
  *p = q + length;
  return true;
}

}  // namespace quillmere
