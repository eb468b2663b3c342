// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/wrapping_check_box.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace quillmere {

// Paints the box with an empty caption so the style draws only the indicator, then draws the saved
// caption itself, word-wrapped, across the rest of the rectangle.
void WrappingCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  // Cleared before drawControl so the style does not also draw the caption on one line.
  option.text.clear();
  painter.drawControl(QStyle::CE_CheckBox, option);

  const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
  const int spacing = style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
  QRect text_rect = rect();
  // The caption starts past the indicator's right edge plus the style's label spacing.
  text_rect.setLeft(indicator.right() + 1 + spacing);
  painter.drawItemText(text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, palette(),
                       isEnabled(), caption, QPalette::WindowText);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = text_rect;
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

// Any point inside the widget counts, so clicks on wrapped caption lines also toggle it.
bool WrappingCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

}  // namespace quillmere
