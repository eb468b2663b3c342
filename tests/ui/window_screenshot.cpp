// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the window to a PNG for the documentation:
//   quillmere-screenshot OUT.png            as a user first sees it, a few files listed
//   quillmere-screenshot --samples OUT.png  after "Load Sample/Example Files"
// Run it on a display (Xvfb will do). Settings, and the copy of the example
// files, go to throw-away folders so that the picture never depends on, or
// changes, the user's own; the copy's folder has a fixed name, so that the
// picture repeats.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "ui/form1.h"
#include "ui/startup_helpers.h"

int main(int argc, char* argv[]) {
  const bool samples = argc == 3 && std::strcmp(argv[1], "--samples") == 0;
  if (argc != 2 && !samples) {
    std::fprintf(stderr, "usage: quillmere-screenshot [--samples] OUT.png\n");
    return 2;
  }
  const char* out = argv[argc - 1];
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QApplication app(argc, argv);
  quillmere::ApplyApplicationLook();
  // The output folder of the user whose files are listed, not of whoever
  // draws the picture.
  QSettings("Varnholt", "Quillmere").setValue("Text1", "/home/ada/Desktop/");

  const QString copy_root = QDir::tempPath() + "/quillmere-screenshot";
  struct RemoveAfter {
    QString folder;
    ~RemoveAfter() { QDir(folder).removeRecursively(); }
  } remove_copy{copy_root};
  quillmere::Form1Seams seams;
  seams.draw_site_number = [] { return 1; };
  seams.open_url = [](const QUrl&) { return true; };
  seams.samples_copy_folder = copy_root + "/Samples";
  quillmere::Form1 window(std::move(seams));
  // A first start: the example files beside the program are recorded here.
  window.Form_Load();
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  if (samples) {
    // The question after loading is answered No, so no file manager opens.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box->button(QMessageBox::No)->click();
      }
    });
    answer.start(50);
    window.findChild<QPushButton*>("PushButton9")->click();
    if (window.FileCount() == 0) {
      std::fprintf(stderr, "no sample files found beside the program\n");
      return 1;
    }
  } else {
    window.AddFileToList(QStringList{
        "/home/ada/lists/customers-2023.txt", "/home/ada/lists/customers-2024.txt",
        "/home/ada/lists/newsletter signups.txt", "/home/ada/exports/crm/contacts_all.csv"});
  }
  QTest::qWait(300);
  if (!window.grab().save(QString::fromLocal8Bit(out))) {
    std::fprintf(stderr, "cannot write %s\n", out);
    return 1;
  }
  return 0;
}
