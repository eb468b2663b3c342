// SPDX-License-Identifier: GPL-3.0-or-later
// Observers and file-system wrappers shared by the folder scan tests.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/textfile/env.h"
#include "filelist/folder_scan.h"

namespace quillmere::testing {

// Records every report and every folder; stops when `stop_at` says so.
class RecordingObserver : public ScanObserver {
 public:
  bool OnFolder(const ScanProgress& progress) override {
    progress_.push_back({progress.stage, std::string(progress.folder), progress.folders_done,
                         progress.folders_total, progress.files_found});
    return !(stop_at && stop_at(progress));
  }
  void OnError(const ErrorReport& report) override { errors.push_back(report); }

  struct Seen {
    ScanStage stage;
    std::string folder;
    size_t folders_done, folders_total, files_found;
  };
  std::function<bool(const ScanProgress&)> stop_at;
  std::vector<ErrorReport> errors;
  const std::vector<Seen>& progress() const { return progress_; }

 private:
  std::vector<Seen> progress_;
};

// Fails GetChildren for chosen folders and adds made-up entries to others;
// the rest goes to the real file system.
class FaultyEnv : public EnvWrapper {
 public:
  FaultyEnv() : EnvWrapper(Env::Default()) {}

  // Listing `folder` (with or without its trailing "/") fails with `status`.
  void FailListing(const std::string& folder, Status status) {
    failures_.insert_or_assign(Key(folder), std::move(status));
  }
  // Listing `folder` gives `entry` in addition to what is there.
  void AddEntry(const std::string& folder, DirEntry entry) {
    extra_[Key(folder)].push_back(std::move(entry));
  }

  Status GetChildren(const std::string& path, std::vector<DirEntry>* result) override {
    listed.push_back(path);
    if (auto it = failures_.find(Key(path)); it != failures_.end()) {
      result->clear();
      return it->second;
    }
    auto extra = extra_.find(Key(path));
    Status status = target()->GetChildren(path, result);
    if (extra != extra_.end()) {
      if (!status.ok()) {
        result->clear();
        status = Status::Ok();
      }
      result->insert(result->end(), extra->second.begin(), extra->second.end());
    }
    return status;
  }

  std::vector<std::string> listed;

 private:
  static std::string Key(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  std::map<std::string, Status> failures_;
  std::map<std::string, std::vector<DirEntry>> extra_;
};

}  // namespace quillmere::testing
