// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces of the input a rank reads: the processed files' bytes, in
// list order, are shared out equally between the ranks, each share cut at
// entity boundaries (engine/text/entity_bounds.h) so that every entity is
// read by exactly one rank; a file that cannot be cut anywhere is read
// whole by the rank where it starts. A piece is read through the Env, a
// block at a time, and cut into units as the run on one machine cuts
// them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/env.h"
#include "engine/run/input_probe.h"
#include "engine/status.h"
#include "engine/text/block_source.h"
#include "engine/text/unit_batch.h"
#include "mpi/plan.h"

namespace quillmere {

// The size of the blocks pieces are read in.
inline constexpr size_t kBlockBytes = size_t{1} << 20;

struct Piece {
  size_t file = 0;
  uint64_t begin = 0, end = 0;
  bool last = false;  // ends the file
  // Where the piece begins or ends could not be read: the file's read
  // failure, told in the deciding pass.
  Status bounds_failure;
  // Units this piece sent to each owner, in the deciding pass.
  std::vector<uint64_t> per_owner;
};

// This rank's pieces (`rank` of `ranks`), in input order, of the files
// for which decided[i] holds; sets each such file's `start`. `boundary`:
// the text that ends an entity (BoundaryText).
std::vector<Piece> AssignPieces(Env* env, std::vector<FilePlan>* files,
                                const std::vector<bool>& decided, int rank, int ranks,
                                const std::string& boundary);

// A piece read block by block and cut, a block at a time.
class PieceReader {
 public:
  // `entity_limit`: the memory one entity may take (the run's budget; 0:
  // no limit), as on one machine.
  // The piece is read as `cut` cuts; the piece at the file's start takes
  // off the file's header (header()).
  PieceReader(Env* env, const FilePlan& f, const Piece& p, const CutOptions& cut,
              uint64_t entity_limit);
  // The next block's units, cut; false at the end of the piece or on a
  // failure (see status()).
  bool Next(const CutOptions& cut, UnitBatch* batch);
  // Next in two steps, for a pipeline: the next block's text alone (false
  // as Next), then its units cut. Read is for one thread at a time; Cut of
  // different batches may run at once, on any thread.
  bool Read(UnitBatch* batch);
  void Cut(const CutOptions& cut, UnitBatch* batch) const;
  // The first failure to open or read, named by the file as listed.
  Status status() const { return source_ == nullptr ? status_ : BlockFailure(*source_, listed_); }
  // The file's header record, once Next was called, when this piece holds
  // it; else null.
  const std::string* header() const {
    return source_ != nullptr && source_->has_header() ? &source_->header() : nullptr;
  }

 private:
  bool last_;
  std::string listed_;
  Status status_;
  std::unique_ptr<SequentialFile> file_;
  std::unique_ptr<BlockSource> source_;
};

}  // namespace quillmere
