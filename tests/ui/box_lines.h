// SPDX-License-Identifier: GPL-3.0-or-later
// How many lines a message box's text takes as drawn: the bands of rows that
// hold ink, on the box's label. A line that wraps adds a band; an empty line
// adds none.
#pragma once

#include <QImage>
#include <QLabel>
#include <QMessageBox>

#include "ui/window_palette.h"

namespace quillmere::testing {

inline int DrawnLines(QMessageBox* box) {
  auto* label = box->findChild<QLabel*>("qt_msgbox_label");
  if (label == nullptr) return -1;
  const QImage image = label->grab().toImage();
  const QColor paper = image.pixelColor(0, 0);
  int bands = 0;
  bool in_band = false;
  for (int y = 0; y < image.height(); ++y) {
    bool ink = false;
    for (int x = 0; x < image.width() && !ink; ++x) {
      ink = ContrastRatio(image.pixelColor(x, y), paper) >= 3.0;
    }
    if (ink && !in_band) ++bands;
    in_band = ink;
  }
  return bands;
}

// The message box on screen now, modal or not.
inline QMessageBox* ShownBox() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(window);
    if (box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

}  // namespace quillmere::testing
