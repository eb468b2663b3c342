// SPDX-License-Identifier: GPL-3.0-or-later
// How a listed file's finished outputs go in place, written once for every
// front end (the run on one machine and quillmere-mpi): where an output
// goes whose name cannot be replaced, what the user is told, and which
// older outputs are stale. The order is the kinds' (kOutputKindRows: the
// removed duplicates first, so that should the result then fail to replace
// the input, the input still holds everything); a front end puts each
// output in place in that order and stops at the first that fails.
//
// An output that cannot replace what holds its name (the rename was
// refused, the output is whole) goes to the first numbered name after it
// that is taken by nothing protected, when its kind says so
// (numbered_when_stuck) and it does not rewrite its input in place; else
// it fails. An output that has nothing this time (nothing kept, nothing
// removed, or the file skipped) leaves no older file at its name, but an
// input rewritten in place is the input and stays.
//
// Not safe for concurrent use: one thread commits the outputs, as one
// thread names them (ResultNames).
#pragma once

#include <string>
#include <vector>

#include "engine/files/env.h"
#include "engine/run/output_kinds.h"
#include "engine/run/result_names.h"
#include "engine/run/run_observer.h"
#include "engine/status.h"

namespace quillmere {

// One finished and durable output of a file, as its front end holds it.
class FinishedOutput {
 public:
  virtual ~FinishedOutput() = default;
  // Something was written to it this time.
  virtual bool made() const = 0;
  // Gives it its final permissions and puts it at `path`: at its own name,
  // in place of the file a link there names, or into a device or a FIFO
  // there; at a numbered name, in place of that name itself.
  virtual Status PutAt(const std::string& path) = 0;
  // After PutAt failed: the output is still whole (only the name could not
  // be replaced), so that another name may be tried.
  virtual bool whole() const = 0;
  // It went into a device or a FIFO, which keeps no other names.
  virtual bool written_through() const = 0;
  // Once put: the backup name the file it replaced went to ("" when none
  // was made).
  virtual std::string backup() const = 0;
  // Nothing of it goes in place: what was written is removed.
  virtual void Drop() = 0;
};

struct PlacedOutput {
  Status failure;  // named by the output's name
  // Of a failure: the output was whole, its name could not be replaced.
  bool stuck = false;
  std::string path;                // where it went; "" when it had nothing
  std::vector<RunNotice> notices;  // to tell, in this order
};

// Puts `listed`'s output of kind `row` in place at paths.path[row.kind]
// (null `output`: the run makes none of this kind); once put, its name
// and that of the backup it made are protected from the run's later
// outputs.
PlacedOutput PlaceOutput(Env* env, ResultNames* names, const OutputKindRow& row,
                         const ResultPaths& paths, const std::string& listed,
                         FinishedOutput* output);

// Removes an older output at `path` that no output of this run replaces:
// a regular file only, silently.
void ClearStaleOutput(Env* env, const std::string& path);
// The older outputs at the names of a file that got none (it was
// skipped), but the input itself.
void ClearStaleOutputs(Env* env, const ResultPaths& paths);

}  // namespace quillmere
