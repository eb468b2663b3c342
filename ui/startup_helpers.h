// SPDX-License-Identifier: GPL-3.0-or-later
// Small pieces of the window's start-up that need no window. Window thread
// only (they use Qt's GUI classes).
#pragma once

#include <QCursor>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "engine/files/env.h"

namespace quillmere {

inline constexpr const char* kProductName = "Quillmere";

// The application title for a product name: words are cut from the end, at
// least one, until the title is 40 characters or shorter. A name without a
// space is its own title; cutting stops when no space is left.
QString AppTitleFromProductName(const QString& product_name);

// The folder that holds HAND-M.CUR, x/o.cjs and Samples: the executable's own
// folder, or <prefix>/share/quillmere when the program is installed. No
// trailing "/".
QString ProgramFolder();

// The user's desktop folder followed by "/": the folder the desktop itself
// names so (XDG_DESKTOP_DIR of the user's user-dirs.dirs, else ~/Desktop),
// or, when that folder does not exist, the home folder. Throws StepError
// when the platform names neither.
QString GetDesktopFolder();

// A Windows cursor (.cur) or icon file as a pointer image. The hot spot of a
// cursor comes from its first directory entry; an icon's is its centre.
// Throws StepError("Invalid picture") when the file holds no readable image.
QCursor LoadCursorFile(const QString& path);

// The look every window and message box of the program shares: the Fusion
// style with outlines that stand out (ProgramStyle) and Arial 9 pt bold.
// Call once, after the QApplication exists.
void ApplyApplicationLook();

// The command-line arguments that name existing regular files (after links),
// as absolute paths, in order; anything else is passed over. The desktop
// entry hands the window the text files the user opened with it this way.
QStringList FilesFromArguments(const QStringList& arguments, Env* env = Env::Default());

// The one-in-a-hundred draw: 1 to 100, from a generator seeded with the
// seconds since midnight.
int DrawSiteNumber();

// The maker's web site as the MakerSiteAddress setting gives it: a web
// address (http or https). Invalid when the setting is empty or holds
// anything else, so that nothing is opened.
QUrl MakerSiteFromSetting(const QString& text);

}  // namespace quillmere
