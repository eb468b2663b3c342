// SPDX-License-Identifier: GPL-3.0-or-later
// How the text of a file is cut into entities.
#pragma once

namespace quillmere {

enum class SeparatorMode {
  kLines,   // CR LF and a lone LF end an entity
  kTabs,    // one TAB
  kCustom,  // a text of the user's, trimmed of spaces at both ends
  kSpaces,  // one space
};

}  // namespace quillmere
