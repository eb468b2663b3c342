// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_palette.h"

#include <QColor>

namespace quillmere {

namespace {

// A light grey for button faces and the list's header, with the shades that
// Fusion draws bevels and frames from.
const QColor kFace(0xef, 0xef, 0xef);
const QColor kHighlight(0x30, 0x8c, 0xc6);
const QColor kDisabledText(0x9a, 0x9a, 0x9a);

QColor RoleColour(QPalette::ColorGroup group, QPalette::ColorRole role) {
  const bool disabled = group == QPalette::Disabled;
  switch (role) {
    case QPalette::Window:
      return Qt::white;
    case QPalette::WindowText:
    case QPalette::Text:
    case QPalette::ButtonText:
      return disabled ? kDisabledText : QColor(Qt::black);
    case QPalette::Base:
      return disabled ? kFace : QColor(Qt::white);
    case QPalette::AlternateBase:
      return QColor(0xf7, 0xf7, 0xf7);
    case QPalette::Button:
      return kFace;
    case QPalette::Light:
      return Qt::white;
    case QPalette::Midlight:
      return QColor(0xca, 0xca, 0xca);
    case QPalette::Mid:
      return QColor(0xb8, 0xb8, 0xb8);
    case QPalette::Dark:
      return disabled ? QColor(0xbe, 0xbe, 0xbe) : QColor(0x9f, 0x9f, 0x9f);
    case QPalette::Shadow:
      return disabled ? QColor(0xb0, 0xb0, 0xb0) : QColor(0x76, 0x76, 0x76);
    case QPalette::BrightText:
      return Qt::white;
    case QPalette::Highlight:
      return disabled ? QColor(0x91, 0x91, 0x91) : kHighlight;
    case QPalette::HighlightedText:
      return Qt::white;
    case QPalette::Link:
      return QColor(0x00, 0x00, 0xff);
    case QPalette::LinkVisited:
      return QColor(0xff, 0x00, 0xff);
    case QPalette::ToolTipBase:
      return QColor(0xff, 0xff, 0xdc);
    case QPalette::ToolTipText:
      return Qt::black;
    case QPalette::PlaceholderText: {
      QColor placeholder(Qt::black);
      placeholder.setAlpha(128);
      return placeholder;
    }
    default:
      return Qt::black;
  }
}

}  // namespace

QPalette DesignPalette() {
  QPalette palette;
  for (const QPalette::ColorGroup group :
       {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      const auto color_role = static_cast<QPalette::ColorRole>(role);
      if (color_role == QPalette::NoRole) continue;
      palette.setColor(group, color_role, RoleColour(group, color_role));
    }
  }
  return palette;
}

}  // namespace quillmere
