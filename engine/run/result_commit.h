// SPDX-License-Identifier: GPL-3.0-or-later
// How a listed file's finished results go in place, written once for every
// front end (the run on one machine and quillmere-mpi): in which order,
// where a result goes whose name cannot be replaced, what the user is
// told, and which older results are stale.
//
// The removed duplicates go first: should the result then fail to replace
// the input, the input still holds everything. A result that cannot replace
// what holds its name (the rename was refused, the result is whole) goes to
// the first numbered name after it that is taken by nothing protected,
// unless it rewrites its input in place; the removed duplicates fail
// instead. A result not made this time (nothing kept, nothing removed, or
// the file skipped) leaves no older result at its name, but an input
// rewritten in place is the input and stays.
//
// Not safe for concurrent use: one thread commits the results, as one
// thread names them (ResultNames).
#pragma once

#include <string>
#include <vector>

#include "engine/files/env.h"
#include "engine/run/result_names.h"
#include "engine/run/run_observer.h"
#include "engine/status.h"

namespace quillmere {

// One finished and durable result of a file, as its front end holds it.
class FinishedResult {
 public:
  virtual ~FinishedResult() = default;
  // Something was written to it this time.
  virtual bool made() const = 0;
  // Gives it its final permissions and puts it at `path`: at its own name,
  // in place of the file a link there names, or into a device or a FIFO
  // there; at a numbered name, in place of that name itself.
  virtual Status PutAt(const std::string& path) = 0;
  // After PutAt failed: the result is still whole (only the name could not
  // be replaced), so that another name may be tried.
  virtual bool whole() const = 0;
  // It went into a device or a FIFO, which keeps no other names.
  virtual bool written_through() const = 0;
  // Nothing of it goes in place: what was written is removed.
  virtual void Drop() = 0;
};

struct CommittedResults {
  // The result that failed (`removed` or `kept` as given), and why; null
  // when both went in place. A result put in place before stays there.
  FinishedResult* failed = nullptr;
  Status failure;  // named by the result's name
  // Where the results went; "" for one not made.
  std::string output;
  std::string removed;
  std::vector<RunNotice> notices;  // to tell, in this order
};

// Puts the results of `listed` in place, named by `paths`: `removed` (null
// without one) first, then `kept`; once put, a name is protected from the
// run's later results.
CommittedResults CommitResults(Env* env, ResultNames* names, const ResultPaths& paths,
                               const std::string& listed, FinishedResult* removed,
                               FinishedResult* kept);

// Removes an older result at `path` that no result of this run replaces:
// a regular file only, silently.
void ClearStaleResult(Env* env, const std::string& path);
// The older results at the names of a file that got none (it was
// skipped): its removed duplicates, and its result unless that is the
// input itself.
void ClearStaleResults(Env* env, const ResultPaths& paths);

}  // namespace quillmere
