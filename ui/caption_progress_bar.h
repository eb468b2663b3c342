// SPDX-License-Identifier: GPL-3.0-or-later
// A progress bar that shows its caption exactly as set. QProgressBar's format
// replaces "%p", "%v" and "%m" wherever they stand, which would garble a file
// name such as "50%pure.txt". The caption is also the bar's accessible name,
// so that a screen reader tells the file being processed, not only the
// share done.
#pragma once

#include <QProgressBar>
#include <QString>

namespace quillmere {

class CaptionProgressBar : public QProgressBar {
 public:
  using QProgressBar::QProgressBar;

  void SetCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    setAccessibleName(caption);
    update();
  }
  QString text() const override { return caption_; }

 private:
  QString caption_;
};

}  // namespace quillmere
