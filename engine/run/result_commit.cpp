// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/result_commit.h"

#include "engine/files/path_helpers.h"
#include "engine/run/output_file.h"

namespace quillmere {

PlacedOutput PlaceOutput(Env* env, ResultNames* names, const OutputKindRow& row,
                         const ResultPaths& paths, const std::string& listed,
                         FinishedOutput* output) {
  PlacedOutput placed;
  const std::string& path = paths.path[row.kind];
  const bool in_place = paths.InPlace(row.kind);
  if (output == nullptr || (!in_place && !output->made())) {
    // Nothing of this kind this time: an older file of its name is stale.
    if (output != nullptr) output->Drop();
    ClearStaleOutput(env, path);
    return placed;
  }
  std::string candidate = path;
  Status s = output->PutAt(candidate);
  if (!s.ok() && output->whole() && !in_place && row.numbered_when_stuck) {
    // The old file could not be replaced: numbered names beside it, as
    // long as each is taken by something that cannot be replaced either.
    for (int k = 1; !s.ok() && FileExists(env, candidate); ++k) {
      candidate = NumberedPath(candidate, k);
      if (names->IsProtected(candidate)) continue;
      s = output->PutAt(candidate);
    }
  }
  if (!s.ok()) {
    placed.failure = s;
    placed.stuck = output->whole();
    return placed;
  }
  placed.path = candidate;
  names->RememberWritten(candidate);
  if (!output->backup().empty()) names->RememberWritten(output->backup());
  if (!in_place && candidate != paths.wanted[row.kind]) {
    placed.notices.push_back(
        RunNotice::OtherName(paths.wanted[row.kind], candidate, row.kind, listed));
  }
  if (in_place && paths.other_names > 0 && !output->written_through()) {
    RunNotice notice;
    notice.kind = RunNotice::Kind::kOtherNamesKept;
    notice.wanted = listed;
    notice.other_names = paths.other_names;
    placed.notices.push_back(notice);
  }
  return placed;
}

void ClearStaleOutput(Env* env, const std::string& path) {
  if (!path.empty() && env->GetFileKind(path) == FileKind::kRegular) DeleteFileForce(env, path);
}

void ClearStaleOutputs(Env* env, const ResultPaths& paths) {
  for (const OutputKindRow& row : kOutputKindRows) {
    if (!paths.InPlace(row.kind)) ClearStaleOutput(env, paths.path[row.kind]);
  }
}

}  // namespace quillmere
