// SPDX-License-Identifier: GPL-3.0-or-later
// The window on its own: start-up, the controls as laid out, the option panel
// with its settings, the output-folder button, the file list.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <memory>

#include "tests/ui/form_controls.h"
#include "tests/ui/modal_answerer.h"
#include "tests/ui/test_files.h"
#include "ui/error_box.h"
#include "ui/folder_picker.h"
#include "ui/form1.h"
#include "ui/startup_helpers.h"

using quillmere::Form1;
using quillmere::Form1Seams;
using quillmere::testing::Control;
using quillmere::testing::ModalAnswerer;

namespace {

QString Stored(const QString& key) {
  QSettings settings("Varnholt", "Quillmere");
  return settings.value(key, "<none>").toString();
}

// Plants a setting before Load, so the window reads it during start-up. Values go in as strings,
// even for options and checks, which lets tests store values a control cannot take, such as
// "maybe" or "5".
void Store(const QString& key, const QString& value) {
  QSettings settings("Varnholt", "Quillmere");
  settings.setValue(key, value);
}

// Converts twips to pixels at 15 twips per pixel, rounded to the nearest pixel. For example, 8040
// gives 536, 9735 gives 649, and 7000 (466.67) gives 467.
int Px(int twips) { return qRound(twips / 15.0); }

}  // namespace

// A Qt Test fixture: each private slot is a test function, and a slot ending in _data supplies the
// rows for the slot of the same name. init runs before each of them, so stored settings, the
// program folder and the seam records never carry over from one test to the next.
class Form1Test : public QObject {
  Q_OBJECT

 private:
  // A window over an empty program folder, with the draw fixed so that no
  // web site opens, loaded; boxes shown during start-up land in `answerer`.
  std::unique_ptr<Form1> Load(ModalAnswerer& answerer, Form1Seams seams = {}) {
    (void)answerer;
    // Seams a test leaves empty are filled here. The program folder becomes the fresh temporary
    // folder, so no skin or pointer file exists unless the test writes one there.
    if (seams.program_folder.isEmpty()) seams.program_folder = program_folder_->path();
    if (seams.samples_copy_folder.isEmpty()) {
      // The copy folder also lies inside the temporary program folder, so anything written there
      // goes with that folder when init replaces it.
      seams.samples_copy_folder = program_folder_->path() + "/user-data/quillmere/Samples";
    }
    if (!seams.draw_site_number) seams.draw_site_number = [] { return 1; };
    // Records each address instead of opening a browser, and reports success. siteOpensOnSevenOnly
    // reads opened_ to see what would have opened.
    if (!seams.open_url)
      seams.open_url = [this](const QUrl& url) {
        opened_.push_back(url);
        return true;
      };
    // Collects every folder the window asks to record. firstStart expects exactly one, the program
    // folder's "Samples", and restartKeepsOptions expects none once "Snapshot" is stored.
    if (!seams.record_samples) {
      seams.record_samples = [this](const QString& folder) { samples_recorded_ << folder; };
    }
    // The seams are moved into the window, so the lambdas capturing `this` must not outlive the
    // fixture. Form_Load runs the start-up steps, including the restore of stored options, so it
    // must run before any test looks at the controls.
    auto form = std::make_unique<Form1>(std::move(seams));
    form->Form_Load();
    return form;
  }

  // Replaced in init before each test, which destroys the previous temporary folder.
  std::unique_ptr<QTemporaryDir> program_folder_;
  // Addresses passed to open_url, in call order. Cleared in init.
  std::vector<QUrl> opened_;
  // Folders passed to record_samples, in call order. Cleared in init.
  QStringList samples_recorded_;

 private slots:
  // Clearing the settings makes every test a first start unless it stores keys itself before
  // calling Load.
  void init() {
    QSettings("Varnholt", "Quillmere").clear();
    program_folder_ = std::make_unique<QTemporaryDir>();
    opened_.clear();
    samples_recorded_.clear();
  }

  // With no settings and no program files, start-up must show no box at all. The QVERIFY2 message
  // lists the texts of any boxes that did appear.
  void firstStart() {
    ModalAnswerer answerer;
    auto form = Load(answerer);
    QVERIFY2(answerer.boxes.empty(), qPrintable(answerer.Texts().join(" | ")));

    QCOMPARE(form->windowTitle(), QString("Quillmere"));
    // A plain message borrows the window title. The recorded box is dropped afterwards so the list
    // holds only later boxes.
    form->ShowPlainMessage("Done.");
    QCOMPARE(answerer.boxes.at(0).title, QString("Quillmere"));
    answerer.boxes.clear();
    QVERIFY(!form->windowIcon().isNull());
    // No pointer file: the hand over a button looks like the default.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(Control<QPushButton>(*form, "PushButton1"), &enter);
    // The pointer is reported as custom, but no cursor attribute was set on the window, so with no
    // pointer file the default shape stays.
    QCOMPARE(form->MousePointer(), Form1::Pointer::kCustom);
    QVERIFY(!form->testAttribute(Qt::WA_SetCursor));
    QCOMPARE(form->palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(form->styleSheet().isEmpty());
    // The window is a fixed 536 by 649 pixels. Its minimum size equals its maximum, so it cannot
    // be resized, and it offers minimise but not maximise.
    QCOMPARE(form->size(), QSize(Px(8040), Px(9735)));
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));

    // The defaults are Option1 (carriage returns) and Option5 (save to a folder). With Option1,
    // Text2 and Check3 are disabled, which matches the Option1 row of
    // separatorOptionsSaveAndEnable.
    QVERIFY(Control<QRadioButton>(*form, "Option1")->isChecked());
    QVERIFY(Control<QRadioButton>(*form, "Option5")->isChecked());
    for (const char* name : {"Option2", "Option3", "Option4", "Option6"}) {
      QVERIFY2(!Control<QRadioButton>(*form, name)->isChecked(), name);
    }
    for (const char* name : {"Check1", "Check2", "Check3"}) {
      QVERIFY2(!Control<QCheckBox>(*form, name)->isChecked(), name);
    }
    QCOMPARE(Control<QLineEdit>(*form, "Text2")->text(), QString(";"));
    QVERIFY(!Control<QLineEdit>(*form, "Text2")->isEnabled());
    QVERIFY(!Control<QCheckBox>(*form, "Check3")->isEnabled());
    // The output folder starts as the desktop folder; defaultOutputFolderExists covers how that
    // folder is found.
    QCOMPARE(Control<QLineEdit>(*form, "Text1")->text(), quillmere::GetDesktopFolder());
    QVERIFY(Control<QGroupBox>(*form, "Frame1")->isEnabled());

