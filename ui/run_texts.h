// SPDX-License-Identifier: GPL-3.0-or-later
// How the window words what a run tells it.
#pragma once

#include <QString>

#include "engine/run/run_observer.h"

namespace quillmere {

inline constexpr const char* kNoFilesMessage = "No files added.";
inline constexpr const char* kNoFolderMessage =
    "Folder does not exist. Please select another folder.";
inline constexpr const char* kSkipMessagePrefix =
    "Separation character/s not found in file. Please open up the file and look: ";
inline constexpr const char* kDoneMessage = "Done.";

// The plain message for a run that did not start.
QString RefusalText(RunRefusal why);
// The plain message for a file with fewer than two entities.
QString SkipText(const std::string& path);
// One line of the notes shown before "Done.".
QString NoticeText(const RunNotice& notice);
// The progress bar's text during work of a phase.
QString PhaseText(RunPhase phase, const std::string& path);

}  // namespace quillmere
