// SPDX-License-Identifier: GPL-3.0-or-later
// The window's colours under a dark desktop theme: without a skin every
// control keeps the light design look, whatever the application's palette;
// with a skin the window takes the system's colours whole. Each test program
// has an application of its own, so the dark palettes set here reach no
// other test.
#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QPalette>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "tests/ui/form_controls.h"
#include "tests/ui/modal_answerer.h"
#include "tests/ui/test_files.h"
#include "ui/form1.h"

using quillmere::Form1;
using quillmere::testing::ModalAnswerer;
using quillmere::testing::QuietSeams;

namespace {

// A dark theme as a desktop sets it: light text on dark backgrounds, for
// the application and, with other shades, for single kinds of control.
QPalette DarkPalette(int shade) {
  const QColor back(shade, shade, shade);
  const QColor text(235, 235, 235);
  QPalette palette(text, back, back.lighter(130), back.darker(130), back.lighter(110), text, text,
                   back.darker(110), back);
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
  palette.setColor(QPalette::Highlight, QColor(20, 60, 120));
  palette.setColor(QPalette::HighlightedText, text);
  return palette;
}

void UseDarkTheme() {
  QApplication::setPalette(DarkPalette(45));
  for (const char* kind :
       {"QPushButton", "QHeaderView", "QAbstractItemView", "QLineEdit", "QCheckBox", "QRadioButton",
        "QGroupBox", "QProgressBar", "QLabel", "QTreeView"}) {
    QApplication::setPalette(DarkPalette(60), kind);
  }
}

// Relative luminance, 0 (black) to 1 (white).
double Luminance(const QColor& colour) {
  return (0.2126 * colour.redF() + 0.7152 * colour.greenF() + 0.0722 * colour.blueF());
}

// Every control the window shows, the list's header and rows area included.
QList<QWidget*> Controls(Form1& form) {
  QList<QWidget*> controls = {&form};
  for (QWidget* child : form.findChildren<QWidget*>()) {
    if (!child->objectName().isEmpty()) controls << child;
  }
  auto* list = form.findChild<QTreeView*>("ListView1");
  controls << list->header() << list->viewport();
  return controls;
}

}  // namespace

class WindowPaletteTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Form1> Open() {
    auto form = std::make_unique<Form1>(QuietSeams(program_folder_->path()));
    form->Form_Load();
    form->show();
    return form;
  }

  std::unique_ptr<QTemporaryDir> program_folder_;

 private slots:
  void initTestCase() { UseDarkTheme(); }

  void init() {
    QSettings("Varnholt", "Quillmere").clear();
    program_folder_ = std::make_unique<QTemporaryDir>();
  }

  // Dark text on light backgrounds in every control and every state, the
  // window itself white: the look of a light desktop.
  void lightWithoutSkin() {
    ModalAnswerer answerer;
    auto form = Open();
    QCOMPARE(form->palette().color(QPalette::Window), QColor(Qt::white));
    const QList<QWidget*> controls = Controls(*form);
    QVERIFY(controls.size() > 25);
    for (QWidget* control : controls) {
      const QPalette palette = control->palette();
      const QString name = control->objectName().isEmpty()
                               ? QString(control->metaObject()->className())
                               : control->objectName();
      for (const QPalette::ColorGroup group :
           {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const QPalette::ColorRole back :
             {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase}) {
          QVERIFY2(Luminance(palette.color(group, back)) > 0.8,
                   qPrintable(name + " background " + QString::number(back)));
        }
        for (const QPalette::ColorRole fore :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
          const double luminance = Luminance(palette.color(group, fore));
          // Disabled text is greyed, but still reads on the background.
          QVERIFY2(
              group == QPalette::Disabled ? luminance < 0.65 && luminance > 0.25 : luminance < 0.2,
              qPrintable(name + " text " + QString::number(fore)));
        }
        QVERIFY2(Luminance(palette.color(group, QPalette::HighlightedText)) -
                         Luminance(palette.color(group, QPalette::Highlight)) >
                     0.4,
                 qPrintable(name + " highlight"));
      }
    }
    QVERIFY(answerer.boxes.empty());

    // The window's message boxes wear the same colours.
    QPalette box_palette;
    answerer.on_box = [&](const quillmere::testing::SeenBox&) {
      box_palette = QApplication::activeModalWidget()->palette();
    };
    form->ShowPlainMessage("Done.");
    QCOMPARE(answerer.boxes.size(), size_t{1});
    QVERIFY(Luminance(box_palette.color(QPalette::Window)) > 0.8);
    QVERIFY(Luminance(box_palette.color(QPalette::WindowText)) < 0.2);
  }

  // With a skin the system's colours hold everywhere: the theme's text on
  // the theme's backgrounds, and its button face behind the window, the
  // frames and the option controls.
  void systemColoursWithSkin() {
    quillmere::testing::WriteFile(program_folder_->path() + "/x/o.cjs",
                                  "QGroupBox { margin-top: 8px; }");
    ModalAnswerer answerer;
    auto form = Open();
    QVERIFY(answerer.boxes.empty());
    const QColor face = QApplication::palette().color(QPalette::Button);
    QCOMPARE(form->palette().color(QPalette::Window), face);
    for (QWidget* control : Controls(*form)) {
      const QPalette palette = control->palette();
      for (const QPalette::ColorRole back : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        QVERIFY2(Luminance(palette.color(QPalette::Active, back)) < 0.3,
                 qPrintable(control->objectName() + " background " + QString::number(back)));
      }
      for (const QPalette::ColorRole fore :
           {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        QVERIFY2(Luminance(palette.color(QPalette::Active, fore)) > 0.8,
                 qPrintable(control->objectName() + " text " + QString::number(fore)));
      }
    }
  }
};

QTEST_MAIN(WindowPaletteTest)
#include "window_palette_test.moc"
