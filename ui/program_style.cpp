// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/program_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include "ui/window_palette.h"

namespace quillmere {

namespace {

// Well above the least contrast, so that the outline's antialiased pixels
// still reach it.
constexpr double kOutlineTarget = 4.5;

// The colour the indicator is drawn on: that of the nearest widget that
// fills its own background (the option's palette, for a style sheet, may
// hold another).
QColor BackgroundOf(const QStyleOption* option, const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (w->autoFillBackground() || w->isWindow()) return w->palette().color(w->backgroundRole());
  }
  return option->palette.window().color();
}

}  // namespace

ProgramStyle::ProgramStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

void ProgramStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
  if (element == PE_FrameFocusRect) {
    DrawFocusFrame(option, painter, widget);
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
  if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) return;
  // A control that is off may look so; one that has the keyboard's focus
  // wears the focus colour instead.
  if (!(option->state & State_Enabled)) return;
  if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) return;

  const QColor outline = ContrastingColour(BackgroundOf(option, widget),
                                           option->palette.windowText().color(), kOutlineTarget);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setBrush(Qt::NoBrush);
  painter->setPen(QPen(outline, 1));
  // Over the outline Fusion has just drawn, in the same place.
  const QRect rect = option->rect;
  if (element == PE_IndicatorCheckBox) {
    painter->translate(0.5, 0.5);
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
  } else {
    // The circle runs along pixel edges: a pen of one and a half pixels
    // covers one ring of pixels whole instead of two by halves.
    painter->setPen(QPen(outline, 1.5));
    const QPointF centre = rect.center() + QPoint(1, 1);
    const qreal radius = (rect.width() + (rect.width() + 1) % 2) / 2.0 - 1;
    painter->drawEllipse(centre, radius, radius);
  }
  painter->restore();
}

void ProgramStyle::drawControl(ControlElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
  QProxyStyle::drawControl(element, option, painter, widget);
  // Fusion shows a push button's focus only by a tint of its border.
  if (element != CE_PushButton || !(option->state & State_HasFocus)) return;
  QStyleOptionFocusRect frame;
  frame.QStyleOption::operator=(*option);
  frame.rect = subElementRect(SE_PushButtonFocusRect, option, widget);
  DrawFocusFrame(&frame, painter, widget);
}

void ProgramStyle::DrawFocusFrame(const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
  // Shown once the keyboard has moved the focus, as Fusion does; a click
  // shows where it lands by itself.
  if (!(option->state & State_KeyboardFocusChange)) return;
  const QColor background = BackgroundOf(option, widget);
  QColor frame = option->palette.highlight().color();
  if (ContrastRatio(frame, background) < kOutlineTarget) {
    frame = ContrastingColour(background, option->palette.windowText().color(), kOutlineTarget);
  }
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setBrush(Qt::NoBrush);
  painter->setPen(QPen(frame, 1));
  painter->translate(0.5, 0.5);
  painter->drawRoundedRect(QRectF(option->rect.adjusted(0, 0, -1, -1)), 1, 1);
  painter->restore();
}

}  // namespace quillmere
