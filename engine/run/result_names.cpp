// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/result_names.h"

#include "engine/files/path_helpers.h"
#include "engine/run/output_file.h"

namespace quillmere {

std::string FirstResultName(const RunOptions& options, const std::string& listed) {
  // A one-character C string, so the separator can be joined with std::string by operator+.
  const char sep[] = {kPathSeparator, 0};
  switch (options.output_mode) {
    case OutputMode::kStream:
      return std::string();
    case OutputMode::kFolder:
      return NormalizePath(options.output_folder + sep + GetFileName(listed));
    case OutputMode::kOverwrite:
      break;
  }
  // A bare file name lies in the working folder, not in the root.
  const std::string folder = GetFolderPath(listed);
  // Overwrite mode keeps the input's own folder; a listed "notes.txt" has an empty folder and
  // comes back unchanged rather than as "/notes.txt".
  return folder.empty() ? listed : NormalizePath(folder + sep + GetFileName(listed));
}

bool Makes(const RunOptions& options, const OutputKindRow& row) {
  // Kinds not marked only_when_saving_removed are always made; the others only when save_removed
  // is set.
  return !row.only_when_saving_removed || options.save_removed;
}

bool IsFirstResultName(Env* env, const RunOptions& options, const std::string& listed,
                       const std::string& path) {
  const std::string result = FirstResultName(options, listed);
  if (result.empty()) return false;
  for (const OutputKindRow& row : kOutputKindRows) {
    // Compared by SameFile rather than by spelling, so another path to the same file also matches.
    if (Makes(options, row) && env->SameFile(row.name_for(result), path)) return true;
  }
  return false;
}

std::string_view FirstLineEnd(std::string_view text) {
  const size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return {};
  // Only the first LF decides: "a\r\nb\n" gives "\r\n"; an LF at position 0 has no byte before it
  // and gives "\n".
  return lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

std::string ResultLineEnd(const RunOptions& options, std::string_view found) {
  if (!options.eol.empty()) return options.eol;
  if (options.output_mode == OutputMode::kStream || found.empty()) return "\n";
  return std::string(found);
}

bool ListedAsOtherName(Env* env, const RunOptions& options, const std::string& first,
                       const std::string& later) {
  if (options.output_mode == OutputMode::kStream) return false;
  if (!env->SameFile(FirstResultName(options, first), first)) return false;
  std::string a;
  std::string b;
  // True only when `first` would be rewritten in place and both paths resolve, to different
  // results; a failed resolve gives false.
  return env->ResolvePath(first, &a).ok() && env->ResolvePath(later, &b).ok() && a != b;
}

std::string ResultNames::Absolute(const std::string& path) {
  // The working folder is taken once: asking the system for it at every
  // path costs more than the rest of the path's handling.
  if (cwd_.empty()) cwd_ = env_->AbsolutePath(".");
  // Relative paths are joined to the cached folder, so a later change of working folder does not
  // move them.
  if (!path.empty() && path.front() == kPathSeparator) return env_->AbsolutePath(path);
  return env_->AbsolutePath(cwd_ + kPathSeparator + path);
}

void ResultNames::Protect(const std::string& path) {
  protected_.insert(env_->FileIdentity(path));
  // Both forms are kept: the identity catches hard links and other spellings, the "path:" form
  // catches a name even where FileIdentity gives nothing usable for it.
  protected_.insert("path:" + Absolute(path));
}

bool ResultNames::IsProtected(const std::string& path) {
  const std::string absolute = "path:" + Absolute(path);
  // Claimed names count as taken too, but only by their "path:" form.
  return protected_.count(env_->FileIdentity(path)) > 0 || protected_.count(absolute) > 0 ||
         claimed_.count(absolute) > 0;
}

std::string ResultNames::ChooseFree(const std::string& wanted) {
  std::string candidate = wanted;
  // Each step numbers the previous candidate, and the loop ends only at a name that is neither
  // protected nor claimed.
  for (int k = 1; IsProtected(candidate); ++k) candidate = NumberedPath(candidate, k);
  return candidate;
}

void ResultNames::Claim(const std::string& path) { claimed_.insert("path:" + Absolute(path)); }

void ResultNames::Unclaim(const std::string& path) { claimed_.erase("path:" + Absolute(path)); }

ResultPaths ResultNames::ChooseFor(const RunOptions& options, const std::string& listed) {
  ResultPaths p;
  if (options.output_mode == OutputMode::kStream) return p;
  std::string result = FirstResultName(options, listed);
  p.overwriting = env_->SameFile(result, listed);
  if (p.overwriting) {
    // Written over the file itself, as listed: the result replaces it by
    // rename only once complete.
    result = listed;
    FileInfo info;
    // With three links the input has two other names, which a rename in place does not reach.
    if (env_->GetFileInfo(listed, &info).ok() && info.links > 1) p.other_names = info.links - 1;
  }
  p.wanted[OutputKind::kKept] = result;
  // The listed input is itself protected, so ChooseFree would push an in-place result to a
  // numbered name.
  p.path[OutputKind::kKept] = p.overwriting ? result : ChooseFree(result);
  for (const OutputKindRow& row : kOutputKindRows) {
    if (row.kind != OutputKind::kKept) {
      // Side outputs are named after the final result name, so a renumbered result carries
      // renumbered side names.
      p.wanted[row.kind] = row.name_for(p.path[OutputKind::kKept]);
      p.path[row.kind] = ChooseFree(p.wanted[row.kind]);
    }
    // The names are this file's until its outputs are in place or
    // dropped: a later file must not choose them while it is pending.
    Claim(p.path[row.kind]);
  }
  return p;
}

void ResultNames::Unclaim(const ResultPaths& paths) {
  for (const OutputKindRow& row : kOutputKindRows) {
    // Stream mode leaves every path empty, and nothing is unclaimed for it.
    if (!paths.path[row.kind].empty()) Unclaim(paths.path[row.kind]);
  }
}

}  // namespace quillmere
