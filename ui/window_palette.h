// SPDX-License-Identifier: GPL-3.0-or-later
// The colours of the window's own look. Window thread only.
#pragma once

#include <QColor>
#include <QPalette>

namespace quillmere {

// The contrast ratio of two colours as WCAG 2.1 defines it, from 1 (the
// same) to 21 (black on white), from their relative luminance.
double ContrastRatio(const QColor& a, const QColor& b);

// The colour between `background` and `foreground` (a text colour) closest
// to the background that still stands out from it by `ratio`; the
// foreground itself when nothing nearer does.
QColor ContrastingColour(const QColor& background, const QColor& foreground, double ratio);

// The window's design look without a skin: a white window with light
// controls and black text, every colour role set in every colour group, so
// that nothing of the desktop's palette (a dark theme, say) mixes in. Set on
// the window, it reaches every control on it.
QPalette DesignPalette();

}  // namespace quillmere
