// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/folder_scan.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <utility>

#include "engine/files/path_helpers.h"
#include "engine/text/utf8.h"
#include "filelist/wildcard.h"

namespace quillmere {
namespace {

void SortByName(std::vector<DirEntry>* entries, const NameOrder& order) {
  if (!order) {
    std::sort(entries->begin(), entries->end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return;
  }
  std::sort(entries->begin(), entries->end(), [&order](const DirEntry& a, const DirEntry& b) {
    if (order(a.name, b.name)) return true;
    if (order(b.name, a.name)) return false;
    return a.name < b.name;
  });
}

// Both conditions are ones the user cannot fix from the program and that the
// original tool passes over without a word: a folder that vanished during the
// scan, or one the user may not open.
bool IsSilentListingFailure(const Status& status) {
  return status.code() == Status::Code::kNotFound ||
         status.code() == Status::Code::kPermissionDenied;
}

using FileId = std::pair<uint64_t, uint64_t>;  // device, inode

struct FileIdHash {
  size_t operator()(const FileId& id) const noexcept {
    return std::hash<uint64_t>()(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
  }
};

class TreeExpander {
 public:
  TreeExpander(ScanObserver* observer, Env* env, const NameOrder& order)
      : observer_(observer), env_(env), order_(order) {}

  // Remembers a folder the caller starts from, so that a link leading back
  // to it is not entered again. Its identity comes from its parent's listing,
  // the one place where the file-system layer reports it; a folder without a
  // listable parent (the root) is simply not remembered.
  void NoteStartingFolder(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string name = GetFileName(path);
    if (name.empty()) return;
    std::string parent = GetFolderPath(path);
    if (parent.empty()) parent.push_back('.');
    std::vector<DirEntry> siblings;
    if (!env_->GetChildren(parent, &siblings).ok()) return;
    for (const DirEntry& entry : siblings) {
      if (entry.name == name && entry.kind == FileKind::kFolder) {
        MarkSeen(entry);
        return;
      }
    }
  }

  ScanOutcome Expand(std::vector<std::string>* folders, bool recurse) {
    std::vector<std::string> found;
    std::vector<bool> unlistable(folders->size(), false);
    ScanOutcome outcome = ScanOutcome::kCompleted;
    for (size_t i = 0; i < folders->size(); ++i) {
      const std::string& folder = (*folders)[i];
      if (utf8::CountCharacters(folder) >= kMaxPathLength) continue;
      if (!Yield(folder)) {
        outcome = ScanOutcome::kStopped;
        break;
      }
      std::vector<DirEntry> children;
      Status status = env_->GetChildren(folder, &children);
      if (!status.ok()) {
        if (IsSilentListingFailure(status)) {
          unlistable[i] = true;
        } else {
          Report(std::move(status), kScanStepListSubfolders);
        }
        continue;
      }
      SortByName(&children, order_);
      for (const DirEntry& child : children) {
        if (child.kind != FileKind::kFolder || !IsScannableName(child.name)) continue;
        if (!MarkSeen(child)) continue;
        found.push_back(folder + child.name + '/');
      }
    }
    RemoveMarked(folders, unlistable);
    if (outcome == ScanOutcome::kStopped) return outcome;
    if (recurse && !found.empty() && Expand(&found, true) == ScanOutcome::kStopped) {
      return ScanOutcome::kStopped;
    }
    folders->insert(folders->end(), std::make_move_iterator(found.begin()),
                    std::make_move_iterator(found.end()));
    return ScanOutcome::kCompleted;
  }

 private:
  static bool IsScannableName(const std::string& name) {
    // A leading "." also covers "." and "..", which some file systems list.
    if (name.empty() || name[0] == '.') return false;
    if (utf8::CountCharacters(name) >= kMaxPathLength) return false;
    return !HasOddCharacters(name);
  }

  // False when the folder was already met in this scan. An entry without an
  // identity (a layer that reports none) is taken as new each time; the path
  // length limit still ends any loop it leads into.
  bool MarkSeen(const DirEntry& entry) {
    if (entry.device == 0 && entry.inode == 0) return true;
    return seen_.insert({entry.device, entry.inode}).second;
  }

  static void RemoveMarked(std::vector<std::string>* folders, const std::vector<bool>& marked) {
    size_t kept = 0;
    for (size_t i = 0; i < folders->size(); ++i) {
      if (marked[i]) continue;
      if (kept != i) (*folders)[kept] = std::move((*folders)[i]);
      ++kept;
    }
    folders->resize(kept);
  }

  bool Yield(const std::string& folder) {
    if (observer_ == nullptr) return true;
    ScanProgress progress;
    progress.stage = ScanStage::kFolders;
    progress.folder = folder;
    progress.folders_done = folders_done_++;
    return observer_->OnFolder(progress);
  }

  void Report(Status status, int step) {
    if (observer_ == nullptr) return;
    ErrorReport report;
    report.description = status.message();
    report.location = kFolderScanLocation;
    report.step = step;
    report.status = std::move(status);
    observer_->OnError(report);
  }

  ScanObserver* observer_;
  Env* env_;
  const NameOrder& order_;
  std::unordered_set<FileId, FileIdHash> seen_;
  size_t folders_done_ = 0;
};

}  // namespace

ScanOutcome GetSubDirectories2016(std::vector<std::string>* folders, bool recurse,
                                  ScanObserver* observer, Env* env, const NameOrder& order) {
  TreeExpander expander(observer, env, order);
  for (const std::string& folder : *folders) expander.NoteStartingFolder(folder);
  return expander.Expand(folders, recurse);
}

Status ListFolderFiles(const std::string& folder, std::string_view pattern,
                       std::vector<std::string>* names, Env* env, const NameOrder& order) {
  names->clear();
  std::string prefix = folder;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  std::vector<DirEntry> entries;
  Status status = env->GetChildren(prefix, &entries);
  if (!status.ok()) return status;
  SortByName(&entries, order);
  const WildcardPattern matcher(pattern);
  names->reserve(entries.size());
  for (DirEntry& entry : entries) {
    if (entry.kind == FileKind::kFolder) continue;
    if (!utf8::IsValid(entry.name) || !matcher.Matches(entry.name)) continue;
    if (!FileIsAccessible(env, prefix + entry.name)) continue;
    names->push_back(std::move(entry.name));
  }
  return Status::Ok();
}

bool HasOddCharacters(std::string_view name) {
  bool valid = true;
  for (size_t pos = 0; pos < name.size();) {
    const char32_t cp = utf8::Next(name, &pos, &valid);
    if (!valid || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  }
  return false;
}

}  // namespace quillmere
