// SPDX-License-Identifier: GPL-3.0-or-later
// The program's widget style: Fusion, with the outlines of check boxes and
// option buttons drawn so that they stand out from the background by at
// least 3:1 (the non-text contrast of WCAG 2.1) under any palette. Fusion
// derives them from the window colour alone, which gives about 1.7:1 on
// white and 1.2:1 under a dark theme. Window thread only.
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
};

}  // namespace quillmere
