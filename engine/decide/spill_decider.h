// SPDX-License-Identifier: GPL-3.0-or-later
// The duplicate decision for inputs whose distinct keys do not fit in memory:
// first occurrences are found on disk, exactly and in input order, within a
// memory budget.
//
// Add scatters units over spill files by their hash, so that equal keys meet
// in one file. Resolve takes the files one by one and reads each through a
// fixed-size table of keys: a unit whose key is not in the table yet is a
// first occurrence. When the table fills before a file ends, the rest of the
// file is not thrown away: units whose keys the table holds are duplicates,
// and only the others go on to smaller files, split on another hash, which
// are resolved the same way. Every pass therefore decides at least one key
// for good, so the work ends even when many keys share a hash; a file is
// deleted as soon as it is resolved. Keys are compared byte for byte; the
// hash only chooses files and table slots.
//
// Memory: while adding, write buffers of about a quarter of the budget (up
// to 256 files open at once, and up to 64 more while a file is split).
// While resolving, a bitmap of one bit per position from the first recorded
// position to the last, then a read buffer, the buffers of a split and the
// table share the budget; measured, the whole stays within the budget plus
// about a megabyte. The bitmap stays until the decider is deleted and counts
// against the budget: positions should be dense (an entity's index in the
// run, say), and a budget below the bitmap plus about a megabyte is exceeded
// by what the work needs at the least. A single key longer than the read
// buffer or the table's room is also held whole, up to twice, beyond it.
//
// Not safe for concurrent use: Add and Resolve must come from one thread
// (the files they open belong to it). After a successful Resolve, Kept and
// the counters may be read from any number of threads at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/files/env.h"
#include "engine/status.h"

namespace quillmere {

class SpillDecider {
 public:
  // The hash that chooses a unit's file when a file is split at `level`
  // (1, 2, ...); level 0 is the hash given to Add, and kTableLevel the hash
  // that places keys in the table that decides a file. The default hashes
  // the key afresh with the level as seed, so that keys whose hashes
  // collide at one level part at the next. Tests pass a poor one to force
  // collisions at every level that decides.
  using SplitHash = uint64_t (*)(std::string_view key, int level);
  static constexpr int kTableLevel = -1;

  // Spill files go into `temp_folder`, which the caller creates and which
  // must outlive the decider; they are created exclusively under names of
  // the program's own (private_files.h), never over an existing file, and
  // only their owner may read them. `env`
  // must outlive the decider. Nothing is allocated or created until the
  // first Add.
  SpillDecider(Env* env, std::string temp_folder, size_t memory_budget,
               SplitHash split_hash = nullptr);
  // Closes and removes every spill file that is left, whatever happened.
  ~SpillDecider();
  SpillDecider(const SpillDecider&) = delete;
  SpillDecider& operator=(const SpillDecider&) = delete;

  // The memory of the write buffers while units are added, when it should
  // be less than the quarter of the budget they take otherwise: for units
  // added beside other work that needs the memory. Call before Add.
  void SetAddShare(size_t bytes) { add_share_ = bytes; }

  // Records one unit. Positions must rise strictly from call to call and
  // may leave gaps; `hash` must be SeenSet::Hash(key) (or what a test's
  // SplitHash gives at level 0). The key is copied. A unit may be `marked`,
  // which means one thing when deciding and another when counting. When
  // deciding: the key was decided in memory in the interrupted file (the
  // file that was being read when the seen entities outgrew the budget),
  // and the unit is a duplicate unless that file is excluded
  // (ExcludeMarked). When counting: the unit is a reference's (Count). A
  // position that
  // does not rise gives kInvalidArgument and records nothing. A failure to
  // create or write a spill file (disk full, say) is returned, every spill
  // file is removed at once, and every later call returns that same
  // failure; its path is then the spill folder.
  [[nodiscard]] Status Add(uint64_t position, std::string_view key, uint64_t hash,
                           bool marked = false);

  // The units at positions first to last (both included) count for
  // nothing: they are never kept and never make a later unit a duplicate.
  // For the units of a file that got no result. Takes effect at the next
  // Resolve.
  void Exclude(uint64_t first, uint64_t last);
  // The interrupted file got no result: units recorded as `marked` are
  // decided like any other at the next Resolve.
  void ExcludeMarked();

  // Decides every recorded unit: kept when no recorded unit at an earlier
  // position has an equal key (excluded units aside). Calls `progress`
  // (may be empty) with a percentage, rising, now and then and with 100 at
  // the end. When `stop` (may be null) turns true, returns
  // Status::Stopped() soon after. Any failure, a stop included, removes
  // every spill file and leaves the decider unusable; memory that cannot
  // be had is a kIoError "Not enough memory". May be called again after an
  // Exclude: the recorded units are decided anew (no Add after the first).
  [[nodiscard]] Status Resolve(const std::atomic<bool>* stop,
                               const std::function<void(int)>& progress);

