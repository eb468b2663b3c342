// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/result_commit.h"

#include "engine/files/path_helpers.h"
#include "engine/run/output_file.h"

namespace quillmere {
namespace {

// Puts the result at `wanted`, or past a name it cannot replace at a
// numbered one, as long as each is taken by something that cannot be
// replaced either. *placed is where it went.
Status PutAtFreeName(Env* env, ResultNames* names, const std::string& wanted, bool renumber,
                     FinishedResult* result, std::string* placed) {
  *placed = wanted;
  Status s = result->PutAt(wanted);
  if (s.ok() || !renumber || !result->whole()) return s;
  std::string candidate = wanted;
  for (int k = 1; !s.ok() && FileExists(env, candidate); ++k) {
    candidate = NumberedPath(candidate, k);
    if (names->IsProtected(candidate)) continue;
    s = result->PutAt(candidate);
    *placed = candidate;
  }
  return s;
}

}  // namespace

CommittedResults CommitResults(Env* env, ResultNames* names, const ResultPaths& paths,
                               const std::string& listed, FinishedResult* removed,
                               FinishedResult* kept) {
  CommittedResults c;
  auto failed = [&](FinishedResult* which, const Status& s) {
    c.failed = which;
    c.failure = s;
    return c;
  };
  if (removed != nullptr && removed->made()) {
    Status s = removed->PutAt(paths.removed);
    if (!s.ok()) return failed(removed, s);
    c.removed = paths.removed;
    names->RememberWritten(c.removed);
    if (c.removed != paths.wanted_removed) {
      c.notices.push_back(RunNotice::OtherName(paths.wanted_removed, c.removed, true, listed));
    }
  } else {
    if (removed != nullptr) removed->Drop();
    ClearStaleResult(env, paths.removed);
  }
  if (!paths.overwriting && !kept->made()) {
    kept->Drop();
    ClearStaleResult(env, paths.output);
    return c;
  }
  std::string placed;
  Status s = PutAtFreeName(env, names, paths.output, !paths.overwriting, kept, &placed);
  if (!s.ok()) return failed(kept, s);
  c.output = placed;
  names->RememberWritten(c.output);
  if (!paths.overwriting) {
    if (c.output != paths.wanted_output) {
      c.notices.push_back(RunNotice::OtherName(paths.wanted_output, c.output, false, listed));
    }
  } else if (paths.other_names > 0 && !kept->written_through()) {
    RunNotice notice;
    notice.kind = RunNotice::Kind::kOtherNamesKept;
    notice.wanted = listed;
    notice.other_names = paths.other_names;
    c.notices.push_back(notice);
  }
  return c;
}

void ClearStaleResult(Env* env, const std::string& path) {
  if (!path.empty() && env->GetFileKind(path) == FileKind::kRegular) DeleteFileForce(env, path);
}

void ClearStaleResults(Env* env, const ResultPaths& paths) {
  if (!paths.overwriting) ClearStaleResult(env, paths.output);
  ClearStaleResult(env, paths.removed);
}

}  // namespace quillmere
