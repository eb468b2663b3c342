// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/error_box.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <algorithm>

#include "ui/settings_store.h"

namespace quillmere {

QString ErrorBoxText(const QString& description, const QString& location, int step,
                     const QString& support_address) {
  QString text = description + "\r\n" + "in " + location + " " + "at line " + QString::number(step);
  if (!support_address.isEmpty()) {
    text += "\r\r" + QString("Please email screenshot of this message to ") + support_address;
  }
  return text;
}

QString DisplayText(const QString& text) {
  QString shown = text;
  shown.replace("\r\n", "\n");
  shown.replace('\r', '\n');
  return shown;
}

int BoxWidthForTitle(const QString& title) {
  // The window manager draws the title in a font of its own: take the wider
  // of the system's title font and the program's.
  const QFontMetrics system(QFontDatabase::systemFont(QFontDatabase::TitleFont));
  const QFontMetrics program(QApplication::font());
  const int text = std::max(system.horizontalAdvance(title), program.horizontalAdvance(title));
  // A title bar may centre its title between the window icon on one side and
  // up to three buttons on the other, each about one and a half lines wide.
  const int line = std::max(system.height(), program.height());
  return text + 2 * 3 * (line + line / 2);
}

namespace {

// QMessageBox sizes itself to its text alone, so a short message such as
// "Done." gets a box whose title bar cuts the title to a letter or two. A
// spacer under everything holds the box at the width its title needs.
// A box over the window wears the window's colours: the light design look
// without a skin, the system's with one.
void WearOwnersColours(QMessageBox& box, const QWidget* parent) {
  if (parent != nullptr) box.setPalette(parent->window()->palette());
}

// QMessageBox wraps a text wider than about 500 pixels wherever a line
// allows, and a path allows it at every "/" and "-": a long path would read
// broken in two. The label is made wide enough for its widest line instead,
// as far as the screen allows; the texts keep their prose lines short. The
// width is taken as the box shows, in the font the label has by then, just
// before the box sizes itself.
class LinesKeptWhole : public QObject {
 public:
  explicit LinesKeptWhole(QMessageBox* box) : QObject(box), box_(box) {
    box->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == box_ && event->type() == QEvent::Show) Widen();
    return false;
  }

 private:
  void Widen() {
    auto* label = box_->findChild<QLabel*>("qt_msgbox_label");
    const QScreen* screen = box_->screen();
    if (label == nullptr || screen == nullptr) return;
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (const QString& line : label->text().split('\n')) {
      widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    // The widest box QMessageBox lays out, less room for its margins.
    const int available = screen->availableGeometry().width();
    const int box_limit = available <= 1024 ? available : std::min(available - 480, 1000);
    const int room = box_limit - 2 * metrics.height() - 64;
    // The label keeps margins and an indent around its text, and lays a
    // text that can be selected out in a document with margins of its own
    // (4 pixels a side); a character more does no harm.
    const QMargins margins = label->contentsMargins();
    const int around = margins.left() + margins.right() + 2 * label->margin() +
                       std::max(0, label->indent()) + 2 * 4 + metrics.averageCharWidth();
    label->setMinimumWidth(std::min(widest + around, room));
  }

  QMessageBox* box_;
};

void MakeRoomForTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  grid->addItem(new QSpacerItem(BoxWidthForTitle(box.windowTitle()), 0, QSizePolicy::Minimum,
                                QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
}

// Keeps input away from a window while a box over it is open without
// blocking it, as a modal box would, and brings the box back to the front
// when the window is activated. Its close box is not input to a widget: it
// still closes the window.
class InputHold : public QObject {
 public:
  InputHold(QWidget* window, QWidget* box) : window_(window), box_(box) {
    qApp->installEventFilter(this);
  }
  ~InputHold() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != window_) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletMove:
      case QEvent::TabletRelease:
        return true;
      case QEvent::WindowActivate:
        if (widget == window_ && box_->isVisible()) {
          box_->raise();
          box_->activateWindow();
        }
        return false;
      default:
        return false;
    }
  }

 private:
  QWidget* window_;
  QWidget* box_;
};

int Wait(QMessageBox& box, BoxWait wait) {
  if (wait == BoxWait::kModal || box.parentWidget() == nullptr) return box.exec();
  box.setWindowModality(Qt::NonModal);
  InputHold hold(box.parentWidget()->window(), &box);
  QEventLoop loop;
  QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  box.show();
  loop.exec(QEventLoop::DialogExec);
  return box.result();
}

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
             BoxWait wait) {
  QMessageBox box(icon, title, DisplayText(text), QMessageBox::Ok, parent);
  // A file name holding "<b>" must show as typed, not as markup.
  box.setTextFormat(Qt::PlainText);
  WearOwnersColours(box, parent);
  MakeRoomForTitle(box);
  new LinesKeptWhole(&box);
  Wait(box, wait);
}

}  // namespace

void ShowPlainMessage(QWidget* parent, const QString& title, const QString& text, BoxWait wait) {
  ShowBox(parent, QMessageBox::NoIcon, title, text, wait);
}

bool AskYesNo(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, DisplayText(text), QMessageBox::Yes | QMessageBox::No,
                  parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  WearOwnersColours(box, parent);
  MakeRoomForTitle(box);
  return box.exec() == QMessageBox::Yes;
}

void ShowErrorBox(QWidget* parent, const QString& description, const QString& location, int step,
                  const QString& caption, BoxWait wait) {
  const QString support_address = SettingsStore::Read(kSupportAddressKey, "");
  ShowBox(parent, QMessageBox::Warning, caption,
          ErrorBoxText(description, location, step, support_address), wait);
}

}  // namespace quillmere
