// SPDX-License-Identifier: GPL-3.0-or-later
// Answers the modal boxes a test provokes: a short repeating timer looks for
// the active modal widget (or, failing that, a message box that waits without
// blocking its window, as the run's boxes do), records a message box and
// clicks the chosen button (OK when the box has no such button, else its
// first), or hands any other dialog to a handler. No test is ever left
// hanging on a box.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

namespace quillmere::testing {

struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  int buttons;  // how many buttons the box had
  int width;    // as shown
};

class ModalAnswerer : public QObject {
 public:
  ModalAnswerer() {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::Look);
    timer_.start();
  }

  std::vector<SeenBox> boxes;
  // The button to click in a message box that has it.
  QMessageBox::StandardButton answer = QMessageBox::Ok;
  // Runs while a message box is open, before it is answered.
  std::function<void(const SeenBox&)> on_box;
  // Answers any other modal dialog; it must close it.
  std::function<void(QWidget*)> on_dialog;

  QStringList Texts() const {
    QStringList texts;
    for (const SeenBox& box : boxes) texts << box.text;
    return texts;
  }

 private:
  static QWidget* WaitingBox() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(window) != nullptr && window->isVisible()) return window;
    }
    return nullptr;
  }

  void Look() {
    QWidget* modal = WaitingBox();
    if (modal == nullptr || modal == last_) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      last_ = box;
      SeenBox seen{box->windowTitle(), box->text(), box->icon(),
                   static_cast<int>(box->buttons().size()), box->width()};
      boxes.push_back(seen);
      if (on_box) on_box(seen);
      QAbstractButton* chosen = box->button(answer);
      if (chosen == nullptr) chosen = box->button(QMessageBox::Ok);
      (chosen != nullptr ? chosen : box->buttons().value(0))->click();
      return;
    }
    if (on_dialog) {
      last_ = modal;
      on_dialog(modal);
    }
  }

  QTimer timer_;
  QPointer<QWidget> last_;
};

}  // namespace quillmere::testing
