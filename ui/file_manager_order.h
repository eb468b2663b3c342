// SPDX-License-Identifier: GPL-3.0-or-later
// The order in which the desktop's file managers show the names of a folder,
// for the folder scan (which takes it as a NameOrder and knows nothing of
// Qt).
#pragma once

#include "filelist/folder_scan.h"

namespace quillmere {

// Names by the rules of the user's language, letter case aside and numbers
// by their value ("f2" before "f10", "top.txt" before "UPPER.TXT"). Each call
// makes a comparison of its own, for use on the thread that called, by one
// scan at a time.
NameOrder FileManagerOrder();

}  // namespace quillmere
