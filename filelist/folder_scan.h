// SPDX-License-Identifier: GPL-3.0-or-later
// The folder scan: expands a starting folder into the list of every folder
// below it, and lists the files of one folder that match a pattern. It is the
// common engine of "Add All File(s) In Folder" and of dropping a folder on the
// file list (folder_intake.h).
//
// Nothing here touches a window. The scan talks to its caller through a
// ScanObserver: once per folder (progress, and the chance to stop) and once
// per reported failure. Every function blocks until it is done and may run
// on any thread; observer calls come from that same thread.
//
// Linux has no hidden, system or alias attributes, so they map as follows:
// a folder whose name starts with "." counts as hidden + system and is left
// out with everything below it; a link to a folder is followed, but a folder
// already in the scan (same device and inode) is never entered twice, so a loop
// of links ends. Within one folder, entries are taken in the order of their
// names that the caller gives (a NameOrder), by default byte order; names the
// caller's order holds equal go in byte order, so that results repeat.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/env.h"
#include "engine/run/error_report.h"
#include "engine/status.h"

namespace quillmere {

// Location text of the folder scan's error reports; the window shows them
// captioned with the application title instead of "Application Error".
inline constexpr const char* kFolderScanLocation =
    "PellridgeTitle2019/09/26.AddFolder.GetSubDirectories2016";

// The step number, in the 100, 102, ... scheme of the program's error
// reports, of the one step of GetSubDirectories2016 whose failure is
// reported: listing a folder's subfolders.
inline constexpr int kScanStepListSubfolders = 106;

// The platform's path limit, counted in characters (UTF-8 code points, an
// invalid byte counting as one). A folder path this long or longer (trailing
// separator included) stays in the list but is not descended into; a
// subfolder name this long or longer is ignored.
inline constexpr size_t kMaxPathLength = 260;

// Which half of a folder intake is running.
enum class ScanStage {
  kFolders,  // GetSubDirectories2016 is expanding the tree
  kFiles,    // the files of each folder in the expanded list are being collected
};

struct ScanProgress {
  ScanStage stage = ScanStage::kFolders;
  std::string_view folder;   // the folder about to be looked at
  size_t folders_done = 0;   // folders looked at before this one in this stage
  size_t folders_total = 0;  // kFiles: folders in the expanded list; kFolders: 0
  size_t files_found = 0;    // kFiles: paths collected so far; kFolders: 0
};

class ScanObserver {
 public:
  virtual ~ScanObserver() = default;
  // Called once per folder, before it is looked at. Returning false stops the
  // scan at once; the call that was stopped then returns ScanOutcome::kStopped.
  virtual bool OnFolder(const ScanProgress& progress) {
    (void)progress;
    return true;
  }
  // A failure that the program reports in its error box; the scan goes on
  // with the next step when this returns.
  virtual void OnError(const ErrorReport& report) { (void)report; }
};

enum class ScanOutcome { kCompleted, kStopped };

// How the names within one folder are put in order: true when `a` comes
// before `b`, a strict weak ordering (names it holds equal go in byte
// order). Called on the thread the scan runs on, by one scan at a time.
// Empty: byte order. The window passes the order of the desktop's file
// manager, which needs Qt; nothing here does.
using NameOrder = std::function<bool(std::string_view a, std::string_view b)>;

// Appends to `folders` every folder below the folders already in it,
// breadth-first: all folders one level down (in the order of their parents,
// each parent's subfolders by name in `order`), then two levels down, and so
// on. Every
// entry of `folders` ends in "/"; so do the appended ones (parent + name +
// "/"). The folders the caller put in the list are always looked at, as a
// drive root is on Windows, whatever their names.
//
// Left out, with everything below them: folders whose names start with ".",
// are kMaxPathLength characters or longer, or hold odd characters
// (HasOddCharacters); a folder already in the scan through another path.
// A folder whose path is kMaxPathLength characters or longer stays in the
// list but is not descended into.
//
// A folder that cannot be listed because it is missing or access is denied is
// removed from the list silently (the caller's starting folder too). Any other
// listing failure goes to observer->OnError with kFolderScanLocation and
// kScanStepListSubfolders; that folder stays in the list and the scan goes on.
// When stopped, nothing found is appended: the list holds what the caller
// gave it, less folders that could not be listed. `observer` may be null;
// neither pointer is owned.
ScanOutcome GetSubDirectories2016(std::vector<std::string>* folders, bool recurse,
                                  ScanObserver* observer = nullptr, Env* env = Env::Default(),
                                  const NameOrder& order = {});

// The bare names of the files lying directly in `folder` that match `pattern`
// (wildcard.h) and pass FileIsAccessible, by name in `order`; hidden files included,
// folders never. A name that is not valid UTF-8 cannot be represented in the
// narrow encoding and fails the file test, as it does on Windows. `folder`
// may lack its trailing "/". Reports nothing: a folder that cannot be listed
// gives its status and an empty list.
[[nodiscard]] Status ListFolderFiles(const std::string& folder, std::string_view pattern,
                                     std::vector<std::string>* names, Env* env = Env::Default(),
                                     const NameOrder& order = {});

// True when the name holds a control character (U+0000 to U+001F, U+007F to
// U+009F) or bytes that are not valid UTF-8. "?" is an ordinary character.
bool HasOddCharacters(std::string_view name);

}  // namespace quillmere
