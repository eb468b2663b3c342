// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/folder_intake.h"

#include <utility>

#include "engine/files/path_helpers.h"

namespace quillmere {
namespace {

std::string AsFolderListEntry(const std::string& folder) {
  // A folder that already ends in "/" (the root) would otherwise start the
  // scan with a doubled separator in every path.
  if (!folder.empty() && folder.back() == '/') return folder;
  return folder + '/';
}

// Gathers files into one IntakeResult; a single collector can serve several Collect calls, each
// appending to the same paths, so progress counts files across all of them.
class FileCollector {
 public:
  FileCollector(ScanObserver* observer, Env* env, const NameOrder& order, IntakeResult* result)
      : observer_(observer), env_(env), order_(order), result_(result) {}

  // Expands `folder` and appends its qualifying files to the result. Returns
  // false when the observer asked to stop.
  bool Collect(const std::string& folder, std::string_view pattern, const char* location,
               int list_step) {
    // The list starts as the one folder with its trailing "/"; GetSubDirectories2016 appends the
    // folders below it in place and may drop starting folders it cannot list.
    std::vector<std::string> folders{AsFolderListEntry(folder)};
    if (GetSubDirectories2016(&folders, true, observer_, env_, order_) == ScanOutcome::kStopped) {
      return false;
    }
    // Reused for every folder; ListFolderFiles clears it on each call, so a failed listing leaves
    // it empty.
    std::vector<std::string> names;
    for (size_t i = 0; i < folders.size(); ++i) {
      std::string& entry = folders[i];
      // Progress is reported before each folder is listed, as i of folders.size(); a stop request
      // ends the scan with the files found so far.
      if (!Yield(entry, i, folders.size())) return false;
      // Every entry ends in "/"; the root is "/" itself and lists as "".
      entry.pop_back();
      Status status = ListFolderFiles(entry, pattern, &names, env_, order_);
      if (!status.ok()) {
        // A listing failure is reported and skipped; the remaining folders are still collected.
        Report(std::move(status), location, list_step);
        continue;
      }
      for (const std::string& name : names) {
        if (!IsListableFileName(name)) continue;
        // For example, entry "/home/a" and name "x.txt" give "/home/a/x.txt"; the root, listed as
        // "", gives "/x.txt".
        std::string path = entry + '/' + name;
        if (!FileIsAccessible(env_, path)) continue;
        result_->paths.push_back(NormalizePath(path));
      }
    }
    return true;
  }

 private:
  bool Yield(const std::string& folder, size_t done, size_t total) {
    if (observer_ == nullptr) return true;
    ScanProgress progress;
    progress.stage = ScanStage::kFiles;
    progress.folder = folder;
    progress.folders_done = done;
    progress.folders_total = total;
    // Counts every path in the result, including those from earlier Collect calls.
    progress.files_found = result_->paths.size();
    return observer_->OnFolder(progress);
  }

  void Report(Status status, const char* location, int step) {
    if (observer_ == nullptr) return;
    ErrorReport report;
    report.description = status.message();
    report.location = location;
    report.step = step;
    report.status = std::move(status);
    observer_->OnError(report);
  }

  ScanObserver* observer_;
  Env* env_;
  const NameOrder& order_;
  IntakeResult* result_;
};

}  // namespace

// "txt" gives "*.txt"; an empty extension gives "*.".
std::string PatternForExtension(std::string_view extension) {
  std::string pattern = "*.";
  pattern += extension;
  return pattern;
}

// An empty name passes both tests.
bool IsListableFileName(std::string_view name) {
  return !name.starts_with('~') && !name.starts_with('.');
}

IntakeResult AddAllFilesInFolder(const std::string& folder, std::string_view extension,
                                 ScanObserver* observer, Env* env, const NameOrder& order) {
  IntakeResult result;
  // An empty folder text would turn into "/" and scan the whole machine.
  if (folder.empty()) return result;
  FileCollector collector(observer, env, order, &result);
  result.stopped = !collector.Collect(folder, PatternForExtension(extension), kAddAllLocation,
                                      kAddAllStepListFiles);
  return result;
}

IntakeResult DroppedPathsToAppend(const std::vector<std::string>& dropped, ScanObserver* observer,
                                  Env* env, const NameOrder& order) {
  IntakeResult result;
  FileCollector collector(observer, env, order, &result);
  // Entries are handled in order; after a stop, later entries are not appended. An empty entry is
  // appended unchanged without asking the file system.
  for (const std::string& entry : dropped) {
    if (!entry.empty() && IsFolder(env, entry)) {
      if (!collector.Collect(entry, "*.*", kFolderScanLocation, kScanStepListSubfolders)) {
        result.stopped = true;
        break;
      }
    } else {
      result.paths.push_back(entry);
    }
  }
  return result;
}

}  // namespace quillmere
