// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/intake_dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>

#include "ui/error_box.h"

namespace quillmere {

// The returned list is empty when the dialog is cancelled, so callers can treat cancel and
// "nothing chosen" alike.
QStringList ChooseFilesToAdd(QWidget* owner, const QString& title, const QString& filter) {
  // An empty directory argument lets the dialog choose its own starting folder.
  return QFileDialog::getOpenFileNames(owner, title, QString(), filter);
}

QString AskText(QWidget* owner, const QString& title, const QString& prompt,
                const QString& preset) {
  bool ok = false;
  const QString answer =
      QInputDialog::getText(owner, title, DisplayText(prompt), QLineEdit::Normal, preset, &ok);
  // Only an accepted box yields its text, so a cancel reads as empty even when a preset was shown.
  return ok ? answer : QString();
}

}  // namespace quillmere
