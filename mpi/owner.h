// SPDX-License-Identifier: GPL-3.0-or-later
// An owner: the rank that decides the first occurrences of the keys whose
// hashes it owns (OwnerOf). Every rank is one. In each deciding pass it is
// sent the keys of its hashes from every rank, in rounds (messages.h), and
// decides them in input order: the references' keys first (the base),
// then the inputs' units, rank by rank, since the ranks read the input in
// order. Past the memory budget it decides on disk, by the rule the run on
// one machine follows (engine/decide/memory_budget.h). Called from the
// rank's main thread; in memory, a round's units are decided on the rank's
// threads at once, by the partitions of the seen set (BatchDecider).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tbb/task_arena.h>

#include "engine/decide/batch_decider.h"
#include "engine/decide/seen_set.h"
#include "engine/decide/set_sizing.h"
#include "engine/decide/spill_decider.h"
#include "engine/files/env.h"
#include "engine/status.h"
#include "mpi/job_files.h"
#include "mpi/messages.h"
#include "mpi/owned_counts.h"
#include "mpi/spool.h"

namespace quillmere {

// The rank that owns a key's hash, among `ranks`.
inline size_t OwnerOf(uint64_t hash, int ranks) {
  // Mixed again, so that the owner does not follow the bits the seen set
  // uses for its partitions and tags.
  __extension__ typedef unsigned __int128 Wide;
  uint64_t h = hash * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  return static_cast<size_t>((static_cast<Wide>(h) * static_cast<unsigned>(ranks)) >> 64);
}

class Owner {
 public:
  // `budget`: --memory (0: none). `share`: the bytes of input whose keys
  // this owner may expect, which sizes the seen set's partitions as on one
  // machine. `counts` (null without --counts) hears the units marked for
  // counting in deciding pass `pass`. `arena` (not owned) gives `threads`.
  Owner(Env* env, std::string temp_folder, JobFiles* job, uint64_t budget, int sources,
        uint64_t share, OwnedCounts* counts, uint64_t pass, tbb::task_arena* arena, int threads);

  // The keys of the next phase come: references (their keys are the base)
  // or inputs (each unit gets a decision).
  void StartPhase(bool references);
  // A round's units from `source`; `last`: its final ones in this phase.
  // Sources are decided in rank order, which is input order: the units of
  // a source whose turn has not come are kept until it comes.
  Status Receive(size_t source, std::string_view units, bool last);
  // After the phase: the base is set once the references are in; after
  // the inputs, what waits on disk is decided.
  Status EndPhase();

  // The decisions for `source`'s units, in the order it sent them.
  std::string Answers(size_t source) const { return sources_[source].decisions.Encode(); }

 private:
  struct Source {
    // Units waiting for the sources before it: in memory without a
    // budget, else in a spool, each round after its length.
    std::vector<std::string> chunks;
    std::unique_ptr<Spool> waiting;
    bool complete = false;
    bool started = false;
    uint64_t first_position = 0;
    uint64_t ordinal = 0;  // of the last unit, among the source's in the phase
    PackedDecisions decisions;
  };
  struct Parsed {
    KeyUnit unit;
    uint64_t hash = 0, ordinal = 0;
  };

  Status Wait(Source* s, std::string_view units);
  // The source's turn has come: what it sent before is decided.
  Status CatchUp(Source* next);
  static Status ReadExactly(Spool* spool, uint64_t at, size_t size, std::string* out);
  Status Decide(std::string_view units, Source* src);
  // The next units of the round (kShareUnits at most) parsed into parsed_
  // and hashed on the rank's threads; *round_read once the round is read.
  Status Parse(KeyUnitReader* reader, Source* src, bool* round_read);
  // Every parsed unit in memory at once; false when the set could not
  // take them all (it is then as it was before).
  bool DecideInMemory(std::string_view units, Source* src);
  // One unit at a time, in memory and on disk, from parsed_[from].
  Status DecideEach(size_t from, Source* src);
  Status DecideOne(const Parsed& u, Source* src);
  void Account(const Parsed& u, Decision decision, Source* src);
  Status StartSpilling();
  // A unit once the seen keys have outgrown the budget: decided now when
  // its key is in memory, else on disk later.
  Decision AddToDisk(std::string_view key, uint64_t hash, uint64_t position);
  Status DecideOnDisk();

  Env* env_;
  std::string temp_folder_;
  JobFiles* job_;
  uint64_t budget_;
  std::vector<Source> sources_;
  size_t next_source_ = 0;
  bool references_ = false;
  uint64_t position_ = 0;
  uint64_t reference_end_ = 0;
  // The keys in memory are all of references: the switch to disk came
  // while they were read.
  bool all_base_ = false;
  std::unique_ptr<SeenSet> set_;
  SeenSet::Mark mark_;
  std::unique_ptr<SpillDecider> spill_;
  Status spill_status_;
  OwnedCounts* counts_;
  uint64_t pass_;
  int threads_;
  tbb::task_arena* arena_;
  BatchDecider decider_;
  SetSizing sizing_;
  std::vector<Parsed> parsed_;
  UnitBatch batch_;
};

}  // namespace quillmere
