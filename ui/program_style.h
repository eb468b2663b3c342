// SPDX-License-Identifier: GPL-3.0-or-later
// The program's widget style: Fusion, with the outlines of check boxes and
// option buttons, and the frame that shows the keyboard's focus, drawn so
// that they stand out from the background by at least 3:1 (the non-text
// contrast of WCAG 2.1) under any palette. Fusion derives the outlines from
// the window colour alone, which gives about 1.7:1 on white and 1.2:1 under
// a dark theme, and draws the focus frame half transparent. Window thread
// only.
#pragma once

#include <QProxyStyle>

namespace quillmere {

// The least contrast of an indicator's outline against the background.
inline constexpr double kIndicatorContrast = 3.0;

class ProgramStyle : public QProxyStyle {
 public:
  ProgramStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;

 private:
  void DrawFocusFrame(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
};

}  // namespace quillmere
