// SPDX-License-Identifier: GPL-3.0-or-later
// The window for a user of a screen reader or of the keyboard alone, seen
// through Qt's accessibility interface (what AT-SPI hands a screen reader)
// and driven by key events: every control named and described, with the
// role and states it has; the list reordered and emptied from the keyboard;
// the keyboard's focus visible wherever it goes.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <map>
#include <memory>

#include "tests/ui/box_lines.h"
#include "tests/ui/form_controls.h"
#include "tests/ui/gate_env.h"
#include "tests/ui/modal_answerer.h"
#include "tests/ui/test_files.h"
#include "ui/error_box.h"
#include "ui/form1.h"
#include "ui/run_texts.h"
#include "ui/startup_helpers.h"
#include "ui/window_palette.h"

using quillmere::Form1;
using quillmere::Form1Seams;
using quillmere::testing::Control;
using quillmere::testing::GateEnv;
using quillmere::testing::ModalAnswerer;
using quillmere::testing::QuietSeams;
using quillmere::testing::WriteFile;

Q_DECLARE_METATYPE(QAccessible::Role)

namespace {

QAccessibleInterface* Accessible(QWidget* widget) {
  return QAccessible::queryAccessibleInterface(widget);
}

QString Name(QWidget* widget) { return Accessible(widget)->text(QAccessible::Name); }

// The entries of the list as a screen reader reads them, top to bottom.
QStringList ReadEntries(QTreeView* list) {
  QAccessibleInterface* tree = Accessible(list);
  QStringList entries;
  for (int i = 0; i < tree->childCount(); ++i) {
    QAccessibleInterface* child = tree->child(i);
    if (child->role() == QAccessible::TreeItem) entries << child->text(QAccessible::Name);
  }
  return entries;
}

// How many pixels of two pictures of one control differ, and by how much at
// most (as a contrast ratio).
struct Change {
  int pixels = 0;
  double most = 1.0;
};

Change Compare(const QImage& before, const QImage& after) {
  Change change;
  if (before.size() != after.size()) return {1 << 30, 21.0};
  for (int y = 0; y < before.height(); ++y) {
    for (int x = 0; x < before.width(); ++x) {
      const QColor a = before.pixelColor(x, y);
      const QColor b = after.pixelColor(x, y);
      if (a == b) continue;
      ++change.pixels;
      change.most = std::max(change.most, quillmere::ContrastRatio(a, b));
    }
  }
  return change;
}

}  // namespace

class WindowAccessibilityTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Form1> Open(quillmere::Env* env = nullptr) {
    Form1Seams seams = QuietSeams(program_folder_->path());
    seams.env = env;
    auto form = std::make_unique<Form1>(std::move(seams));
    form->Form_Load();
    form->show();
    return form;
  }

  std::unique_ptr<QTemporaryDir> program_folder_;

 private slots:
  void initTestCase() {
    quillmere::ApplyApplicationLook();
    QAccessible::setActive(true);
  }

  void init() {
    QSettings("Varnholt", "Quillmere").clear();
    program_folder_ = std::make_unique<QTemporaryDir>();
  }

  // Each control has a name that says what it is (its caption where that
  // says enough), a description of what it does and its proper role, and
  // a screen reader finds it under the window.
  void controlsNamedAndDescribed_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    const struct {
      const char* control;
      QAccessible::Role role;
      const char* name;
    } rows[] = {
        {"ListView1", QAccessible::Tree, "File(s)"},
        {"PushButton1", QAccessible::Button, "Add File(s)"},
        {"PushButton3", QAccessible::Button, "Add All File(s) In Folder"},
        {"PushButton8", QAccessible::Button, "Clear List"},
        {"PushButton9", QAccessible::Button, "Load Sample/Example Files"},
        {"Frame4", QAccessible::Grouping, "Seperation Option"},
        {"Option1", QAccessible::RadioButton,
         "Entities are separated by carriage returns (enters)"},
        {"Option2", QAccessible::RadioButton, "Entities are separated by tabs"},
        {"Option3", QAccessible::RadioButton, "Entities are separated by:"},
        {"Text2", QAccessible::EditableText, "Separation character/s"},
        {"Label1", QAccessible::StaticText, "character/s"},
        {"Check3", QAccessible::CheckBox, "Ignore line breaks between separators"},
        {"Option4", QAccessible::RadioButton, "Entities are separated by spaces"},
        {"Frame3", QAccessible::Grouping, "Options"},
        {"Check1", QAccessible::CheckBox, "Ignore case when considering duplicates"},
        {"Check2", QAccessible::CheckBox, "Save removed duplicates to another file"},
        {"Frame5", QAccessible::Grouping, "Save Option"},
        {"Option5", QAccessible::RadioButton, "Save results to this folder:"},
        {"Frame1", QAccessible::Grouping, "Output folder"},
        {"Text1", QAccessible::EditableText, "Output folder"},
        {"PushButton4", QAccessible::Button, "Choose output folder"},
        {"Option6", QAccessible::RadioButton,
         "Save results in folder of original file (overwrite)"},
        {"PushButton2", QAccessible::Button, "Start Removing"},
        {"ProgressBar1", QAccessible::ProgressBar, "Progress Bar"},
    };
    for (const auto& row : rows) {
      QTest::newRow(row.control) << row.control << row.role << row.name;
    }
  }

  void controlsNamedAndDescribed() {
    QFETCH(QString, control);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    ModalAnswerer answerer;
    auto form = Open();
    auto* widget = form->findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    QAccessibleInterface* seen = Accessible(widget);
    QVERIFY(seen != nullptr && seen->isValid());
    QCOMPARE(seen->role(), role);
    QCOMPARE(seen->text(QAccessible::Name), name);
    QVERIFY2(seen->text(QAccessible::Description).size() > 10,
             qPrintable(seen->text(QAccessible::Description)));
    QVERIFY(seen->text(QAccessible::Description) != seen->text(QAccessible::Name));
    // Everything a user acts on takes the keyboard's focus.
    if (role != QAccessible::Grouping && role != QAccessible::StaticText &&
        role != QAccessible::ProgressBar) {
      QVERIFY(seen->state().focusable);
    }
    QAccessibleInterface* window = Accessible(form.get());
    QAccessibleInterface* up = seen;
    while (up != nullptr && up != window) up = up->parent();
    QCOMPARE(up, window);
    QCOMPARE(window->text(QAccessible::Name), QString("Quillmere"));
    QVERIFY(!window->text(QAccessible::Description).isEmpty());
  }

  // What the states tell follows the controls: selected options, ticked
  // boxes, controls that are off.
  void statesFollowTheControls() {
    ModalAnswerer answerer;
    auto form = Open();
    auto state = [&](const char* name) {
      return Accessible(form->findChild<QWidget*>(name))->state();
    };
    QVERIFY(state("Option1").checked);
    QVERIFY(!state("Option3").checked);
    QVERIFY(state("Text2").disabled);
    QVERIFY(state("Check3").disabled);
    QVERIFY(!state("Text1").disabled);
    QTest::keyClick(Control<QRadioButton>(*form, "Option3"), Qt::Key_Space);
    QVERIFY(state("Option3").checked);
    QVERIFY(!state("Option1").checked);
    QVERIFY(!state("Text2").disabled);
    QVERIFY(!state("Check3").disabled);
    QTest::keyClick(Control<QAbstractButton>(*form, "Check1"), Qt::Key_Space);
    QVERIFY(state("Check1").checked);
    Control<QRadioButton>(*form, "Option6")->click();
    QVERIFY(state("Text1").disabled);
    QVERIFY(state("PushButton4").disabled);
  }

  // The bar names the file being processed, not only the share done.
  void progressTellsTheFile() {
    WriteFile(program_folder_->path() + "/in/a.txt", "x\ny\nx\n");
    GateEnv gate;
    gate.HoldAt([](const std::string& path) { return path.ends_with("/in/a.txt"); });
    ModalAnswerer answerer;
    auto form = Open(&gate);
    auto* bar = Control<QProgressBar>(*form, "ProgressBar1");
    Control<QRadioButton>(*form, "Option6")->click();
    form->AddFileToList(program_folder_->path() + "/in/a.txt");
    QSignalSpy finished(form.get(), &Form1::RunFinished);
    Control<QPushButton>(*form, "PushButton2")->click();
    QTRY_VERIFY(gate.Held());
    QTRY_COMPARE(Name(bar), QString("Processing: a.txt"));
    QCOMPARE(Name(Control<QPushButton>(*form, "PushButton2")), QString("Stop"));
    gate.Open();
    QVERIFY(finished.wait(20000));
    QCOMPARE(Name(bar), QString("Progress Bar"));
  }

  // Alt+Up and Alt+Down move the selected entry as dragging it would,
  // Delete removes it and selects the one that takes its place; neither
  // while a run goes. A screen reader reads the new order.
  void listReorderedAndEmptiedByKeyboard() {
    ModalAnswerer answerer;
    auto form = Open();
    auto* list = Control<QTreeView>(*form, "ListView1");
    form->AddFileToList(QStringList{"/l/a.txt", "/l/b.txt", "/l/c.txt"});
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Down);
    auto selected = [&] {
      const QModelIndexList rows = list->selectionModel()->selectedRows();
      return rows.size() == 1 ? rows[0].row() : -1;
    };
    QCOMPARE(selected(), 0);
    const struct {
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      QStringList files;
      int selected;
    } steps[] = {
        {Qt::Key_Down, Qt::AltModifier, {"/l/b.txt", "/l/a.txt", "/l/c.txt"}, 1},
        {Qt::Key_Down, Qt::AltModifier, {"/l/b.txt", "/l/c.txt", "/l/a.txt"}, 2},
        {Qt::Key_Down, Qt::AltModifier, {"/l/b.txt", "/l/c.txt", "/l/a.txt"}, 2},
        {Qt::Key_Up, Qt::AltModifier, {"/l/b.txt", "/l/a.txt", "/l/c.txt"}, 1},
        {Qt::Key_Up, Qt::AltModifier, {"/l/a.txt", "/l/b.txt", "/l/c.txt"}, 0},
        {Qt::Key_Up, Qt::AltModifier, {"/l/a.txt", "/l/b.txt", "/l/c.txt"}, 0},
        {Qt::Key_Down, Qt::NoModifier, {"/l/a.txt", "/l/b.txt", "/l/c.txt"}, 1},
        {Qt::Key_Delete, Qt::NoModifier, {"/l/a.txt", "/l/c.txt"}, 1},
        {Qt::Key_Delete, Qt::NoModifier, {"/l/a.txt"}, 0},
        {Qt::Key_Delete, Qt::NoModifier, {}, -1},
        {Qt::Key_Delete, Qt::NoModifier, {}, -1},
    };
    for (const auto& step : steps) {
      QTest::keyClick(list, step.key, step.modifiers);
      QCOMPARE(form->Files(), step.files);
      QCOMPARE(ReadEntries(list), step.files);
      QCOMPARE(selected(), step.selected);
    }

    // Under a run, the list stays as the run takes it.
    WriteFile(program_folder_->path() + "/in/a.txt", "x\ny\n");
    WriteFile(program_folder_->path() + "/in/b.txt", "x\ny\n");
    GateEnv gate;
    gate.HoldAt([](const std::string& path) { return path.ends_with("/in/a.txt"); });
    auto held = Open(&gate);
    auto* held_list = Control<QTreeView>(*held, "ListView1");
    Control<QRadioButton>(*held, "Option6")->click();
    const QStringList files = {program_folder_->path() + "/in/a.txt",
                               program_folder_->path() + "/in/b.txt"};
    held->AddFileToList(files);
    held_list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(held_list, Qt::Key_Down);
    QSignalSpy finished(held.get(), &Form1::RunFinished);
    Control<QPushButton>(*held, "PushButton2")->click();
    QTRY_VERIFY(gate.Held());
    QTest::keyClick(held_list, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(held_list, Qt::Key_Delete);
    QCOMPARE(held->Files(), files);
    gate.Open();
    QVERIFY(finished.wait(20000));
  }

  // The option panel from the keyboard: the arrow keys choose within a
  // group of option buttons, Space ticks a box and presses a button; each
  // change is saved and sets what depends on it, as a click does.
  void optionsByKeyboard() {
    ModalAnswerer answerer;
    auto form = Open();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    auto* option1 = Control<QRadioButton>(*form, "Option1");
    option1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(option1, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("Option2"));
    QVERIFY(Control<QRadioButton>(*form, "Option2")->isChecked());
    QCOMPARE(QSettings("Varnholt", "Quillmere").value("Option2").toString(), QString("True"));
    QCOMPARE(QSettings("Varnholt", "Quillmere").value("Option1").toString(), QString("False"));
    QVERIFY(Control<QAbstractButton>(*form, "Check3")->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QVERIFY(Control<QRadioButton>(*form, "Option3")->isChecked());
    QVERIFY(Control<QLineEdit>(*form, "Text2")->isEnabled());

    auto* option5 = Control<QRadioButton>(*form, "Option5");
    option5->setFocus(Qt::TabFocusReason);
    QTest::keyClick(option5, Qt::Key_Down);
    QVERIFY(Control<QRadioButton>(*form, "Option6")->isChecked());
    QVERIFY(!Control<QLineEdit>(*form, "Text1")->isEnabled());
    QCOMPARE(QSettings("Varnholt", "Quillmere").value("Option6").toString(), QString("True"));

    auto* check1 = Control<QAbstractButton>(*form, "Check1");
    check1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(check1, Qt::Key_Space);
    QVERIFY(check1->isChecked());
    QCOMPARE(QSettings("Varnholt", "Quillmere").value("Check1").toString(), QString("1"));

    form->AddFileToList(QStringList{"/l/a.txt"});
    auto* clear = Control<QPushButton>(*form, "PushButton8");
    clear->setFocus(Qt::TabFocusReason);
    QTest::keyClick(clear, Qt::Key_Space);
    QCOMPARE(form->FileCount(), 0);
    QVERIFY(answerer.boxes.empty());
  }

  // A message that names a path shows it whole on its line, however long,
  // as far as the screen allows; only a path wider than the screen wraps.
  void messagesKeepPathsWhole_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("path_length");
    QTest::addColumn<bool>("whole");
    QTest::newRow("skip message") << "skip" << 80 << true;
    QTest::newRow("notes of a run") << "notes" << 75 << true;
    QTest::newRow("ErrorBox") << "error" << 80 << true;
    QTest::newRow("a path wider than the screen") << "skip" << 400 << false;
  }

  void messagesKeepPathsWhole() {
    QFETCH(QString, kind);
    QFETCH(int, path_length);
    QFETCH(bool, whole);
    // A path of folders with hyphens: every "/" and "-" is a place where a
    // line may break.
    QString path = "/home/ada";
    while (path.size() < path_length - 10) path += "/lists-" + QString::number(path.size());
    path += "/list.txt";
    ModalAnswerer answerer;
    auto form = Open();
    int drawn = 0;
    bool fits_screen = false;
    answerer.on_box = [&](const quillmere::testing::SeenBox&) {
      QMessageBox* box = quillmere::testing::ShownBox();
      drawn = quillmere::testing::DrawnLines(box);
      fits_screen = box->width() <= box->screen()->availableGeometry().width();
    };
    QString text;
    if (kind == "skip") {
      text = quillmere::SkipText(path.toStdString());
      form->ShowPlainMessage(text);
    } else if (kind == "notes") {
      quillmere::RunNotice twice;
      twice.kind = quillmere::RunNotice::Kind::kListedTwice;
      twice.wanted = path.toStdString();
      text = quillmere::NotesText(
          {twice, quillmere::RunNotice::OtherName(path.toStdString(), (path + "1").toStdString(),
                                                  quillmere::OutputKind::kKept, "/in/list.txt")});
      form->ShowPlainMessage(text);
    } else {
      text = quillmere::ErrorBoxText("Disk full: " + path, "Here.There", 200, "");
      form->ShowErrorBox("Disk full: " + path, "Here.There", 200);
    }
    QCOMPARE(answerer.boxes.size(), size_t{1});
    const int lines = static_cast<int>(quillmere::DisplayText(text).split('\n').size() -
                                       quillmere::DisplayText(text).split('\n').count(""));
    if (whole) {
      QCOMPARE(drawn, lines);
    } else {
      QVERIFY(drawn > lines);
    }
    QVERIFY(fits_screen);
  }

  // Moving through the window with Tab, the control that takes the focus
  // always looks different for it, with or without a skin.
  void focusAlwaysVisible_data() {
    QTest::addColumn<bool>("skin");
    QTest::newRow("design look") << false;
    QTest::newRow("skin") << true;
  }

  void focusAlwaysVisible() {
    QFETCH(bool, skin);
    if (skin) {
      WriteFile(program_folder_->path() + "/x/o.cjs",
                quillmere::testing::ReadFile(QUILLMERE_SOURCE_DIR "/resources/x/o.cjs"));
    }
    ModalAnswerer answerer;
    auto form = Open();
    form->AddFileToList(QStringList{"/l/a.txt", "/l/b.txt"});
    // Every control on: Option3 turns on Text2 and Check3.
    Control<QRadioButton>(*form, "Option3")->click();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // Every control that takes the focus from Tab: of a group of option
    // buttons, the selected one (the arrow keys move within the group).
    QList<QWidget*> controls;
    for (QWidget* child : form->findChildren<QWidget*>()) {
      auto* option = qobject_cast<QRadioButton*>(child);
      if ((child->focusPolicy() & Qt::TabFocus) && (option == nullptr || option->isChecked())) {
        controls << child;
      }
    }
    QStringList visited;
    for (int step = 0; step < controls.size() + 2; ++step) {
      std::map<QWidget*, QImage> before;
      for (QWidget* control : controls) before[control] = control->grab().toImage();
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(),
                      Qt::Key_Tab);
      QWidget* focused = QApplication::focusWidget();
      QVERIFY(focused != nullptr);
      if (visited.contains(focused->objectName())) continue;
      visited << focused->objectName();
      const Change change = Compare(before[focused], focused->grab().toImage());
      QVERIFY2(change.pixels >= 20 && change.most >= 3.0,
               qPrintable(focused->objectName() + ": " + QString::number(change.pixels) +
                          " pixels changed, by up to " + QString::number(change.most)));
    }
    QCOMPARE(visited.size(), controls.size());
  }
};

QTEST_MAIN(WindowAccessibilityTest)
#include "window_accessibility_test.moc"
