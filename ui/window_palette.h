// SPDX-License-Identifier: GPL-3.0-or-later
// The colours of the window's own look. Window thread only.
#pragma once

#include <QPalette>

namespace quillmere {

// The window's design look without a skin: a white window with light
// controls and black text, every colour role set in every colour group, so
// that nothing of the desktop's palette (a dark theme, say) mixes in. Set on
// the window, it reaches every control on it.
QPalette DesignPalette();

}  // namespace quillmere
