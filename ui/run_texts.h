// SPDX-License-Identifier: GPL-3.0-or-later
// How the window words what a run tells it.
#pragma once

#include <QString>
#include <cstddef>
#include <vector>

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
// The notes of a run, in one text, shown once the run is over: the files
// listed more than once, then the results written to another name, each
// group under a line that says what it is, each path on a line of its own
// (for a result, "<chosen> instead of", then "<wanted>"). At most `most`
// notes are given; the rest are counted. Empty when there is nothing to
// note.
QString NotesText(const std::vector<RunNotice>& notices, size_t most = 20);
// The progress bar's text during work of a phase.
QString PhaseText(RunPhase phase, const std::string& path);

}  // namespace quillmere