    auto* list = Control<QTreeView>(*form, "ListView1");
    // The list has one column titled "File(s)", 7000 twips wide, which is 467 pixels.
    QCOMPARE(list->model()->columnCount(), 1);
    QCOMPARE(list->model()->rowCount(), 0);
    QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), QString("File(s)"));
    QCOMPARE(list->header()->sectionSize(0), Px(7000));
    QCOMPARE(list->toolTip(), QString(quillmere::kListHint));
    auto* bar = Control<QProgressBar>(*form, "ProgressBar1");
    // The bar shows its caption rather than a percentage, and starts at 0.
    QCOMPARE(bar->text(), QString("Progress Bar"));
    QCOMPARE(bar->value(), 0);

    // Sample files are recorded once at first start, from the program folder's Samples folder, not
    // from samples_copy_folder.
    QCOMPARE(samples_recorded_, QStringList{program_folder_->path() + "/Samples"});
    QVERIFY(opened_.empty());
  }

  // Each row's tag is the control's object name, "container" is its parent's object name, and the
  // rectangle is in twips relative to that parent. A nested control such as Text1 is therefore
  // placed inside Frame1, not inside the window.
  void controlsAsLaidOut_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("caption");
    // Builds one data row. The data tag carries the control name, so the test function reads it
    // back with currentDataTag.
    auto row = [](const char* name, const char* container, QRect twips, const char* caption) {
      QTest::newRow(name) << QString(container) << twips << QString(caption);
    };
    row("ListView1", "Form1", {120, 120, 7800, 2535}, "");
    row("PushButton1", "Form1", {120, 2750, 3840, 405}, "Add File(s)");
    row("PushButton3", "Form1", {4080, 2750, 3840, 405}, "Add All File(s) In Folder");
    row("PushButton8", "Form1", {120, 3260, 3840, 405}, "Clear List");
    row("PushButton9", "Form1", {4080, 3260, 3840, 405}, "Load Sample/Example Files");
    row("Frame4", "Form1", {120, 3705, 7800, 1845}, "Seperation Option");
    // Inside Frame4, (240, 300) twips becomes (16, 20) pixels from the frame's corner.
    row("Option1", "Frame4", {240, 300, 4815, 285},
        "Entities are separated by carriage returns (enters)");
    row("Option2", "Frame4", {240, 650, 3600, 285}, "Entities are separated by tabs");
    row("Option3", "Frame4", {240, 1000, 2535, 285}, "Entities are separated by:");
    row("Text2", "Frame4", {2760, 965, 1095, 345}, "");
    row("Label1", "Frame4", {3960, 1005, 990, 225}, "character/s");
    row("Check3", "Frame4", {5520, 900, 2055, 465}, "Ignore line breaks between separators");
    row("Option4", "Frame4", {240, 1350, 3600, 285}, "Entities are separated by spaces");
    row("Frame3", "Form1", {120, 5610, 7800, 1095}, "Options");
    row("Check1", "Frame3", {240, 300, 7215, 285}, "Ignore case when considering duplicates");
    row("Check2", "Frame3", {240, 650, 7215, 285}, "Save removed duplicates to another file");
    row("Frame5", "Form1", {120, 6770, 7800, 1815}, "Save Option");
    row("Option5", "Frame5", {240, 300, 3615, 255}, "Save results to this folder:");
    row("Frame1", "Frame5", {480, 510, 6840, 810}, "");
    row("Text1", "Frame1", {240, 300, 5670, 345}, "");
    row("PushButton4", "Frame1", {6000, 300, 600, 345}, "...");
    row("Option6", "Frame5", {240, 1395, 5895, 255},
        "Save results in folder of original file (overwrite)");
    row("PushButton2", "Form1", {120, 8700, 7800, 405}, "Start Removing");
    row("ProgressBar1", "Form1", {120, 9220, 7800, 405}, "Progress Bar");
  }

  // Checks each control's parent and its pixel geometry. For example, PushButton1 at {120, 2750,
  // 3840, 405} twips must sit at (8, 183) with size 256 by 27.
  void controlsAsLaidOut() {
    QFETCH(QString, container);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);
    ModalAnswerer answerer;
    auto form = Load(answerer);
    const QString name = QTest::currentDataTag();
    auto* control = form->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->parentWidget()->objectName(), container);
    QCOMPARE(control->geometry(),
             QRect(Px(twips.x()), Px(twips.y()), Px(twips.width()), Px(twips.height())));
    // The caption is read from whichever kind of widget the control is. The list and the line
    // edits match none of these kinds, so their text stays empty, as their rows expect.
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
    if (auto* frame = qobject_cast<QGroupBox*>(control)) text = frame->title();
    if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
    if (auto* bar = qobject_cast<QProgressBar*>(control)) text = bar->text();
    QCOMPARE(text, caption);

    // Every control uses bold Arial. Push buttons use 11.25 points and everything else uses 9.
    QCOMPARE(control->font().family(), QString("Arial"));
    QVERIFY(control->font().bold());
    // Push buttons, the "..." button too, use the larger font.
    const bool big = qobject_cast<QPushButton*>(control) != nullptr;
    QCOMPARE(control->font().pointSizeF(), big ? 11.25 : 9.0);
  }

  // The expected Tab order, from the list through the buttons and options to the folder button.
  void tabOrder() {
    ModalAnswerer answerer;
    auto form = Load(answerer);
    QStringList order = {"ListView1",   "ProgressBar1", "PushButton1", "PushButton3", "PushButton2",
                         "PushButton8", "PushButton9",  "Check1",      "Check2",      "Option1",
                         "Option2",     "Option3",      "Text2",       "Check3",      "Option4",
                         "Option5",     "Option6",      "Text1",       "PushButton4"};
    // The progress bar takes no focus: Tab passes it by.
    QCOMPARE(Control<QProgressBar>(*form, "ProgressBar1")->focusPolicy(), Qt::NoFocus);
    // With the bar out of the list, the check expects PushButton1 to come straight after
    // ListView1.
    order.removeAll("ProgressBar1");
    // Each step walks the focus chain forward, skipping widgets not in the list, such as the
    // frames and the label, until it reaches a listed name, which must be the next one. The loop
    // stops before the last entry, so the wrap back from PushButton4 is not checked.
    for (int i = 0; i + 1 < order.size(); ++i) {
      QWidget* next = form->findChild<QWidget*>(order[i])->nextInFocusChain();
      while (!order.contains(next->objectName())) next = next->nextInFocusChain();
      QCOMPARE(next->objectName(), order[i + 1]);
    }
  }

  // The output folder of a first start is the desktop folder as the desktop
  // names it, in any language, and the home folder where there is none.
  void defaultOutputFolderExists_data() {
    QTest::addColumn<QString>("user_dirs");    // XDG_DESKTOP_DIR in user-dirs.dirs, "" for none
    QTest::addColumn<QStringList>("folders");  // made in the home folder
    QTest::addColumn<QString>("text1");        // under the home folder
    // When user-dirs names a folder that exists, that folder wins even though "Desktop" exists
    // too.
    QTest::newRow("named by user-dirs")
        << "$HOME/Schreibtisch" << QStringList{"Schreibtisch", "Desktop"} << "Schreibtisch/";
    // When the named folder is missing, the home folder itself is expected, even though "Desktop"
    // exists; the empty text1 makes the expected value the home path plus "/".
    QTest::newRow("named by user-dirs, missing") << "$HOME/Bureau" << QStringList{"Desktop"} << "";
    QTest::newRow("no user-dirs, Desktop") << "" << QStringList{"Desktop"} << "Desktop/";
    QTest::newRow("no desktop folder at all") << "" << QStringList{} << "";
  }

  // HOME points at a fresh temporary folder for this test only, so the settings file and folders
  // it makes never touch the real home.
  void defaultOutputFolderExists() {
    QFETCH(QString, user_dirs);
    QFETCH(QStringList, folders);
    QFETCH(QString, text1);
    QTemporaryDir home;
    const QByteArray saved_home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // Asked for after HOME has changed, so the location follows the temporary home.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString user_dirs_file = config + "/user-dirs.dirs";
    if (!user_dirs.isEmpty()) {
      // The value keeps a literal "$HOME" inside quotes, as user-dirs entries are written, so the
      // window has to expand it itself.
      quillmere::testing::WriteFile(user_dirs_file,
                                    "XDG_DESKTOP_DIR=\"" + user_dirs.toUtf8() + "\"\n");
    }
    for (const QString& folder : folders) QDir(home.path()).mkpath(folder);

    ModalAnswerer answerer;
    auto form = Load(answerer);
    // The text is read, then the file is removed and HOME restored, before any check. A failing
    // QCOMPARE returns at once, and doing the clean-up first means the environment is left as it
    // was found even then.
    const QString shown = Control<QLineEdit>(*form, "Text1")->text();
    QFile::remove(user_dirs_file);
    qputenv("HOME", saved_home);
    QVERIFY(answerer.boxes.empty());
    // For the "Schreibtisch/" row this is the temporary home plus "/Schreibtisch/", and the folder
    // must really exist.
    QCOMPARE(shown, home.path() + "/" + text1);
    QVERIFY(QFileInfo(shown).isDir());
  }

  // Every option control comes back after a restart as it was left, with
  // the enabled states that go with it.
  void restartKeepsOptions_data() {
    QTest::addColumn<QStringList>("changes");   // controls clicked, or "TextN=text" typed
    QTest::addColumn<QStringList>("selected");  // option buttons and check boxes on afterwards
    QTest::addColumn<QString>("text1");         // "<desktop>": the default
    QTest::addColumn<QString>("text2");
    QTest::addColumn<QString>("enabled");  // Text2, Check3, Frame1 as 1 or 0
    // Option3 enables Text2 and Check3, and Option6 disables Frame1, giving "110".
    QTest::newRow("Option3 with its characters, Check2, Option6")
        << QStringList{"Option3", "Text2=|,", "Check2", "Option6"}
        << QStringList{"Option3", "Option6", "Check2"} << "<desktop>"
        << "|,"
        << "110";
    // Option2 enables Check3 but not Text2, and Option5 stays on, giving "011".
    QTest::newRow("Option2, Check1, Check3, a folder typed")
        << QStringList{"Option2", "Check1", "Check3", "Text1=/data/lists/"}
        << QStringList{"Option2", "Option5", "Check1", "Check3"} << "/data/lists/"
        << ";"
        << "011";
    // Text2 is typed while Option3 enables it, then keeps "::" after Option4 disables it. A
    // relative Text1 is kept as typed.
    QTest::newRow("Option4, every check, Option6, both texts")
        << QStringList{"Option3", "Text2=::",           "Option4", "Check1", "Check2",
                       "Check3",  "Text1=relative/out", "Option6"}
        << QStringList{"Option4", "Option6", "Check1", "Check2", "Check3"} << "relative/out"
        << "::"
        << "010";
    // Check3 stays checked after Option1 disables it, and Option5 re-enables Frame1 so Text1 can
    // be typed, giving "001".
    QTest::newRow("back to Option1 and Option5, Check3 kept")
        << QStringList{"Option4", "Check3", "Option1", "Option6", "Option5", "Text1=/x/"}
        << QStringList{"Option1", "Option5", "Check3"} << "/x/"
        << ";"
        << "001";
  }

  // The inner block is the first session; its window is destroyed at the closing brace, before the
  // restart reads the settings back.
  void restartKeepsOptions() {
    QFETCH(QStringList, changes);
    QFETCH(QStringList, selected);
    QFETCH(QString, text1);
    QFETCH(QString, text2);
    QFETCH(QString, enabled);
    // "<desktop>" is resolved at run time because the desktop folder depends on the machine.
    if (text1 == "<desktop>") text1 = quillmere::GetDesktopFolder();
    {
      ModalAnswerer answerer;
      auto form = Load(answerer);
      for (const QString& change : changes) {
        // The part before '=' is the control name. A plain click entry has no '=' and yields the
        // whole string.
        const QString name = change.section('=', 0, 0);
        if (change.contains('=')) {
          // Typed, keystroke by keystroke, over what the box held.
          auto* box = Control<QLineEdit>(*form, qPrintable(name));
          // Requiring the control to be enabled makes each row's order of changes matter: a
          // disabled control would silently ignore typing or clicks.
          QVERIFY2(box->isEnabled(), qPrintable(name));
          box->selectAll();
          QTest::keyClicks(box, change.section('=', 1));
        } else {
          auto* control = Control<QAbstractButton>(*form, qPrintable(name));
          QVERIFY2(control->isEnabled(), qPrintable(name));
          control->click();
        }
      }
      QVERIFY(answerer.boxes.empty());
    }
    // Both texts are stored exactly as they were left.
    QCOMPARE(Stored("Text1"), text1);
    QCOMPARE(Stored("Text2"), text2);
    Store("Snapshot", "recorded");
    samples_recorded_.clear();

    ModalAnswerer answerer;
    auto form = Load(answerer);
    QVERIFY2(answerer.boxes.empty(), qPrintable(answerer.Texts().join(" | ")));
    // Each of the nine option controls must be on exactly when its name is in "selected".
    for (const char* name : {"Option1", "Option2", "Option3", "Option4", "Option5", "Option6",
                             "Check1", "Check2", "Check3"}) {
      QVERIFY2(Control<QAbstractButton>(*form, name)->isChecked() == selected.contains(name), name);
    }
    QCOMPARE(Control<QLineEdit>(*form, "Text1")->text(), text1);
    QCOMPARE(Control<QLineEdit>(*form, "Text2")->text(), text2);
    // The three enabled states are joined as digits, for example "110" for Text2 on, Check3 on and
    // Frame1 off.
    QCOMPARE(QString::number(Control<QLineEdit>(*form, "Text2")->isEnabled()) +
                 QString::number(Control<QCheckBox>(*form, "Check3")->isEnabled()) +
                 QString::number(Control<QGroupBox>(*form, "Frame1")->isEnabled()),
             enabled);
    QVERIFY(samples_recorded_.isEmpty());
    // The file list is not restored: the restart begins with an empty list.
    QCOMPARE(form->FileCount(), 0);
  }

  void separatorOptionsSaveAndEnable_data() {
    // Holds the four stored option values joined by spaces, each "True" or "False".
    QTest::addColumn<QString>("stored");  // Option1..Option4 as saved
    QTest::addColumn<bool>("text2_enabled");
    QTest::addColumn<bool>("check3_enabled");
    QTest::newRow("Option1") << "True False False False" << false << false;
    QTest::newRow("Option2") << "False True False False" << false << true;
    QTest::newRow("Option3") << "False False True False" << true << true;
    QTest::newRow("Option4") << "False False False True" << false << true;
  }

  void separatorOptionsSaveAndEnable() {
    QFETCH(QString, stored);
    QFETCH(bool, text2_enabled);
    QFETCH(bool, check3_enabled);
    ModalAnswerer answerer;
    auto form = Load(answerer);
    // Start from another option so that the click changes something.
    const QString clicked = QTest::currentDataTag();
    // For the Option3 row the first click goes to Option2; every other row starts from Option3.
    // For example, the Option1 row clicks Option3 and then Option1.
    Control<QRadioButton>(*form, clicked == "Option3" ? "Option2" : "Option3")->click();
    Control<QRadioButton>(*form, qPrintable(clicked))->click();
    // The options are exclusive, and all four are stored on a change: only the clicked one reads
    // "True".
    QCOMPARE(
        QStringList({Stored("Option1"), Stored("Option2"), Stored("Option3"), Stored("Option4")})
            .join(' '),
        stored);
    // Text2 is enabled only with Option3, and Check3 with any option but Option1.
    QCOMPARE(Control<QLineEdit>(*form, "Text2")->isEnabled(), text2_enabled);
    QCOMPARE(Control<QCheckBox>(*form, "Check3")->isEnabled(), check3_enabled);
  }

  void checksOutputOptionsAndTextsSave() {
    ModalAnswerer answerer;
    auto form = Load(answerer);
    // Checks are stored as "1" and "0", unlike options, which are stored as "True" and "False".
    for (const char* name : {"Check1", "Check2"}) {
      auto* box = Control<QCheckBox>(*form, name);
      box->click();
      QCOMPARE(Stored(name), QString("1"));
      box->click();
      QCOMPARE(Stored(name), QString("0"));
    }
    // Option2 enables Check3 first; a click on the disabled check box would change nothing.
    Control<QRadioButton>(*form, "Option2")->click();
    auto* check3 = Control<QCheckBox>(*form, "Check3");
    QTest::mouseClick(check3, Qt::LeftButton, {}, check3->rect().center());
    QCOMPARE(Stored("Check3"), QString("1"));

    // Option6 disables Text1 and its "..." button, and Option5 turns both back on; each click
    // stores both options.
    Control<QRadioButton>(*form, "Option6")->click();
    QCOMPARE(Stored("Option5"), QString("False"));
    QCOMPARE(Stored("Option6"), QString("True"));
    QVERIFY(!Control<QLineEdit>(*form, "Text1")->isEnabled());
    QVERIFY(!Control<QPushButton>(*form, "PushButton4")->isEnabled());
    Control<QRadioButton>(*form, "Option5")->click();
    QCOMPARE(Stored("Option5"), QString("True"));
    QCOMPARE(Stored("Option6"), QString("False"));
    QVERIFY(Control<QLineEdit>(*form, "Text1")->isEnabled());
    QVERIFY(Control<QPushButton>(*form, "PushButton4")->isEnabled());

    // Every keystroke is saved, and any text is accepted.
    auto* text1 = Control<QLineEdit>(*form, "Text1");
    // Typing "no/such" and then Backspace stores "no/such" and then "no/suc".
    text1->clear();
    QTest::keyClicks(text1, "no/such");
    QCOMPARE(Stored("Text1"), QString("no/such"));
    QTest::keyClick(text1, Qt::Key_Backspace);
    QCOMPARE(Stored("Text1"), QString("no/suc"));
    auto* text2 = Control<QLineEdit>(*form, "Text2");
    // A change made by setText, with no keystrokes, is stored as well, spaces included.
    text2->setText(" ab ");
    QCOMPARE(Stored("Text2"), QString(" ab "));
    QVERIFY(answerer.boxes.empty());
  }

  // The browse seam records who asked, the title and the starting folder, and returns whatever
  // `answer` holds at the time of the click.
  void outputFolderButton() {
    struct Call {
      QWidget* owner;
      QString title;
      QString initial;
    };
    std::vector<Call> calls;
    QString answer;
    Form1Seams seams;
    seams.browse_for_folder = [&](QWidget* owner, const QString& title, const QString& initial) {
      calls.push_back({owner, title, initial});
      return answer;
    };
    ModalAnswerer answerer;
    auto form = Load(answerer, seams);
    auto* text1 = Control<QLineEdit>(*form, "Text1");
    auto* button = Control<QPushButton>(*form, "PushButton4");

    // The chosen folder gains a trailing "/" in Text1 and its setting, while LastFolderDot keeps
    // it without one. The first call starts from "" because no folder has been chosen yet.
    answer = "/data/out";
    button->click();
    QCOMPARE(calls.size(), size_t{1});
    QCOMPARE(calls[0].owner, form.get());
    QCOMPARE(calls[0].title, QString("Please select folder:"));
    QCOMPARE(calls[0].initial, QString(""));
    QCOMPARE(text1->text(), QString("/data/out/"));
    QCOMPARE(Stored("Text1"), QString("/data/out/"));
    QCOMPARE(Stored("LastFolderDot"), QString("/data/out"));

    // An empty answer counts as cancel: nothing changes, but the dialog started from the last
    // chosen folder.
    answer = "";
    button->click();
    QCOMPARE(calls[1].initial, QString("/data/out"));
    QCOMPARE(text1->text(), QString("/data/out/"));
    QCOMPARE(Stored("LastFolderDot"), QString("/data/out"));

    // A root folder already ends in "/", so it gets no second slash.
    answer = "/";
    button->click();
    QCOMPARE(text1->text(), QString("/"));
    QCOMPARE(Stored("LastFolderDot"), QString("/"));
    QVERIFY(answerer.boxes.empty());
  }

  // Runs the real folder dialog. on_dialog handles each dialog that appears, and any dialog that
  // is not a file dialog is closed.
  void folderPickerDialog() {
    QTemporaryDir root;
    QDir(root.path()).mkpath("start/inner");
    const QString start = root.path() + "/start";
    QString title_seen;
    QString directory_seen;
    ModalAnswerer answerer;
    bool cancel = true;
    answerer.on_dialog = [&](QWidget* dialog) {
      auto* file_dialog = qobject_cast<QFileDialog*>(dialog);
      if (file_dialog == nullptr) {
        dialog->close();
        return;
      }
      title_seen = file_dialog->windowTitle();
      directory_seen = file_dialog->directory().absolutePath();
      // Cancelling must return an empty string; accepting after moving into "inner" must return
      // that folder's absolute path.
      if (cancel) {
        file_dialog->reject();
      } else {
        file_dialog->setDirectory(start + "/inner");
        // Called through QDialog, accept still dispatches virtually to the file dialog's own
        // override.
        static_cast<QDialog*>(file_dialog)->accept();
      }
    };
    QCOMPARE(quillmere::BrowseForFolder(nullptr, "Please select folder:", start), QString());
    QCOMPARE(title_seen, QString("Please select folder:"));
    QCOMPARE(directory_seen, QDir(start).absolutePath());

    cancel = false;
    QCOMPARE(quillmere::BrowseForFolder(nullptr, "Please select folder:", start),
             QDir(start + "/inner").absolutePath());
  }

  void failingStartupStepShowsOneErrorBox_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("file");  // a broken program file, made instead of a setting
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("line");
    // The skin path is made a folder, so reading it fails with a path/file access error at step
    // 100.
    QTest::newRow("skin file unreadable") << ""
                                          << ""
                                          << "x/o.cjs"
                                          << "Path/File access error" << 100;
    QTest::newRow("pointer file no picture") << ""
                                             << ""
                                             << "HAND-M.CUR"
                                             << "Invalid picture" << 106;
    // A value that is not a boolean fails the Option2 restore at step 136 with a type mismatch.
    QTest::newRow("Option2 not a boolean") << "Option2"
                                           << "maybe"
                                           << ""
                                           << "Type mismatch" << 136;
    // "5" is a number but not a state the check box can take, so Check3 gives "Invalid property
    // value". Check1's "abc" is not a number at all and gives a type mismatch.
    QTest::newRow("Check3 out of range") << "Check3"
                                         << "5"
                                         << ""
                                         << "Invalid property value" << 142;
    QTest::newRow("Check1 not a number") << "Check1"
                                         << "abc"
                                         << ""
                                         << "Type mismatch" << 168;
    // An empty stored value also counts as a type mismatch for an option.
    QTest::newRow("Option5 not a boolean") << "Option5"
                                           << ""
                                           << ""
                                           << "Type mismatch" << 172;
  }

  // Check2 is stored as "1" in every row, so a checked Check2 afterwards shows that later steps
  // still ran after the broken one.
  void failingStartupStepShowsOneErrorBox() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, file);
    QFETCH(QString, description);
    QFETCH(int, line);
    if (!key.isEmpty()) Store(key, value);
    Store("Check2", "1");
    // mkpath creates "x/o.cjs" as a folder, so a file read of that path fails.
    if (file == "x/o.cjs") QDir(program_folder_->path()).mkpath(file);  // a folder, not a file
    if (file == "HAND-M.CUR") {
      quillmere::testing::WriteFile(program_folder_->path() + "/" + file, "not a cursor");
    }

    ModalAnswerer answerer;
    auto form = Load(answerer);
    // Exactly one warning box with one button. Its text is built the way the window builds it: no
    // support address, then converted for display.
    QCOMPARE(answerer.boxes.size(), size_t{1});
    const auto& box = answerer.boxes[0];
    QCOMPARE(box.title, QString("Application Error"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, 1);
    QCOMPARE(box.text, quillmere::DisplayText(quillmere::ErrorBoxText(
                           description, "Tarnwick2019/09/26.Form1.Form_Load", line, "")));

    // The other steps are done and the window opens.
    QCOMPARE(form->windowTitle(), QString("Quillmere"));
    QCOMPARE(Control<QTreeView>(*form, "ListView1")->header()->sectionSize(0), Px(7000));
    QVERIFY(Control<QCheckBox>(*form, "Check2")->isChecked());
    QVERIFY(Control<QRadioButton>(*form, "Option1")->isChecked());
    QVERIFY(Control<QRadioButton>(*form, "Option5")->isChecked());
    // Despite the error, the window must still show on screen.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

  // Each stored state is read back at a step of its own, which users quote
  // from the ErrorBox: a state the control cannot take names that step, the
  // control keeps the state it was built with, and the restore goes on.
  void storedStateReadAtItsOwnStep_data() {
    // "line" is the step each control's restore reports. Option1 and Option5 are the ones built
    // checked.
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("built_on");  // the state the control keeps
    QTest::newRow("Option1") << 134 << true;
    QTest::newRow("Option2") << 136 << false;
    QTest::newRow("Option3") << 138 << false;
    QTest::newRow("Option4") << 140 << false;
    QTest::newRow("Check3") << 142 << false;
    QTest::newRow("Check1") << 168 << false;
    QTest::newRow("Check2") << 170 << false;
    QTest::newRow("Option5") << 172 << true;
    QTest::newRow("Option6") << 174 << false;
  }

  // Each row stores "none" for its own control, and "|" for Text2 to show that the later restores
  // still happen.
  void storedStateReadAtItsOwnStep() {
    QFETCH(int, line);
    QFETCH(bool, built_on);
    const char* key = QTest::currentDataTag();
    Store(key, "none");
    Store("Text2", "|");
    ModalAnswerer answerer;
    auto form = Load(answerer);
    QCOMPARE(answerer.Texts(),
             QStringList{quillmere::DisplayText(quillmere::ErrorBoxText(
                 "Type mismatch", "Tarnwick2019/09/26.Form1.Form_Load", line, ""))});
    QCOMPARE(Control<QAbstractButton>(*form, key)->isChecked(), built_on);
    // A failed restore leaves the stored value as it was, rather than overwriting it.
    QCOMPARE(Stored(key), QString("none"));
    QCOMPARE(Control<QLineEdit>(*form, "Text2")->text(), QString("|"));
  }

  // Every stored state broken at once: one box for each, in the order of
  // the steps, and the window opens as built.
  void everyStoredStateBroken() {
    // The keys are stored out of order; the boxes must still come in step order.
    for (const char* key : {"Option6", "Check2", "Check1", "Option4", "Option1", "Option2",
                            "Option3", "Check3", "Option5"}) {
      Store(key, "x");
    }
    ModalAnswerer answerer;
    auto form = Load(answerer);
    QStringList lines;
    for (const QString& text : answerer.Texts()) lines << text.section(' ', -1);
    QCOMPARE(lines, QStringList({"134", "136", "138", "140", "142", "168", "170", "172", "174"}));
    // Every control falls back to how it was built. Option1 leaves Text2 and Check3 disabled, and
    // Option5 leaves Frame1 enabled.
    QVERIFY(Control<QRadioButton>(*form, "Option1")->isChecked());
    QVERIFY(Control<QRadioButton>(*form, "Option5")->isChecked());
    QVERIFY(!Control<QLineEdit>(*form, "Text2")->isEnabled());
    QVERIFY(!Control<QCheckBox>(*form, "Check3")->isEnabled());
    QVERIFY(Control<QGroupBox>(*form, "Frame1")->isEnabled());
  }

  // A short message gets a box as wide as its title needs, whatever kind of
  // box it is: the title must read in full in the title bar.
  void boxesWideEnoughForTheirTitles() {
    ModalAnswerer answerer;
    auto form = Load(answerer);
    // Four boxes of three kinds: a plain message, an error box, a yes/no question, and a plain
    // message with a much longer title.
    form->ShowPlainMessage("Done.");
    form->ShowErrorBox("x", "y", 1);
    quillmere::AskYesNo(form.get(), "Quillmere", "?");
    quillmere::ShowPlainMessage(form.get(), "A much longer title for a box than Quillmere",
                                "Done.");
    QCOMPARE(answerer.boxes.size(), size_t{4});
    const QFontMetrics metrics(QApplication::font());
    for (const auto& box : answerer.boxes) {
      // Each box must be at least the title's width plus three line heights, and at least what
      // BoxWidthForTitle asks for.
      QVERIFY2(box.width >= metrics.horizontalAdvance(box.title) + 3 * metrics.height(),
               qPrintable(box.title));
      QVERIFY2(box.width >= quillmere::BoxWidthForTitle(box.title), qPrintable(box.title));
    }
    QCOMPARE(answerer.boxes[0].title, QString("Quillmere"));
    QCOMPARE(answerer.boxes[1].title, QString("Application Error"));
    // "Application Error" is longer than "Quillmere", so its box is wider; the fourth, longest
    // title is wider still.
    QVERIFY(answerer.boxes[1].width > answerer.boxes[0].width);
    QVERIFY(answerer.boxes[3].width > answerer.boxes[1].width);
  }

  void errorBoxText() {
    // With an address, the text is the description, CR LF, "in <where> at line N", then CR CR and
    // a request naming the address.
    QCOMPARE(quillmere::ErrorBoxText("Disk full", "Here.There", 200, "help@example.org"),
             QString("Disk full\r\nin Here.There at line 200\r\rPlease email screenshot of this "
                     "message to help@example.org"));
    // Without an address, the text ends after the line number.
    QCOMPARE(quillmere::ErrorBoxText("Disk full", "Here.There", 200, ""),
             QString("Disk full\r\nin Here.There at line 200"));
    // CR LF becomes one line feed, and each lone CR becomes one, so "a\r\nb\r\rc" gives
    // "a\nb\n\nc".
    QCOMPARE(quillmere::DisplayText("a\r\nb\r\rc"), QString("a\nb\n\nc"));
  }

  // The ErrorBox names the support address of the settings, and nobody while
  // none is set; the program never writes one.
  void errorBoxNamesTheSupportAddressSet() {
    // A bad Check1 forces exactly one box, at step 168, whose text can then be compared.
    Store("Check1", "abc");
    {
      ModalAnswerer answerer;
      auto form = Load(answerer);
      QCOMPARE(answerer.Texts(),
               QStringList{"Type mismatch\nin Tarnwick2019/09/26.Form1.Form_Load at line 168"});
    }
    // Start-up did not write a support address of its own.
    QCOMPARE(Stored("SupportAddress"), QString("<none>"));
    // Once the address is set, the same box gains a blank line and the request naming it.
    Store("SupportAddress", "help@example.org");
    ModalAnswerer answerer;
    auto form = Load(answerer);
    QCOMPARE(answerer.Texts(),
             QStringList{"Type mismatch\nin Tarnwick2019/09/26.Form1.Form_Load at line 168\n\n"
                         "Please email screenshot of this message to help@example.org"});
  }

  // A style sheet in x/o.cjs is applied verbatim. The window's white background gives way to the
  // application's button colour, which the option buttons, checks, frames and label fill
  // themselves with, while the list and the text box do not.
  void skinApplied() {
    const QString sheet = "QPushButton { color: #123456; }";
    quillmere::testing::WriteFile(program_folder_->path() + "/x/o.cjs", sheet.toUtf8());
    ModalAnswerer answerer;
    auto form = Load(answerer);
    QVERIFY(answerer.boxes.empty());
    QCOMPARE(form->styleSheet(), sheet);
    const QColor face = QApplication::palette().color(QPalette::Button);
    QCOMPARE(form->palette().color(QPalette::Window), face);
    for (const char* name : {"Option1", "Option6", "Check1", "Frame4", "Frame1", "Label1"}) {
      auto* control = form->findChild<QWidget*>(name);
      QVERIFY2(control->autoFillBackground(), name);
      QCOMPARE(control->palette().color(QPalette::Window), face);
    }
    QVERIFY(!Control<QTreeView>(*form, "ListView1")->autoFillBackground());
    QVERIFY(!Control<QLineEdit>(*form, "Text1")->autoFillBackground());
  }

  // CursorFile(5, 7) makes a cursor file whose hot spot is (5, 7).
  void pointerFromCursorFile() {
    quillmere::testing::WriteFile(program_folder_->path() + "/HAND-M.CUR",
                                  quillmere::testing::CursorFile(5, 7));
    ModalAnswerer answerer;
    auto form = Load(answerer);
    QVERIFY(answerer.boxes.empty());
    // The hand over a button is the file's picture, with the file's hot spot.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(Control<QPushButton>(*form, "PushButton9"), &enter);
    // Entering a button puts the file's 32 by 32 picture on the window's cursor.
    QCOMPARE(form->cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(form->cursor().hotSpot(), QPoint(5, 7));
    QCOMPARE(form->cursor().pixmap().size(), QSize(32, 32));
  }

  void siteOpensOnSevenOnly_data() {
    QTest::addColumn<int>("drawn");
    QTest::addColumn<QString>("address");  // the MakerSiteAddress setting; "<none>": not set
    QTest::addColumn<QString>("opened");   // "" for nothing
    // Only a draw of 7 opens anything, and then only an http or https address with a host.
    // Surrounding spaces are trimmed; file, mailto, empty and host-less addresses open nothing.
    const QString site = "https://lists.example.org/quillmere/";
    QTest::newRow("1") << 1 << site << "";
    QTest::newRow("6") << 6 << site << "";
    QTest::newRow("7") << 7 << site << site;
    QTest::newRow("100") << 100 << site << "";
    QTest::newRow("7, plain http") << 7 << "http://example.org"
                                   << "http://example.org";
    QTest::newRow("7, spaces around") << 7 << " " + site + " " << site;
    QTest::newRow("7, no address set") << 7 << "<none>"
                                       << "";
    QTest::newRow("7, empty address") << 7 << ""
                                      << "";
    QTest::newRow("7, a file") << 7 << "file:///etc/passwd"
                               << "";
    QTest::newRow("7, a program's scheme") << 7 << "mailto:help@example.org"
                                           << "";
    QTest::newRow("7, not an address") << 7 << "https://"
                                       << "";
  }

  void siteOpensOnSevenOnly() {
    QFETCH(int, drawn);
    QFETCH(QString, address);
    QFETCH(QString, opened);
    if (address != "<none>") Store("MakerSiteAddress", address);
    Form1Seams seams;
    seams.draw_site_number = [drawn] { return drawn; };
    ModalAnswerer answerer;
    auto form = Load(answerer, seams);
    // At most one address opens per start.
    QCOMPARE(opened_.size(), size_t{opened.isEmpty() ? 0u : 1u});
    if (!opened.isEmpty()) QCOMPARE(opened_[0], QUrl(opened));
    // The address is the user's to set; the program never writes it.
    QCOMPARE(Stored("MakerSiteAddress"), address);
    QVERIFY(answerer.boxes.empty());
    // Calls the real draw, outside the seam, to check that it stays within 1 to 100.
    const int draw = quillmere::DrawSiteNumber();
    QVERIFY(draw >= 1 && draw <= 100);
  }

  void appTitle_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("title");
    // As the rows show, the last word is always dropped once, and further words while the title is
    // over 40 characters and a space remains. The 53-character name loses "Pro", "Files" and
    // "Text" to reach 38; a 50-character first word stays whole.
    QTest::newRow("no space") << "Quillmere"
                              << "Quillmere";
    QTest::newRow("short name loses a word") << "Quillmere Duplicate Remover"
                                             << "Quillmere Duplicate";
    QTest::newRow("long name cut to 40") << "Quillmere Duplicate Entity Remover For Text Files Pro"
                                         << "Quillmere Duplicate Entity Remover For";
    QTest::newRow("exactly 40 after one cut") << QString(40, 'a') + " b" << QString(40, 'a');
    QTest::newRow("long first word") << QString(50, 'a') + " b c" << QString(50, 'a');
  }

  void appTitle() {
    QFETCH(QString, product);
    QFETCH(QString, title);
    QCOMPARE(quillmere::AppTitleFromProductName(product), title);
  }

  // A path too long for the column shows its file name, shortened in the
  // middle, and the full path as the hint over it; other entries and the
  // empty part of the list keep the list's own hint.
  void longPathsShortenedInTheMiddle() {
    ModalAnswerer answerer;
    auto form = Load(answerer);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto* list = Control<QTreeView>(*form, "ListView1");
    // Two 40-character folders make the path too long for the 467-pixel column.
    const QString x = QString(40, 'x'), y = QString(40, 'y');
    const QString folder = "/home/ada/" + x + "/" + y + "/";
    // Clears the list, adds the path with a short second entry, and returns a picture of the list
    // as drawn.
    auto shown = [&](const QString& path) {
      form->findChild<QPushButton*>("PushButton8")->click();
      form->AddFileToList(QStringList{path, "/s/a.txt"});
      QCoreApplication::processEvents();
      return list->viewport()->grab().toImage();
    };
    // Told apart by their file names alone: the names show.
    const QImage alpha = shown(folder + "alpha.txt");
    // Paths that differ only in the file name draw differently, so the end of the name stays
    // visible.
    QVERIFY(alpha != shown(folder + "omega.txt"));
    // Told apart by a folder in the middle alone: that is what is cut.
    const QString middle_r = "/home/ada/" + x + "/r/" + y + "/omega.txt";
    // Paths that differ only in a middle folder draw identically, because the middle is what gets
    // cut.
    const QImage middle_q = shown("/home/ada/" + x + "/q/" + y + "/omega.txt");
    QCOMPARE(middle_q, shown(middle_r));

    // A negative row aims just above the bottom of the viewport, below every entry.
    auto hint_at = [&](int row) {
      QToolTip::hideText();
      const QPoint at = row < 0 ? QPoint(20, list->viewport()->height() - 5)
                                : list->visualRect(list->model()->index(row, 0)).center();
      QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
      QApplication::sendEvent(list->viewport(), &help);
      return QToolTip::text();
    };
    // Row 0 holds middle_r, the last long path added, so its full path is the hint.
    QCOMPARE(hint_at(0), middle_r);
    QCOMPARE(hint_at(1), QString(quillmere::kListHint));
    QCOMPARE(hint_at(-1), QString(quillmere::kListHint));
    // Widened by its divider, the column shows the path whole: the list's
    // hint again.
    list->header()->resizeSection(0, 3000);
    QCOMPARE(hint_at(0), QString(quillmere::kListHint));
    QToolTip::hideText();
  }

  void listRemovalAndClearing() {
    ModalAnswerer answerer;
    auto form = Load(answerer);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto* list = Control<QTreeView>(*form, "ListView1");
    // A single click selects the entry first, then the double click acts on it.
    auto double_click = [&](int row) {
      const QPoint at = row < 0 ? QPoint(20, list->viewport()->height() - 5)
                                : list->visualRect(list->model()->index(row, 0)).center();
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    };

    // Double-clicking an empty list does nothing.
    double_click(-1);  // empty list
    QCOMPARE(form->FileCount(), 0);

    // Adding the same path twice keeps both entries.
    form->AddFileToList("/a/same.txt");
    form->AddFileToList("/a/same.txt");
    form->AddFileToList(QStringList{"/b/two.txt", "/c/three.txt"});
    QCOMPARE(form->Files(),
             QStringList({"/a/same.txt", "/a/same.txt", "/b/two.txt", "/c/three.txt"}));

    // Double-clicking row 2 removes "/b/two.txt" and keeps the rest in order.
    double_click(2);
    QCOMPARE(form->Files(), QStringList({"/a/same.txt", "/a/same.txt", "/c/three.txt"}));

    // With nothing selected, a double click on empty space removes nothing.
    list->clearSelection();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       QPoint(20, list->viewport()->height() - 5));
    QCOMPARE(form->FileCount(), 3);

    // While busy, the wait cursor shows and both double-click removal and Clear List are ignored.
    form->SetBusy(true);
    QCOMPARE(form->cursor().shape(), Qt::WaitCursor);
    double_click(0);
    Control<QPushButton>(*form, "PushButton8")->click();
    QCOMPARE(form->FileCount(), 3);
    form->SetBusy(false);
    QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);

    // Clear List empties the list, and a second press on an empty list is harmless.
    Control<QPushButton>(*form, "PushButton8")->click();
    QCOMPARE(form->FileCount(), 0);
    Control<QPushButton>(*form, "PushButton8")->click();
    QCOMPARE(form->FileCount(), 0);
    QVERIFY(answerer.boxes.empty());
  }

  void hundredThousandEntries() {
    ModalAnswerer answerer;
    auto form = Load(answerer);
    form->show();
    QStringList paths;
    // 100000 paths in one call, then one more on its own, must all become rows in order, with the
    // last at index 100000.
    for (int i = 0; i < 100000; ++i) paths << QString("/data/file%1.txt").arg(i);
    form->AddFileToList(paths);
    form->AddFileToList("/data/last.txt");
    auto* list = Control<QTreeView>(*form, "ListView1");
    QCOMPARE(list->model()->rowCount(), 100001);
    list->scrollToBottom();
    QCOMPARE(list->model()->index(100000, 0).data().toString(), QString("/data/last.txt"));
  }
};

// Generates main, which creates the application and runs every test slot. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"
