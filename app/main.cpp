// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QFile>
#include <QStringList>

#include "ui/form1.h"
#include "ui/startup_helpers.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  quillmere::ApplyApplicationLook();
  quillmere::Form1 window;
  window.Form_Load();
  // QApplication has taken its own options out of argv: what is left are the
  // files the desktop asked the window to open.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
  window.AddFileToList(quillmere::FilesFromArguments(arguments));
  window.show();
  return QApplication::exec();
}