  // Counting, instead of deciding: every key, derived by `key_of` from the
  // recorded text (the text itself when key_of is null), is told once, in
  // the order of its first recorded unit, with the number of its units
  // that were not added as `marked` (units of reference files), unless its
  // first unit was marked; `emit` hears the position of that first
  // unit. Excluded positions count for nothing. Counts
  // stop at 2^32 - 1; `emit` hears whether a count stopped there. A
  // failure of `emit` ends the count and is returned. May be called once,
  // instead of Resolve; any failure, a stop included, removes every spill
  // file.
  using KeyOf = std::function<std::string_view(std::string_view text, std::string* scratch)>;
  using CountSink =
      std::function<Status(uint64_t first, uint64_t count, bool saturated, std::string_view text)>;
  [[nodiscard]] Status Count(const std::atomic<bool>* stop, KeyOf key_of, const CountSink& emit);

  // After a successful Resolve: whether the unit at `position` was kept.
  // False for positions never recorded, and before or after a failure.
  bool Kept(uint64_t position) const {
    if (!resolved_ || position < first_position_ || position > last_position_) return false;
    uint64_t i = position - first_position_;
    return (kept_[i >> 6] >> (i & 63)) & 1;
  }

  // The units at positions below `end` are the base (here: the units of
  // reference files). Resolve then also tells which removed units after
  // the base are removed because a unit of the base came first, at one
  // more bit a position. Call before Resolve.
  void SetBaseEnd(uint64_t end) { base_end_ = end; }
  // After a successful Resolve: the unit at `position` was removed, and
  // the first unit of its key is in the base.
  bool InBase(uint64_t position) const {
    if (!resolved_ || base_hits_ == nullptr || position < first_position_ ||
        position > last_position_) {
      return false;
    }
    uint64_t i = position - first_position_;
    return (base_hits_[i >> 6] >> (i & 63)) & 1;
  }

  // Units recorded by Add.
  uint64_t recorded() const { return recorded_; }
  // Bytes written to spill files so far, the splits of Resolve included.
  uint64_t spilled_bytes() const { return spilled_bytes_; }

 private:
  struct Spill;
  struct Pending;
  struct Workspace;
  class SpillWriter;

  Status CreateSpillFile(int level, std::string* path, std::unique_ptr<WritableFile>* file);
  void RemoveSpillFile(const std::string& path);
  Status ResolveAll(const std::atomic<bool>* stop, const std::function<void(int)>& progress);
  Status CountAll(const std::atomic<bool>* stop, KeyOf key_of, const CountSink& emit);
  // Counts the units of one spill file, or those of the keys it can and
  // moves the rest on to new files in `pending`; writes the counts, in the
  // order of the keys' first units, to a run file in `runs`.
  Status CountFile(const Pending& file, const Workspace& work, KeyOf key_of,
                   std::vector<Pending>* pending, std::vector<std::string>* runs);
  Status MergeRuns(const std::vector<std::string>& runs, size_t buffer_bytes,
                   const CountSink& emit);
  // Decides the units of one spill file, or those it can and moves the
  // rest on to new files in `pending`; removes the file. `on_read` hears
  // how many of the file's bytes have been read.
  Status ResolveFile(const Pending& file, const Workspace& work, std::vector<Pending>* pending,
                     const std::function<void(uint64_t)>& on_read);
  // Keeps the first failure, drops every spill file, and returns it.
  Status Fail(Status s);
  bool Excluded(uint64_t position) const;

  Env* const env_;
  const std::string folder_;
  const size_t budget_;
  const SplitHash split_hash_;

  Status status_;
  bool resolved_ = false;
  bool resolve_started_ = false;
  uint64_t recorded_ = 0;
  uint64_t spilled_bytes_ = 0;
  uint64_t first_position_ = 0;
  uint64_t last_position_ = 0;
  uint64_t serial_ = 0;

  std::unique_ptr<SpillWriter> top_;
  std::vector<Pending> top_files_;  // written by Add, kept for a second Resolve
  std::vector<std::pair<uint64_t, uint64_t>> excluded_;  // sorted position ranges
  bool marked_excluded_ = false;
  // Every spill file that exists and has not been removed yet.
  std::vector<std::string> live_files_;
  std::unique_ptr<uint64_t[]> kept_;
  uint64_t base_end_ = 0;
  std::unique_ptr<uint64_t[]> base_hits_;
  size_t add_share_ = 0;
};

}  // namespace quillmere
