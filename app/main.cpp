#include <QApplication>

#include "ui/form1.h"
#include "ui/startup_helpers.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  quillmere::ApplyApplicationLook();
  quillmere::Form1 window;
  window.Form_Load();
  window.show();
  return QApplication::exec();
}
