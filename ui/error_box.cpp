// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/error_box.h"

#include <QMessageBox>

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

namespace {

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
  QMessageBox box(icon, title, DisplayText(text), QMessageBox::Ok, parent);
  // A file name holding "<b>" must show as typed, not as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace

void ShowPlainMessage(QWidget* parent, const QString& title, const QString& text) {
  ShowBox(parent, QMessageBox::NoIcon, title, text);
}

bool AskYesNo(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, DisplayText(text), QMessageBox::Yes | QMessageBox::No,
                  parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void ShowErrorBox(QWidget* parent, const QString& description, const QString& location, int step,
                  const QString& caption) {
  const QString support_address = SettingsStore::Read(kSupportAddressKey, "");
  ShowBox(parent, QMessageBox::Warning, caption,
          ErrorBoxText(description, location, step, support_address));
}

}  // namespace quillmere
