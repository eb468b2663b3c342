// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt-free halves of two ways of filling the file list: "Add All File(s)
// In Folder" and dropping files and folders on the list. Each returns the
// paths to append, in order; the window appends them with AddFileToList,
// shows the busy pointer and asks for the extension and the folder itself.
//
// Both block until done and are meant for a worker thread: progress, stop
// requests and error reports go through the ScanObserver (folder_scan.h),
// whose calls come from the calling thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "filelist/folder_scan.h"

namespace quillmere {

// Location text of the error reports of "Add All File(s) In Folder".
inline constexpr const char* kAddAllLocation = "Tarnwick2019/09/26.Form1.PushButton3_Click";

// Step numbers of the "Add All File(s) In Folder" handler that an error
// report can name. The window reports the first four; AddAllFilesInFolder
// reports kAddAllStepListFiles (a folder of the expanded tree whose files
// cannot be listed).
inline constexpr int kAddAllStepAskExtension = 100;
inline constexpr int kAddAllStepSaveExtension = 102;
inline constexpr int kAddAllStepPickFolder = 104;
inline constexpr int kAddAllStepSaveFolder = 106;
inline constexpr int kAddAllStepListFiles = 112;

struct IntakeResult {
  std::vector<std::string> paths;  // to append, in this order
  // The observer asked to stop. `paths` then holds the files collected
  // before the stop; whether to append them is the caller's choice.
  bool stopped = false;
};

// The search pattern for an extension answer: "*." followed by the answer
// exactly as typed ("txt" gives "*.txt", "*" gives "*.*", all files).
std::string PatternForExtension(std::string_view extension);

// True for a listed name that the file list takes: it does not start with
// "~" and is not hidden (on Linux: does not start with "."). The third test,
// FileIsAccessible, needs the file system and is made by the callers.
bool IsListableFileName(std::string_view name);

// Every qualifying file of `folder` and of all folders below it (see
// GetSubDirectories2016 for which folders), folder by folder in the order of
// the expanded list and by name in `order` within a folder (NameOrder), each
// path normalised. A file
// qualifies when it matches PatternForExtension(extension), passes
// IsListableFileName and FileIsAccessible. An empty `folder` gives nothing.
// Failures inside the tree expansion are reported by the folder scan; a
// folder whose files cannot then be listed is reported with kAddAllLocation
// and kAddAllStepListFiles, and the others are still collected.
IntakeResult AddAllFilesInFolder(const std::string& folder, std::string_view extension,
                                 ScanObserver* observer = nullptr, Env* env = Env::Default(),
                                 const NameOrder& order = {});

// The paths that a drop of `dropped` (local paths, in the drag source's
// order) appends. A folder (after links) is expanded like AddAllFilesInFolder
// with the pattern "*.*", each dropped folder on its own, so a file inside
// two dropped folders comes twice. Anything else, including an entry that
// cannot be examined, is appended exactly as dropped. A folder whose files
// cannot be listed after the expansion is reported with kFolderScanLocation
// and kScanStepListSubfolders, since the drop has no error box of its own.
IntakeResult DroppedPathsToAppend(const std::vector<std::string>& dropped,
                                  ScanObserver* observer = nullptr, Env* env = Env::Default(),
                                  const NameOrder& order = {});

}  // namespace quillmere
