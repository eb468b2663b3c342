// SPDX-License-Identifier: GPL-3.0-or-later
// The deciding pass: every rank reads its pieces and sends each unit's key
// to the key's owner, in rounds; the owners decide first occurrences in
// input order (owner.h), and each rank gets back the decisions on the units
// it read. Files that could not be read are found out here and told to
// every rank, why to rank 0.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/status.h"
#include "mpi/job.h"
#include "mpi/messages.h"
#include "mpi/owned_counts.h"
#include "mpi/owner.h"
#include "mpi/pieces.h"

namespace quillmere {

// What the results of a piece will hold, before it is written: per owner,
// the lengths of the texts of the units it was sent (varints), and the
// file's header when the piece holds it.
struct PieceLengths {
  std::map<size_t, std::vector<std::string>> per_owner;
  std::map<size_t, uint64_t> header;  // its length, by piece
};

class DecidingPass {
 public:
  // `pieces`: this rank's, whose per_owner counts the pass fills. With
  // --counts, `counts` hears the owner's units of deciding pass `pass`;
  // the inputs from `counted_from` on are counted in it (those before are
  // in place, counted in an earlier pass).
  DecidingPass(Job* job, std::vector<Piece>* pieces, OwnedCounts* counts, uint64_t pass,
               size_t counted_from);

  // Collective: every rank runs the pass. The references' phase, the
  // inputs' phase, then the decisions go back. A failure of an owner (its
  // disk full, say) is every rank's failure: it ends the job.
  Status Run();

  // Per owner, the decisions on this rank's units (DecisionReader).
  std::vector<std::string>& answers() { return answers_; }
  // By the index of a piece that does not end its file (in a folder or in
  // place): per owner, the lengths of the texts of the units it was sent
  // (varints), so that the piece's size in the results is known before it
  // is written. A piece left out took more than a sixteenth of --memory.
  const PieceLengths& lengths() const { return lengths_; }
  // The files whose reading failed in this pass, on every rank.
  const std::set<size_t>& failed() const { return failed_; }
  // Rank 0: why each of them failed.
  std::map<size_t, Status>& failures() { return failures_; }

 private:
  // Reads this rank's pieces of one phase; keeps its state from round to
  // round.
  struct Reading {
    bool references = false;
    size_t next = 0;  // the next piece to read
    Piece* piece = nullptr;
    std::unique_ptr<PieceReader> reader;
    UnitBatch batch;
    bool done = false;
    // With counts, each unit's ordinal among this rank's in the phase, sent
    // as the step from the last one sent to the same owner.
    uint64_t ordinal = 0;
    std::vector<uint64_t> last_ordinal;
    FileFailures failed;
    // The piece's lengths, when they are kept.
    std::vector<std::string>* lengths = nullptr;
    size_t lengths_index = 0;
    uint64_t length_bytes = 0;
  };

  // Collective. One phase: rounds of keys until every rank has read its
  // pieces of the phase.
  Status Phase(bool references, Owner* owner);
  // The next round for each owner, its kind and its units. Runs on a
  // worker while the main thread decides the round before: it touches
  // only *r, *out, the pieces and the Env.
  void FillRound(Reading* r, std::vector<std::string>* out);
  // Fills this round's bytes for each owner (after their round kind) from
  // the pieces, a block at a time, up to the round's size.
  void ReadRound(Reading* r, std::vector<std::string>* out);
  // The next piece of the phase opened; false when there is none left.
  bool OpenNextPiece(Reading* r);
  // Collective. Every rank learns which files could not be read, rank 0
  // why.
  void ShareFailures(const FileFailures& mine);

  Job* job_;
  std::vector<Piece>* pieces_;
  OwnedCounts* counts_;
  uint64_t pass_;
  size_t counted_from_;
  std::vector<std::string> answers_;
  PieceLengths lengths_;
  std::set<size_t> failed_;
  std::map<size_t, Status> failures_;
};

}  // namespace quillmere
