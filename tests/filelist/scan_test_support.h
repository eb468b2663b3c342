// SPDX-License-Identifier: GPL-3.0-or-later
// The observer shared by the folder scan and folder intake tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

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

}  // namespace quillmere::testing
