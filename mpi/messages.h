// SPDX-License-Identifier: GPL-3.0-or-later
// Every message the ranks of a job send each other, each encoder beside its
// decoder. A message says what it is with explicit fields or kinds; a
// decoder that meets a short or damaged message says so (false, or
// kDamaged), and the run tells it as DamagedMessage(). In the order the run
// sends them:
//
//   JobStart       rank 0 to all: the plan of the files, or the exit code
//                  of a run that cannot start
//   outcomes       each rank to rank 0: how a step went (an owner's
//                  deciding, emitting the counts)
//   key rounds     each rank to each owner: the keys of its units
//   decisions      each owner to each rank: kept, removed or in the base,
//                  for every unit it was sent
//   file failures  each rank to rank 0: the files it could not read
//   part files     rank 0 to all: the private files the results go into
//   piece reports  each rank to rank 0: what it wrote of each file
//   first failure  rank 0 to all: the first file whose result failed
//   count records  each rank to rank 0: the counts of the keys it owns
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/run/output_kinds.h"
#include "engine/status.h"
#include "engine/varint.h"
#include "mpi/plan.h"
#include "mpi/wire.h"

namespace quillmere {

// The failure a damaged message is told as.
Status DamagedMessage();

void PutStatus(Wire* w, const Status& s);
Status GetStatus(WireReader* r);

// ---- A rank's failure ---------------------------------------------------

// How a step went on one rank, for rank 0 to tell.
std::string EncodeOutcome(const Status& s);
// The first failure among every rank's outcomes (Gather), in rank order;
// ok when none failed. A damaged outcome is a failure of its own.
Status FirstFailure(const std::vector<std::string>& outcomes);

// ---- The start of a job -------------------------------------------------

struct JobStart {
  bool refused = false;  // the checks of the command line failed
  int exit_code = 0;     // of a refused run
  std::vector<FilePlan> files;
};
std::string EncodeJobStart(const JobStart& start);
bool DecodeJobStart(std::string_view bytes, JobStart* start);

// ---- Key rounds -----------------------------------------------------------

// A round's bytes for one owner: a kind, then the units. With counts, a
// unit is its head (the step of its ordinal from the last unit sent to the
// same owner, whether it is counted, whether its text follows its key),
// its key and maybe its text; without, its key alone. Lengths first.
enum class RoundKind : char {
  kMore = 0,         // more rounds follow in this phase
  kLastOfPhase = 1,  // the sender's last round of the phase
};

// Starts an empty round in *out (its kind comes at EndRound).
inline void StartRound(std::string* out) { out->assign(1, static_cast<char>(RoundKind::kMore)); }
inline void EndRound(std::string* out, bool last) {
  (*out)[0] = static_cast<char>(last ? RoundKind::kLastOfPhase : RoundKind::kMore);
}
// False when `bytes` is not a round.
bool ParseRound(std::string_view bytes, bool* last, std::string_view* units);

// Appends one unit; `text` is what is counted, when it differs from the
// key (its case kept). Returns the bytes appended.
inline size_t AppendKeyUnit(std::string* out, bool counting, uint64_t ordinal_step, bool counted,
                            std::string_view key, std::string_view text) {
  char head[3 * kMaxVarintLength];
  char* end = head;
  const bool has_text = counting && text != key;
  if (counting) {
    end = PutVarint(end, (ordinal_step << 2) | (counted ? 2 : 0) | (has_text ? 1 : 0));
  }
  end = PutVarint(end, key.size());
  const size_t before = out->size();
  out->append(head, static_cast<size_t>(end - head));
  out->append(key);
  if (has_text) {
    end = PutVarint(head, text.size());
    out->append(head, static_cast<size_t>(end - head));
    out->append(text);
  }
  return out->size() - before;
}

struct KeyUnit {
  std::string_view key;
  std::string_view text;  // the key itself unless another text was sent
  uint64_t ordinal_step = 0;
  bool counted = false;
};

// Reads the units AppendKeyUnit wrote.
class KeyUnitReader {
 public:
  enum class Read { kUnit, kEnd, kDamaged };
  KeyUnitReader(std::string_view units, bool counting)
      : p_(units.data()), end_(units.data() + units.size()), counting_(counting) {}

  Read Next(KeyUnit* u) {
    if (p_ >= end_) return Read::kEnd;
    uint64_t head = 0;
    if (counting_ && !GetVarint(&p_, end_, &head)) return Read::kDamaged;
    u->ordinal_step = head >> 2;
    u->counted = (head & 2) != 0;
    if (!Text(&u->key)) return Read::kDamaged;
    u->text = u->key;
    if ((head & 1) != 0 && !Text(&u->text)) return Read::kDamaged;
    return Read::kUnit;
  }

