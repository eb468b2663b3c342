// SPDX-License-Identifier: GPL-3.0-or-later
// The folder browser used by the output-folder button and by "Add All File(s)
// In Folder". Window thread only.
#pragma once

#include <QString>

class QWidget;

namespace quillmere {

inline constexpr const char* kFolderPickerTitle = "Please select folder:";

// Shows a modal folder chooser owned by `owner`, with `title`, opening at
// `initial_folder` (the default place when it is empty or gone). Returns the
// chosen folder without a trailing "/" (except the root "/"), or "" when the
// user cancelled. Only existing folders can be chosen.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initial_folder);

}  // namespace quillmere
