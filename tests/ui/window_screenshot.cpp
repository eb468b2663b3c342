// Renders the window as a user first sees it, with a few files listed, to a
// PNG: `quillmere-screenshot out.png`. Run it on a display (Xvfb will do).
// Settings go to a throw-away folder so that the picture never depends on,
// or changes, the user's own.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "ui/form1.h"
#include "ui/startup_helpers.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quillmere-screenshot OUT.png\n");
    return 2;
  }
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QApplication app(argc, argv);
  quillmere::ApplyApplicationLook();

  quillmere::Form1Seams seams;
  seams.draw_site_number = [] { return 1; };
  seams.open_url = [](const QUrl&) {};
  quillmere::Form1 window(std::move(seams));
  window.Form_Load();
  window.AddFileToList(QStringList{
      "/home/ada/lists/customers-2023.txt", "/home/ada/lists/customers-2024.txt",
      "/home/ada/lists/newsletter signups.txt", "/home/ada/exports/crm/contacts_all.csv"});
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  QTest::qWait(300);
  if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