 private:
  bool Text(std::string_view* out) {
    uint64_t length = 0;
    if (!GetVarint(&p_, end_, &length) || static_cast<uint64_t>(end_ - p_) < length) return false;
    *out = std::string_view(p_, static_cast<size_t>(length));
    p_ += length;
    return true;
  }

  const char* p_;
  const char* end_;
  bool counting_;
};

// ---- Decisions --------------------------------------------------------------

// What an owner decided of a unit.
enum class Decision : uint8_t {
  kRemoved = 0,
  kKept = 1,
  kInBase = 2,   // removed: a reference holds its key
  kPending = 3,  // the owner's own: to be decided on disk, never sent
};

// Decisions, four to a byte, the first in the low bits.
class PackedDecisions {
 public:
  size_t size() const { return count_; }
  void Push(Decision d) {
    if (count_ % 4 == 0) bytes_.push_back('\0');
    bytes_.back() = static_cast<char>(bytes_.back() | (Bits(d) << Shift(count_)));
    ++count_;
  }
  Decision Get(size_t j) const { return Unpack(bytes_, j); }
  void Set(size_t j, Decision d) {
    const auto byte = static_cast<uint8_t>(bytes_[j / 4]);
    bytes_[j / 4] = static_cast<char>((byte & ~(3 << Shift(j))) | (Bits(d) << Shift(j)));
  }

  // The message: the count, then the packed bytes.
  std::string Encode() const;

  static Decision Unpack(std::string_view bytes, size_t j) {
    return static_cast<Decision>((static_cast<uint8_t>(bytes[j / 4]) >> Shift(j)) & 3);
  }

 private:
  static int Bits(Decision d) { return static_cast<int>(d); }
  static int Shift(size_t j) { return static_cast<int>(2 * (j % 4)); }

  std::string bytes_;
  size_t count_ = 0;
};

// Reads an owner's decisions (PackedDecisions::Encode) in the order of the
// units sent to it.
class DecisionReader {
 public:
  // An empty reader where `message` is damaged: every Next fails.
  explicit DecisionReader(std::string_view message);
  void Skip(uint64_t units) { next_ += units; }
  // False past the decisions sent: a damaged message.
  bool Next(Decision* d) {
    if (next_ >= count_) return false;
    *d = PackedDecisions::Unpack(bytes_, static_cast<size_t>(next_++));
    return true;
  }

 private:
  std::string_view bytes_;
  uint64_t count_ = 0;
  uint64_t next_ = 0;
};

// ---- File failures ----------------------------------------------------------

using FileFailures = std::vector<std::pair<size_t, Status>>;
std::string EncodeFileFailures(const FileFailures& failures);
bool DecodeFileFailures(std::string_view bytes, FileFailures* failures);

// ---- Part files ---------------------------------------------------------------

// The private files of the outputs of files [from, from + size()), by
// kind; "" where there is none.
using PartFiles = std::vector<PerKind<std::string>>;
std::string EncodePartFiles(const PartFiles& parts);
bool DecodePartFiles(std::string_view bytes, PartFiles* parts);

// ---- Piece reports --------------------------------------------------------------

// What a rank rendered of a file.
struct PieceReport {
  size_t file = 0;
  uint64_t entities = 0, kept = 0, removed = 0, by_reference = 0, bytes = 0;
  Status failure;  // reading or rendering it
};
// An output a rank could not write its part of.
struct WriteFailure {
  size_t file = 0;
  OutputKind kind = OutputKind::kKept;
  Status failure;
};
std::string EncodePieceReports(const std::vector<PieceReport>& pieces,
                               const std::vector<WriteFailure>& writes);
bool DecodePieceReports(std::string_view bytes, std::vector<PieceReport>* pieces,
                        std::vector<WriteFailure>* writes);

// ---- First failure ----------------------------------------------------------------

std::string EncodeFirstFailure(std::optional<size_t> file);
bool DecodeFirstFailure(std::string_view bytes, std::optional<size_t>* file);

// ---- Count records ----------------------------------------------------------------

// A key's count and the place of its first unit, which orders it among
// every rank's counts.
struct CountRecord {
  uint64_t pass = 0, source = 0, ordinal = 0, count = 0;
  std::string_view text;
};
void AppendCountRecord(const CountRecord& record, std::string* out);
// Reads a record from *p (advanced past it); false when the bytes up to
// `end` do not hold a whole one.
bool GetCountRecord(const char** p, const char* end, CountRecord* record);

}  // namespace quillmere
