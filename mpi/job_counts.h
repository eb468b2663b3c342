// SPDX-License-Identifier: GPL-3.0-or-later
// --counts over a job: each owner counts the keys it owns over the deciding
// passes (owned_counts.h); at the end rank 0 merges every rank's counts, in
// the order of the keys' first units, into the counts file, written as the
// run on one machine writes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/status.h"
#include "mpi/job.h"
#include "mpi/messages.h"
#include "mpi/owned_counts.h"
#include "mpi/pieces.h"
#include "mpi/spool.h"

namespace quillmere {

class JobCounts {
 public:
  explicit JobCounts(Job* job);

  // What the owner of this rank counts into.
  OwnedCounts* owned() { return owned_.get(); }

  // Collective. Of deciding pass `pass`, whose counted inputs began at
  // `counted_from`, only the units of the inputs before `failed` count:
  // the others are counted again in the next pass.
  void KeepBefore(size_t failed, uint64_t pass, size_t counted_from,
                  const std::vector<Piece>& pieces);

  // Collective. Rank 0 writes the counts file from every rank's counts.
  // Rank 0: how that went, and whether a count stopped at its largest.
  void Write();
  const Status& status() const { return status_; }
  bool saturated() const { return saturated_; }

 private:
  // Rank 0 reads one rank's records, in the order that rank sent them: its
  // own from its spool, the others' as chunks.
  struct Stream {
    std::string data;
    size_t begin = 0;
    uint64_t read = 0;  // of rank 0's own spool
    bool end = false;
    CountRecord record;
  };

  // Collective. This rank's counts, in its spool; false on every rank when
  // any rank failed (rank 0 keeps the first failure).
  bool Emit(Spool* mine);
  // Point to point: a rank's counts to rank 0, as chunks and their end.
  void Send(Spool* mine);
  // Rank 0: the ranks' records merged by the place of their first units.
  Status Merge(Spool* mine);
  // The next record of rank r's stream; false at its end.
  bool Next(size_t r, Spool* mine, std::vector<Stream>* streams, Status* merge);

  Job* job_;
  std::unique_ptr<OwnedCounts> owned_;
  Status status_;
  bool saturated_ = false;
};

}  // namespace quillmere
