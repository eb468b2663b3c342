// SPDX-License-Identifier: GPL-3.0-or-later
// Reordering the file list by dragging an entry, and the pointers: the drag
// pointer over the list, the hand over the push buttons, the default
// elsewhere, and the busy pointer that nothing replaces while work goes on.
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "tests/ui/form_controls.h"
#include "tests/ui/gate_env.h"
#include "tests/ui/modal_answerer.h"
#include "tests/ui/test_files.h"
#include "ui/form1.h"

using quillmere::Form1;
using quillmere::Form1Seams;
using Pointer = quillmere::Form1::Pointer;
using quillmere::testing::Control;
using quillmere::testing::ModalAnswerer;
using quillmere::testing::QuietSeams;

namespace {

// The pointer moving over `widget` with no button held, as the window
// system reports it.
void Hover(QWidget* widget, QPoint at = {-1, -1}) {
  if (at == QPoint(-1, -1)) at = widget->rect().center();
  QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

// Where a step of a drag goes: an entry's row, or below the last entry.
constexpr int kBelow = -1;

}  // namespace

class WindowDragTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Form1> Open(const QStringList& entries, Form1Seams seams = {}) {
    seams = QuietSeams(program_folder_->path(), std::move(seams));
    seams.record_samples = [](const QString&) {};
    auto form = std::make_unique<Form1>(std::move(seams));
    form->Form_Load();
    form->AddFileToList(entries);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) qFatal("window not exposed");
    return form;
  }

  static QTreeView* List(Form1& form) { return Control<QTreeView>(form, "ListView1"); }

  static QPoint At(Form1& form, int row) {
    QTreeView* list = List(form);
    if (row == kBelow) return QPoint(20, list->viewport()->height() - 2);
    return list->visualRect(list->model()->index(row, 0)).center();
  }

  static void Press(Form1& form, int row) {
    QTest::mousePress(List(form)->viewport(), Qt::LeftButton, {}, At(form, row));
  }
  static void MoveTo(Form1& form, const QPoint& at) {
    QTest::mouseMove(List(form)->viewport(), at);
  }
  static void Release(Form1& form, const QPoint& at) {
    QTest::mouseRelease(List(form)->viewport(), Qt::LeftButton, {}, at);
  }

  static int SelectedRow(Form1& form) {
    const QModelIndexList rows = List(form)->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows[0].row() : -1;
  }

  std::unique_ptr<QTemporaryDir> program_folder_;

 private slots:
  void init() {
    QSettings("Varnholt", "Quillmere").clear();
    program_folder_ = std::make_unique<QTemporaryDir>();
  }

  void dragStep_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("pressed");
    QTest::addColumn<QList<int>>("moves");  // rows passed, in order
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("dragged");  // row holding the dragged text at the end
    const QStringList five = {"a", "b", "c", "d", "e"};
    QTest::newRow("slowly down three")
        << five << 0 << QList<int>{1, 2, 3} << QStringList{"b", "c", "d", "a", "e"} << 3;
    QTest::newRow("slowly up two")
        << five << 4 << QList<int>{3, 2} << QStringList{"a", "b", "e", "c", "d"} << 2;
    QTest::newRow("skipping entries exchanges two")
        << five << 0 << QList<int>{3} << QStringList{"d", "b", "c", "a", "e"} << 3;
    QTest::newRow("skipping upwards")
        << five << 4 << QList<int>{1, 0} << QStringList{"e", "a", "c", "d", "b"} << 0;
    QTest::newRow("there and back") << five << 1 << QList<int>{2, 3, 2, 1} << five << 1;
    QTest::newRow("staying on the entry") << five << 2 << QList<int>{2, 2} << five << 2;
    QTest::newRow("below the last entry") << five << 1 << QList<int>{kBelow} << five << 1;
    QTest::newRow("below, then on an entry")
        << five << 1 << QList<int>{kBelow, 4} << QStringList{"a", "e", "c", "d", "b"} << 4;
    QTest::newRow("same text exchanges nothing")
        << QStringList{"a", "b", "a", "c"} << 0 << QList<int>{1, 2, 3}
        << QStringList{"b", "c", "a", "a"} << 3;
    QTest::newRow("one entry") << QStringList{"a"} << 0 << QList<int>{0, kBelow} << QStringList{"a"}
                               << 0;
  }

  void dragStep() {
    QFETCH(QStringList, entries);
    QFETCH(int, pressed);
    QFETCH(QList<int>, moves);
    QFETCH(QStringList, order);
    QFETCH(int, dragged);
    ModalAnswerer answerer;
    auto form = Open(entries);
    QCOMPARE(form->ListMousePointer(), Pointer::kDefault);

    Press(*form, pressed);
    QVERIFY(form->ListMouseIsDown());
    QCOMPARE(form->DraggedRow(), pressed);
    QCOMPARE(form->ListMousePointer(), Pointer::kCustom);
    QPoint last = At(*form, pressed);
    for (int row : moves) {
      last = At(*form, row);
      MoveTo(*form, last);
    }
    Release(*form, last);

    QCOMPARE(form->Files(), order);
    QCOMPARE(form->DraggedRow(), dragged);
    QCOMPARE(SelectedRow(*form), dragged);
    QVERIFY(!form->ListMouseIsDown());
    QCOMPARE(form->ListMousePointer(), Pointer::kArrow);
    QCOMPARE(List(*form)->viewport()->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(answerer.boxes.empty());
  }

  // Moving with no button held, or after the release, moves nothing.
  void onlyAPressedEntryTravels() {
    ModalAnswerer answerer;
    const QStringList entries = {"a", "b", "c"};
    auto form = Open(entries);
    Hover(List(*form)->viewport(), At(*form, 1));
    Press(*form, 0);
    Release(*form, At(*form, 0));
    Hover(List(*form)->viewport(), At(*form, 2));
    QCOMPARE(form->Files(), entries);
    QCOMPARE(form->DraggedRow(), 0);  // the release keeps it
  }

  void staleDraggedEntryIsNone() {
    ModalAnswerer answerer;
    auto form = Open({"a", "b", "c"});

    // The dragged entry leaves the list while the button is held.
    Press(*form, 1);
    Control<QPushButton>(*form, "PushButton8")->click();
    QCOMPARE(form->FileCount(), 0);
    form->AddFileToList(QStringList{"x", "y", "z"});
    QCOMPARE(form->DraggedRow(), -1);
    MoveTo(*form, At(*form, 0));
    MoveTo(*form, At(*form, 2));
    Release(*form, At(*form, 2));
    QCOMPARE(form->Files(), QStringList({"x", "y", "z"}));

    // The dragged entry removed by a double-click.
    Press(*form, 2);
    Release(*form, At(*form, 2));
    QTest::mouseDClick(List(*form)->viewport(), Qt::LeftButton, {}, At(*form, 2));
    QCOMPARE(form->Files(), QStringList({"x", "y"}));
    QCOMPARE(form->DraggedRow(), -1);

    // A press beside the entries does not drag the entry of an earlier press.
    Press(*form, 0);
    MoveTo(*form, At(*form, 1));
    Release(*form, At(*form, 1));
    QCOMPARE(form->Files(), QStringList({"y", "x"}));
    Press(*form, kBelow);
    QCOMPARE(form->DraggedRow(), -1);
    MoveTo(*form, At(*form, 0));
    Release(*form, At(*form, 0));
    QCOMPARE(form->Files(), QStringList({"y", "x"}));
    QVERIFY(answerer.boxes.empty());
  }

  // The list scrolls one entry when the pointer is within one entry's height
  // of its top or bottom edge, wherever the window is on the screen.
  void scrollsNearTheEdges() {
    ModalAnswerer answerer;
    QStringList entries;
    for (int i = 0; i < 60; ++i) entries << QString("entry %1").arg(i, 2, 10, QChar('0'));
    auto form = Open(entries);
    form->move(400, 700);
    QTreeView* list = List(*form);
    QScrollBar* bar = list->verticalScrollBar();
    const int height = list->viewport()->height();
    const int entry_height = list->visualRect(list->model()->index(0, 0)).height();
    QVERIFY(entry_height > 0);
    QCOMPARE(bar->value(), 0);

    // The middle of the list: no scroll.
    const int middle_row = list->indexAt(QPoint(20, height / 2)).row();
    Press(*form, middle_row - 1);
    MoveTo(*form, At(*form, middle_row));
    QCOMPARE(bar->value(), 0);

    // Within one entry of the bottom edge, over an entry: the next one shows.
    const QPoint bottom(20, height - entry_height / 2);
    const int bottom_row = list->indexAt(bottom).row();
    QVERIFY(bottom_row > middle_row);
    MoveTo(*form, bottom);
    Release(*form, bottom);
    QCOMPARE(form->Files()[bottom_row], entries[middle_row - 1]);
    QVERIFY(bar->value() > 0);
    const QRect next = list->visualRect(list->model()->index(bottom_row + 1, 0));
    QVERIFY(list->viewport()->rect().contains(next));

    // Within one entry of the top edge: the entry above the hovered one shows.
    list->scrollToBottom();
    const int bottom_value = bar->value();
    const QPoint top(20, entry_height / 2);
    const int top_row = list->indexAt(top).row();
    QVERIFY(top_row >= 1);
    Press(*form, top_row + 1);
    MoveTo(*form, top);
    Release(*form, top);
    QVERIFY(bar->value() < bottom_value);
    QVERIFY(
        list->viewport()->rect().contains(list->visualRect(list->model()->index(top_row - 1, 0))));

    // Nothing exchanged (the same text): nothing scrolls.
    list->scrollToTop();
    Control<QPushButton>(*form, "PushButton8")->click();
    QStringList same(60, "same");
    form->AddFileToList(same);
    Press(*form, bottom_row - 1);
    MoveTo(*form, bottom);
    Release(*form, bottom);
    QCOMPARE(bar->value(), 0);
    QVERIFY(answerer.boxes.empty());
  }

  void dragPointerFromIcon_data() {
    QTest::addColumn<QByteArray>("icon");  // "" for no drag.ico
    QTest::addColumn<bool>("has_image");
    QTest::newRow("drag.ico") << quillmere::testing::IconFile() << true;
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("not a picture") << QByteArray("not an icon") << false;
  }

  void dragPointerFromIcon() {
    QFETCH(QByteArray, icon);
    QFETCH(bool, has_image);
    if (!icon.isEmpty()) {
      quillmere::testing::WriteFile(program_folder_->path() + "/drag.ico", icon);
    }
    ModalAnswerer answerer;
    auto form = Open({"a", "b", "c"});
    QWidget* rows = List(*form)->viewport();
    Press(*form, 0);
    QCOMPARE(form->ListMousePointer(), Pointer::kCustom);
    if (has_image) {
      QCOMPARE(rows->cursor().shape(), Qt::BitmapCursor);
      QCOMPARE(rows->cursor().hotSpot(), QPoint(16, 16));
    } else {
      QVERIFY(!rows->testAttribute(Qt::WA_SetCursor));
    }
    // The drag works the same either way.
    MoveTo(*form, At(*form, 1));
    MoveTo(*form, At(*form, 2));
    QCOMPARE(rows->cursor().shape(), has_image ? Qt::BitmapCursor : Qt::ArrowCursor);
    Release(*form, At(*form, 2));
    QCOMPARE(form->Files(), QStringList({"b", "c", "a"}));
    QCOMPARE(form->ListMousePointer(), Pointer::kArrow);
    QCOMPARE(rows->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(answerer.boxes.empty());
  }

  void windowPointer_data() {
    QTest::addColumn<QString>("over");
    QTest::addColumn<Pointer>("pointer");  // after the hand was shown
    for (const char* button : {"PushButton1", "PushButton2", "PushButton3", "PushButton4",
                               "PushButton8", "PushButton9"}) {
      QTest::newRow(button) << QString(button) << Pointer::kCustom;
    }
    // The frames, the text boxes, the list and the window itself reset the
    // pointer; so does the progress bar, and the controls inside a frame pass
    // the move on to their frame.
    for (const char* other : {"Form1", "Frame1", "Frame3", "Frame4", "Frame5", "Text1", "Text2",
                              "ListView1", "Option2", "Check1", "ProgressBar1"}) {
      QTest::newRow(other) << QString(other) << Pointer::kDefault;
    }
  }

  void windowPointer() {
    QFETCH(QString, over);
    QFETCH(Pointer, pointer);
    quillmere::testing::WriteFile(program_folder_->path() + "/HAND-M.CUR",
                                  quillmere::testing::CursorFile(9, 2));
    ModalAnswerer answerer;
    auto form = Open({"a"});
    QWidget* target = over == "Form1" ? form.get() : form->findChild<QWidget*>(over);
    QVERIFY(target != nullptr);
    if (over == "ListView1") target = List(*form)->viewport();
    const QPoint at = over == "Form1" ? QPoint(2, 2) : target->rect().center();
    QCOMPARE(form->MousePointer(), Pointer::kDefault);

    Hover(Control<QPushButton>(*form, "PushButton1"));
    QCOMPARE(form->MousePointer(), Pointer::kCustom);
    QCOMPARE(form->cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(form->cursor().hotSpot(), QPoint(9, 2));
    Hover(target, at);
    QCOMPARE(form->MousePointer(), pointer);
    QCOMPARE(form->cursor().shape(),
             pointer == Pointer::kCustom ? Qt::BitmapCursor : Qt::ArrowCursor);

    // The busy pointer stays whatever the pointer passes over.
    form->SetBusy(true);
    Hover(target, at);
    QCOMPARE(form->MousePointer(), Pointer::kBusy);
    QCOMPARE(form->cursor().shape(), Qt::WaitCursor);
    form->SetBusy(false);
    QCOMPARE(form->MousePointer(), Pointer::kDefault);
    QVERIFY(answerer.boxes.empty());
  }

  void handWithoutCursorFileLooksDefault() {
    ModalAnswerer answerer;
    auto form = Open({});
    Hover(Control<QPushButton>(*form, "PushButton9"));
    QCOMPARE(form->MousePointer(), Pointer::kCustom);
    QVERIFY(!form->testAttribute(Qt::WA_SetCursor));
  }

  // During a run the busy pointer holds over the buttons, the window and the
  // list (also after a drag left the list its arrow), and the list keeps its
  // order; at the end the default pointer is back.
  void pointersDuringARun() {
    QTemporaryDir data;
    const QString in = data.path() + "/in.txt";
    const QString other = data.path() + "/other.txt";
    quillmere::testing::WriteFile(in, "one\r\ntwo\r\none\r\n");
    quillmere::testing::WriteFile(other, "three\r\none\r\n");
    QDir(data.path()).mkpath("out");
    quillmere::testing::GateEnv env;
    env.HoldAt([](const std::string& path) { return path.find("in.txt") != std::string::npos; });
    Form1Seams seams;
    seams.env = &env;
    ModalAnswerer answerer;
    auto form = Open({in, other}, seams);
    Control<QLineEdit>(*form, "Text1")->setText(data.path() + "/out/");
    Press(*form, 0);
    Release(*form, At(*form, 0));
    QCOMPARE(form->ListMousePointer(), Pointer::kArrow);
    QWidget* rows = List(*form)->viewport();

    QSignalSpy finished(form.get(), &Form1::RunFinished);
    Control<QPushButton>(*form, "PushButton2")->click();
    QTRY_VERIFY(env.Held());
    QCOMPARE(form->MousePointer(), Pointer::kBusy);
    QCOMPARE(form->cursor().shape(), Qt::WaitCursor);
    QVERIFY(!rows->testAttribute(Qt::WA_SetCursor));  // the window's busy pointer shows
    for (const char* name : {"PushButton2", "PushButton9", "Frame4", "Text1"}) {
      Hover(form->findChild<QWidget*>(name));
      QCOMPARE(form->MousePointer(), Pointer::kBusy);
    }
    Hover(rows, At(*form, 1));
    QCOMPARE(form->MousePointer(), Pointer::kBusy);
    Press(*form, 0);
    MoveTo(*form, At(*form, 1));
    Release(*form, At(*form, 1));
    QCOMPARE(form->Files(), QStringList({in, other}));
    QCOMPARE(form->MousePointer(), Pointer::kBusy);

    env.Open();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(form->MousePointer(), Pointer::kDefault);
    QCOMPARE(rows->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(answerer.Texts().contains("Done."));
    Hover(Control<QPushButton>(*form, "PushButton9"));
    QCOMPARE(form->MousePointer(), Pointer::kCustom);
  }
};

QTEST_MAIN(WindowDragTest)
#include "window_drag_test.moc"
