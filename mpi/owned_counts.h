// SPDX-License-Identifier: GPL-3.0-or-later
// The counts (--counts) of the keys a rank owns, kept over the job's
// deciding passes. Every unit of the references (first pass) and of the
// inputs not yet put in place goes to disk with the place it came from: the
// pass, the rank that read it and its ordinal among that rank's input units
// of the pass. A pass decided again has its units excluded here, and the
// next pass adds them anew, after the ones that stay. The counts come out
// in the order of the keys' first units with the place of that unit, which
// orders them among every rank's counts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/decide/spill_decider.h"
#include "engine/files/env.h"
#include "engine/status.h"
#include "engine/text/key_rule.h"

namespace quillmere {

class OwnedCounts {
 public:
  // `budget`: the memory of the count on disk at the end; spill files go
  // to `temp_folder`.
  // `key`: the run's key rule, which the counted texts' keys come from.
  OwnedCounts(Env* env, std::string temp_folder, uint64_t budget, KeyRule key);

  // A unit from `source` with its `text` (counted by its key; `hash` is
  // the seen set's hash of that key). `held`: a reference's
  // unit, which is not counted and keeps its key out of the counts. Input
  // units of one pass come in rank order, each rank's in its order.
  void Add(uint64_t pass, uint64_t source, uint64_t ordinal, std::string_view text, uint64_t hash,
           bool held);
  // The input units of `pass` count for nothing.
  void DropPass(uint64_t pass);
  // Of `pass`'s input units, only the first keep[s] that came from each
  // rank s count.
  void KeepOnly(uint64_t pass, const std::vector<uint64_t>& keep);

  struct Entry {
    uint64_t pass, source, ordinal;  // where the key's first unit came from
    uint64_t count;
    std::string_view text;
  };
  // Every key once, in the order of its first unit here; may be called
  // once. The first failure of Add, if there was one.
  Status Emit(const std::function<Status(const Entry&)>& emit);

 private:
  struct Segment {
    uint64_t first;  // the position of the first unit from source in pass
    uint64_t pass, source;
  };
  void Exclude(uint64_t first, uint64_t end);

  Env* env_;
  std::string temp_folder_;
  uint64_t budget_;
  KeyRule key_;
  std::unique_ptr<SpillDecider> counter_;
  uint64_t next_ = 0;
  std::vector<Segment> segments_;
  std::string record_;
  Status failure_;
};

}  // namespace quillmere
