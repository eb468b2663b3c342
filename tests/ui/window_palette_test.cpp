// SPDX-License-Identifier: GPL-3.0-or-later
// The window's colours under a dark desktop theme: without a skin every
// control keeps the light design look, whatever the application's palette;
// with a skin the window takes the system's colours whole. Each test program
// has an application of its own, so the dark palettes set here reach no
// other test.
#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <cmath>
#include <memory>

#include "tests/ui/form_controls.h"
#include "tests/ui/modal_answerer.h"
#include "tests/ui/test_files.h"
#include "ui/form1.h"
#include "ui/startup_helpers.h"
#include "ui/window_palette.h"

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

// The desktop's theme: dark as above, or the style's own light palette.
void UseTheme(bool dark) {
  const QPalette light = QApplication::style()->standardPalette();
  QApplication::setPalette(dark ? DarkPalette(45) : light);
  for (const char* kind :
       {"QPushButton", "QHeaderView", "QAbstractItemView", "QLineEdit", "QCheckBox", "QRadioButton",
        "QGroupBox", "QProgressBar", "QLabel", "QTreeView"}) {
    QApplication::setPalette(dark ? DarkPalette(60) : light, kind);
  }
}

void UseDarkTheme() { UseTheme(true); }

// How an option button's or check box's indicator stands out from what is
// around it, measured on the window as drawn.
struct IndicatorLook {
  QColor background;  // just beside the indicator
  int outline = 0;    // pixels of the indicator that stand out from it by 3:1
  int side = 0;       // the indicator's width
};

IndicatorLook LookAtIndicator(const QImage& window, QWidget* form, QAbstractButton* control) {
  QStyleOptionButton option;
  option.initFrom(control);
  const bool radio = qobject_cast<QRadioButton*>(control) != nullptr;
  const QRect indicator =
      control->style()
          ->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                           &option, control)
          .translated(control->mapTo(form, QPoint(0, 0)));
  IndicatorLook look;
  look.side = indicator.width();
  look.background = window.pixelColor(indicator.right() + 3, indicator.center().y());
  for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
    for (int x = indicator.left(); x <= indicator.right(); ++x) {
      if (quillmere::ContrastRatio(window.pixelColor(x, y), look.background) >= 3.0) {
        ++look.outline;
      }
    }
  }
  return look;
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
  void initTestCase() {
    // The program's own look, as it starts.
    quillmere::ApplyApplicationLook();
    UseDarkTheme();
  }

  void init() {
    QSettings("Varnholt", "Quillmere").clear();
    program_folder_ = std::make_unique<QTemporaryDir>();
    UseDarkTheme();
  }

  void contrastRatio_data() {
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("the same") << QColor(0x32, 0x32, 0x32) << QColor(0x32, 0x32, 0x32) << 1.0;
    QTest::newRow("grey on white, the web's least for text")
        << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
    QTest::newRow("a dark theme's unselected box, as reported")
        << QColor(0x24, 0x24, 0x24) << QColor(0x32, 0x32, 0x32) << 1.21;
    QTest::newRow("either order") << QColor(Qt::white) << QColor(0x76, 0x76, 0x76) << 4.54;
  }

  void contrastRatio() {
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(std::abs(quillmere::ContrastRatio(a, b) - ratio) < 0.01,
             qPrintable(QString::number(quillmere::ContrastRatio(a, b))));
    // The colour chosen to stand out does, and no further than needed.
    const QColor chosen = quillmere::ContrastingColour(b, Qt::white, 3.0);
    if (quillmere::ContrastRatio(b, Qt::white) >= 3.0) {
      QVERIFY(quillmere::ContrastRatio(chosen, b) >= 3.0);
      QVERIFY(quillmere::ContrastRatio(chosen, b) < 3.3);
    }
  }

  // Every option button and check box that can be used shows an outline
  // that stands out from the background by at least 3:1, under the design
  // look and under the desktop's colours, light or dark: measured on the
  // window as it is drawn.
  void indicatorsStandOut_data() {
    QTest::addColumn<bool>("skin");
    QTest::addColumn<bool>("dark");
    QTest::newRow("design look, dark desktop") << false << true;
    QTest::newRow("skin, dark desktop") << true << true;
    QTest::newRow("skin, light desktop") << true << false;
  }

  void indicatorsStandOut() {
    QFETCH(bool, skin);
    QFETCH(bool, dark);
    UseTheme(dark);
    if (skin) {
      quillmere::testing::WriteFile(
          program_folder_->path() + "/x/o.cjs",
          quillmere::testing::ReadFile(QUILLMERE_SOURCE_DIR "/resources/x/o.cjs"));
    }
    ModalAnswerer answerer;
    auto form = Open();
    QVERIFY(answerer.boxes.empty());
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QImage window = form->grab().toImage();
    int measured = 0;
    for (QAbstractButton* control : form->findChildren<QAbstractButton*>()) {
      if (qobject_cast<QPushButton*>(control) != nullptr || !control->isEnabled()) continue;
      const IndicatorLook look = LookAtIndicator(window, form.get(), control);
      QVERIFY2(look.side >= 10, qPrintable(control->objectName()));
      // A ring all round: more than twice the width of pixels that stand out.
      QVERIFY2(look.outline >= 2 * look.side,
               qPrintable(control->objectName() + ": " + QString::number(look.outline) +
                          " pixels stand out from " + look.background.name()));
      ++measured;
    }
    // Option1 to Option6, Check1 and Check2; Check3 is off with Option1.
    QCOMPARE(measured, 8);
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
