// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_palette.h"

#include <QColor>
#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// A light grey for button faces and the list's header, with the shades that
// Fusion draws bevels and frames from.
const QColor kFace(0xef, 0xef, 0xef);
// The selection colour of active and inactive controls; disabled ones get a grey instead.
const QColor kHighlight(0x30, 0x8c, 0xc6);
const QColor kDisabledText(0x9a, 0x9a, 0x9a);

// Active and Inactive get the same colours. Only Disabled differs, greying the text, the base, the
// highlight and the darker bevel shades. Any role not named here is black.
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
      // Half-transparent black, so hint text shows lighter than typed text on the base.
      placeholder.setAlpha(128);
      return placeholder;
    }
    default:
      return Qt::black;
  }
}

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double RelativeLuminance(const QColor& colour) {
  auto linear = [](double channel) {
    // Each channel is turned from sRGB back to linear light before weighting: 1 stays 1, so white
    // gives 1 and black 0.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
         0.0722 * linear(colour.blueF());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  // The larger is divided by the smaller, each with 0.05 added, so argument order does not matter:
  // white on black is 1.05/0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ContrastingColour(const QColor& background, const QColor& foreground, double ratio) {
  // Along the way from the background to a text colour that reads on it,
  // the first step far enough is the answer.
  constexpr int kSteps = 64;
  for (int step = 1; step <= kSteps; ++step) {
    // t runs from 1/64 to 1, never 0, so the background itself is never returned. Example: white
    // behind black with ratio 4.5 fails at step 34 (about 4.44) and returns step 35, a grey of
    // about 45%.
    const double t = static_cast<double>(step) / kSteps;
    const QColor mixed = QColor::fromRgbF(
        static_cast<float>(background.redF() + (foreground.redF() - background.redF()) * t),
        static_cast<float>(background.greenF() + (foreground.greenF() - background.greenF()) * t),
        static_cast<float>(background.blueF() + (foreground.blueF() - background.blueF()) * t));
    if (ContrastRatio(mixed, background) >= ratio) return mixed;
  }
  // Reached only when no step reaches the ratio, the last step being the foreground mix itself.
  return foreground;
}

QPalette DesignPalette() {
  QPalette palette;
  for (const QPalette::ColorGroup group :
       {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    // Roles are walked as integers, skipping NoRole, so every group gets every role and nothing is
    // left from the default palette.
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      const auto color_role = static_cast<QPalette::ColorRole>(role);
      if (color_role == QPalette::NoRole) continue;
      palette.setColor(group, color_role, RoleColour(group, color_role));
    }
  }
  return palette;
}

}  // namespace quillmere
