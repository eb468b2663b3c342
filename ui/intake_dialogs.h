// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogs of the routes that fill the file list: the open-file dialog of
// "Add File(s)" and the input box that asks "Add All File(s) In Folder" for
// an extension. Window thread only.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace quillmere {

inline constexpr const char* kAddFilesTitle =
    "Add File(s) - Hold Ctrl or Shift to select multiple files";
// Every file, with or without a dot in its name: on Linux the dialog's "*.*"
// would hide names without one.
inline constexpr const char* kAddFilesFilter = "All Files (*)";
inline constexpr const char* kExtensionPrompt =
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc "
    "files, etc.)";

// A modal open-file dialog with multiple selection, owned by `owner`.
// Returns the full paths of the chosen files in the dialog's order; empty
// when the user cancelled.
QStringList ChooseFilesToAdd(QWidget* owner, const QString& title, const QString& filter);

// A modal input box with `title`, `prompt` (CR and CR LF are line breaks)
// and `preset` as the answer to start from. Returns the answer; "" when the
// user cancelled.
QString AskText(QWidget* owner, const QString& title, const QString& prompt, const QString& preset);

}  // namespace quillmere
