// SPDX-License-Identifier: GPL-3.0-or-later
// A check box whose caption wraps onto more lines when the box is too narrow
// for it on one, and which toggles on a click anywhere in its rectangle.
#pragma once

#include <QCheckBox>

namespace quillmere {

class WrappingCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  using QCheckBox::QCheckBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

}  // namespace quillmere
