#include <QApplication>
#include <QFont>

#include "ui/form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  // Message boxes do not take the window's font; the application's they do.
  QFont font;
  font.setFamilies({"Arial", "Liberation Sans", "DejaVu Sans"});
  font.setPointSizeF(9);
  font.setBold(true);
  QApplication::setFont(font);

  quillmere::Form1 window;
  window.Form_Load();
  window.show();
  return QApplication::exec();
}
