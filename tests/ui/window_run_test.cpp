// SPDX-License-Identifier: GPL-3.0-or-later
// "Start Removing" from the window: a real run over real files on the worker
// thread, its messages, the progress bar, the stop button, and input held off
// while a run goes.
#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <memory>

#include "engine/files/env.h"
#include "engine/run/processing_run.h"
#include "tests/support/fault_env.h"
#include "tests/ui/box_lines.h"
#include "tests/ui/form_controls.h"
#include "tests/ui/gate_env.h"
#include "tests/ui/modal_answerer.h"
#include "tests/ui/test_files.h"
#include "ui/error_box.h"
#include "ui/file_list_model.h"
#include "ui/form1.h"
#include "ui/memory_budget.h"

using quillmere::Form1;
using quillmere::Form1Seams;
using quillmere::testing::Control;
using quillmere::testing::GateEnv;
using quillmere::testing::ModalAnswerer;
using quillmere::testing::QuietSeams;
using quillmere::testing::ReadFile;
using quillmere::testing::WriteFile;

namespace {

// Where a run is held until the test lets it go: the first input.
bool FirstInput(const std::string& path) { return path.ends_with("/in/a.txt"); }

// Every new result file in `folder` fails as on a full disk.
class FullDiskEnv : public quillmere::EnvWrapper {
 public:
  explicit FullDiskEnv(std::string folder)
      : EnvWrapper(quillmere::Env::Default()), folder_(std::move(folder)) {}
  quillmere::Status NewExclusiveFile(const std::string& path,
                                     std::unique_ptr<quillmere::WritableFile>* result) override {
    if (path.rfind(folder_, 0) == 0) return quillmere::Status::FromErrno(ENOSPC, path);
    return EnvWrapper::NewExclusiveFile(path, result);
  }

 private:
  std::string folder_;
};

// Whether the list takes a drag of `file` from outside as it enters.
bool DragEnterAccepted(QTreeView* list, const QString& file) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(file)});
  QDragEnterEvent enter(list->viewport()->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &enter);
  return enter.isAccepted();
}

}  // namespace

class WindowRunTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Form1> Open(quillmere::Env* env = nullptr, Form1Seams seams = {}) {
    seams = QuietSeams(program_folder_->path(), std::move(seams));
    seams.env = env;
    auto form = std::make_unique<Form1>(std::move(seams));
    form->Form_Load();
    form->show();
    return form;
  }

  // Output to `out`, lines mode.
  void UseFolder(Form1& form, const QString& out) {
    Control<QLineEdit>(form, "Text1")->setText(out + "/");
  }

  QString In(const QString& name) const { return data_->path() + "/in/" + name; }
  QString Out(const QString& name) const { return data_->path() + "/out/" + name; }

  std::unique_ptr<QTemporaryDir> program_folder_;
  std::unique_ptr<QTemporaryDir> data_;

 private slots:
  void init() {
    QSettings("Varnholt", "Quillmere").clear();
    program_folder_ = std::make_unique<QTemporaryDir>();
    data_ = std::make_unique<QTemporaryDir>();
    QDir(data_->path()).mkpath("in");
    QDir(data_->path()).mkpath("out");
  }

  void runOverRealFiles() {
    WriteFile(In("a.txt"), "x\r\ny\r\n");
    WriteFile(In("c.txt"), "only one line");
    WriteFile(In("b.txt"), "y\nz\n");
    WriteFile(Out("c.txt"), "older result");
    ModalAnswerer answerer;
    auto form = Open();
    UseFolder(*form, data_->path() + "/out");
    form->AddFileToList(QStringList{In("a.txt"), In("c.txt"), In("b.txt")});

    auto* bar = Control<QProgressBar>(*form, "ProgressBar1");
    auto* start = Control<QPushButton>(*form, "PushButton2");
    QStringList seen_while_open;
    answerer.on_box = [&](const quillmere::testing::SeenBox& box) {
      if (!box.text.startsWith("Separation")) {
        // The run is over before "Done." shows.
        seen_while_open << "Done:" + bar->text() + ":" + QString::number(bar->value()) + ":" +
                               QString::number(form->IsBusy()) + ":" + start->text() + ":" +
                               QString::number(form->cursor().shape()) + ":" +
                               QString::number(Control<QGroupBox>(*form, "Frame4")->isEnabled()) +
                               QString::number(form->IsRunning());
        return;
      }
      // The run waits on the box: the next file is not written yet.
      seen_while_open << bar->text() << start->text() << ReadFile(Out("b.txt"));
      seen_while_open << QString::number(form->IsBusy());
    };
    QSignalSpy finished(form.get(), &Form1::RunFinished);
    start->click();
    QVERIFY(finished.wait(20000));

    QCOMPARE(answerer.Texts(),
             QStringList({"Separation character/s not found in file. Please open up the file "
                          "and look: \n" +
                              In("c.txt"),
                          "Done."}));
    for (const auto& box : answerer.boxes) {
      QCOMPARE(box.title, QString("Quillmere"));
      QCOMPARE(box.icon, QMessageBox::NoIcon);
      QCOMPARE(box.buttons, 1);
    }
    QCOMPARE(seen_while_open, QStringList({"Processing: c.txt", "Stop", "<missing>", "1",
                                           "Done:Progress Bar:0:0:Start Removing:" +
                                               QString::number(Qt::ArrowCursor) + ":10"}));
    QCOMPARE(ReadFile(Out("a.txt")), QByteArray("x\r\ny\r\n"));
    QCOMPARE(ReadFile(Out("b.txt")), QByteArray("z\r\n"));
    QCOMPARE(ReadFile(Out("c.txt")), QByteArray("<missing>"));

    QCOMPARE(bar->text(), QString("Progress Bar"));
    QCOMPARE(bar->value(), 0);
    QVERIFY(!form->IsBusy());
    QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(start->text(), QString("Start Removing"));
    QCOMPARE(form->FileCount(), 3);
    QVERIFY(Control<QGroupBox>(*form, "Frame4")->isEnabled());
    QVERIFY(Control<QPushButton>(*form, "PushButton8")->isEnabled());
  }

  // Each option control changes the run in its own way, and no other: the
  // input of each case gives a different result under any other option.
  void optionsReachTheRun_data() {
    QTest::addColumn<QStringList>("changes");  // controls clicked, or "TextN=text" typed
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");   // in the output folder, or in place
    QTest::addColumn<QByteArray>("removed");  // the removed-duplicates file
    const QByteArray none = "<missing>";
    QTest::newRow("Option1: lines") << QStringList{"Option4", "Option1"}
                                    << QByteArray("x\ty\nx\ty\n") << QByteArray("x\ty\r\n") << none;
    QTest::newRow("Option2: tabs")
        << QStringList{"Option2"} << QByteArray("p\tq\tp") << QByteArray("p\r\nq\r\n") << none;
    QTest::newRow("Option3: Text2, trimmed")
        << QStringList{"Option3", "Text2= ; "} << QByteArray("u;v;u") << QByteArray("u\r\nv\r\n")
        << none;
    QTest::newRow("Option4: spaces")
        << QStringList{"Option4"} << QByteArray("s t s") << QByteArray("s\r\nt\r\n") << none;
    QTest::newRow("tabs without Check3") << QStringList{"Option2"} << QByteArray("p\tq\np\tr")
                                         << QByteArray("p\r\nq\np\r\nr\r\n") << none;
    QTest::newRow("Check3: line breaks cut")
        << QStringList{"Option2", "Check3"} << QByteArray("p\tq\np\tr")
        << QByteArray("p\r\nq\r\nr\r\n") << none;
    QTest::newRow("Check1: case ignored")
        << QStringList{"Check1"} << QByteArray("A\na\nb\n") << QByteArray("A\r\nb\r\n") << none;
    QTest::newRow("Check2: removed kept") << QStringList{"Check2"} << QByteArray("x\nX\nx\n")
                                          << QByteArray("x\r\nX\r\n") << QByteArray("x\r\n");
    QTest::newRow("Option6: in place, Text1 not looked at")
        << QStringList{"Option6", "Text1=/no/such/folder"} << QByteArray("k\nk\nm\n")
        << QByteArray("k\r\nm\r\n") << none;
    QTest::newRow("every change at once")
        << QStringList{"Option3", "Text2= ; ", "Check1",
                       "Check2",  "Option6",   "Text1=/no/such/folder"}
        << QByteArray("A;b;a;B;c") << QByteArray("A\r\nb\r\nc\r\n") << QByteArray("a\r\nB\r\n");
  }

  void optionsReachTheRun() {
    QFETCH(QStringList, changes);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, removed);
    WriteFile(In("list.txt"), input);
    ModalAnswerer answerer;
    auto form = Open();
    UseFolder(*form, data_->path() + "/out");
    for (const QString& change : changes) {
      const QString name = change.section('=', 0, 0);
      if (change.contains('=')) {
        Control<QLineEdit>(*form, qPrintable(name))->setText(change.section('=', 1));
      } else {
        auto* control = Control<QAbstractButton>(*form, qPrintable(name));
        QVERIFY2(control->isEnabled(), qPrintable(name));
        control->click();
      }
    }
    form->AddFileToList(In("list.txt"));
    QSignalSpy finished(form.get(), &Form1::RunFinished);
    Control<QPushButton>(*form, "PushButton2")->click();
    QVERIFY(finished.wait(20000));
    QCOMPARE(answerer.Texts(), QStringList({"Done."}));
    const bool in_place = changes.contains("Option6");
    const QString result = in_place ? In("list.txt") : Out("list.txt");
    QCOMPARE(ReadFile(result), output);
    QCOMPARE(ReadFile(result + "_removed_duplicates.txt"), removed);
    if (!in_place) QCOMPARE(ReadFile(In("list.txt")), input);
    QCOMPARE(QDir(data_->path() + "/" + (in_place ? "out" : "in")).entryList(QDir::Files),
             QStringList(in_place ? QStringList() : QStringList{"list.txt"}));
  }

  // "~/" in the folder box is the home folder, for the check before the run
  // and for the run itself.
  void outputFolderUnderHome() {
    WriteFile(In("a.txt"), "x\ny\nx\n");
    const QByteArray saved_home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(data_->path()));
    ModalAnswerer answerer;
    auto form = Open();
    Control<QLineEdit>(*form, "Text1")->setText("~/out/");
    form->AddFileToList(In("a.txt"));
    QSignalSpy finished(form.get(), &Form1::RunFinished);
    Control<QPushButton>(*form, "PushButton2")->click();
    const bool ended = finished.wait(20000);
    qputenv("HOME", saved_home);
    QVERIFY(ended);
    QCOMPARE(answerer.Texts(), QStringList{"Done."});
    QCOMPARE(ReadFile(Out("a.txt")), QByteArray("x\r\ny\r\n"));
    QCOMPARE(Control<QLineEdit>(*form, "Text1")->text(), QString("~/out/"));
  }

  void messagesBeforeAnyFile_data() {
    QTest::addColumn<bool>("with_file");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty list") << false << ""
                                << "No files added.";
    QTest::newRow("empty folder box") << true << ""
                                      << "Folder does not exist. Please select another folder.";
    QTest::newRow("missing folder") << true << "/no/such/folder/"
                                    << "Folder does not exist. Please select another folder.";
  }

  void messagesBeforeAnyFile() {
    QFETCH(bool, with_file);
    QFETCH(QString, folder);
    QFETCH(QString, message);
    WriteFile(In("a.txt"), "x\ny\n");
    ModalAnswerer answerer;
    auto form = Open();
    Control<QLineEdit>(*form, "Text1")->setText(folder);
    if (with_file) form->AddFileToList(In("a.txt"));
    auto* start = Control<QPushButton>(*form, "PushButton2");
    // The window never turns busy for a run that does not start: the
    // message shows over an idle window.
    QStringList seen_while_open;
    answerer.on_box = [&](const quillmere::testing::SeenBox&) {
      seen_while_open << QString::number(form->IsBusy()) << start->text()
                      << QString::number(form->cursor().shape())
                      << QString::number(Control<QGroupBox>(*form, "Frame4")->isEnabled())
                      << QString::number(form->IsRunning());
    };
    QSignalSpy finished(form.get(), &Form1::RunFinished);
    start->click();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(answerer.Texts(), QStringList{message});
    QCOMPARE(answerer.boxes[0].title, QString("Quillmere"));
    QCOMPARE(seen_while_open,
             QStringList({"0", "Start Removing", QString::number(Qt::ArrowCursor), "1", "0"}));
    QCOMPARE(ReadFile(In("a.txt")), QByteArray("x\ny\n"));
    QCOMPARE(Control<QProgressBar>(*form, "ProgressBar1")->text(), QString("Progress Bar"));
    QVERIFY(!form->IsBusy());
    QCOMPARE(start->text(), QString("Start Removing"));
  }

  void failureShowsErrorBoxAndRunGoesOn() {
    WriteFile(In("a.txt"), "x\ny\nx\n");
    FullDiskEnv env((data_->path() + "/out").toStdString());
    ModalAnswerer answerer;
    auto form = Open(&env);
    UseFolder(*form, data_->path() + "/out");
    form->AddFileToList(In("a.txt"));
    QSignalSpy finished(form.get(), &Form1::RunFinished);
    Control<QPushButton>(*form, "PushButton2")->click();
    QVERIFY(finished.wait(20000));
    QCOMPARE(answerer.boxes.size(), size_t{2});
    const auto& error = answerer.boxes[0];
    QCOMPARE(error.title, QString("Application Error"));
    QCOMPARE(error.icon, QMessageBox::Warning);
    QVERIFY2(error.text.contains("\nin Tarnwick2019/09/26.Form1.PushButton2_Click at line "),
             qPrintable(error.text));
    // No support address is set: the box names nobody to mail.
    QVERIFY2(error.text.contains(QRegularExpression(" at line \\d+$")), qPrintable(error.text));
    QCOMPARE(answerer.boxes[1].text, QString("Done."));
    QCOMPARE(ReadFile(In("a.txt")), QByteArray("x\ny\nx\n"));
  }

  // A file that cannot be read shows the ErrorBox and then the skip message,
  // whether its reading failed at once or after some entities; nothing is
  // written for it and the run goes on.
  void readFailureThenSkipMessage_data() {
    QTest::addColumn<QString>("separator");  // the option button clicked
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("fault");   // "open", or the bytes read before the failure
    QTest::addColumn<QString>("memory");  // MemoryBudgetMB
    QTest::addColumn<QString>("error");   // where the ErrorBox says it failed
    QTest::addColumn<bool>("first");      // listed before the others
    const QString line_reader = "in Tarnwick2019/09/26.Main.ReadFileToStringFSOLine at line ";
    const QString run = "in Tarnwick2019/09/26.Form1.PushButton2_Click at line ";
    const QByteArray lines = "k\nk\nl\nm\n";
    const QByteArray tabs = "k\tk\tl\tm";
    QTest::newRow("lines, fails after two entities") << "Option1" << lines << "4"
                                                     << "0" << line_reader + "110" << false;
    QTest::newRow("tabs, fails after two entities") << "Option2" << tabs << "4"
                                                    << "0" << run + "162" << false;
    QTest::newRow("lines, cannot be opened") << "Option1" << lines << "open"
                                             << "0" << line_reader + "102" << false;
    QTest::newRow("tabs, cannot be opened") << "Option2" << tabs << "open"
                                            << "0" << run + "162" << false;
    QTest::newRow("lines, fails after one entity") << "Option1" << lines << "2"
                                                   << "0" << line_reader + "110" << false;
    QTest::newRow("lines, decided on disk") << "Option1" << lines << "4"
                                            << "0.000001" << line_reader + "110" << false;
    QTest::newRow("lines, listed first, fails after two entities")
        << "Option1" << lines << "4"
        << "0" << line_reader + "110" << true;
  }

  void readFailureThenSkipMessage() {
    QFETCH(QString, separator);
    QFETCH(QByteArray, input);
    QFETCH(QString, fault);
    QFETCH(QString, memory);
    QFETCH(QString, error);
    QFETCH(bool, first);
    const bool lines = separator == "Option1";
    WriteFile(In("a.txt"), lines ? "n\nn\no\n" : "n\tn\to");
    WriteFile(In("bad.txt"), input);
    WriteFile(In("c.txt"), lines ? "k\nk\nn\n" : "k\tk\tn");
    QSettings("Varnholt", "Quillmere").setValue("MemoryBudgetMB", memory);
    quillmere::FaultEnv env;
    if (fault == "open") {
      env.FailOpenRead("/in/bad.txt", EACCES);
    } else {
      env.FailReadAfter("/in/bad.txt", fault.toULongLong(), EIO);
    }
    ModalAnswerer answerer;
    auto form = Open(&env);
    Control<QRadioButton>(*form, qPrintable(separator))->click();
    Control<QRadioButton>(*form, "Option6")->click();
    form->AddFileToList(first ? QStringList{In("bad.txt"), In("a.txt"), In("c.txt")}
                              : QStringList{In("a.txt"), In("bad.txt"), In("c.txt")});
    QSignalSpy finished(form.get(), &Form1::RunFinished);
    Control<QPushButton>(*form, "PushButton2")->click();
    QVERIFY(finished.wait(20000));

    const QStringList texts = answerer.Texts();
    QCOMPARE(texts.size(), 3);
    QVERIFY2(texts[0].contains("\n" + error), qPrintable(texts[0]));
    QCOMPARE(answerer.boxes[0].title, QString("Application Error"));
    QCOMPARE(texts[1],
             "Separation character/s not found in file. Please open up the file and "
             "look: \n" +
                 In("bad.txt"));
    QCOMPARE(answerer.boxes[1].title, QString("Quillmere"));
    QCOMPARE(texts[2], QString("Done."));
    QCOMPARE(ReadFile(In("bad.txt")), input);
    QCOMPARE(QDir(data_->path() + "/in").entryList(QDir::Files),
             QStringList({"a.txt", "bad.txt", "c.txt"}));
    // The files around it were done, and the entities it gave before the
    // failure count for nothing: "k" is kept in the file after it.
    QCOMPARE(ReadFile(In("a.txt")), QByteArray("n\r\no\r\n"));
    QCOMPARE(ReadFile(In("c.txt")), QByteArray("k\r\n"));
  }

  // What the run notes (a file listed twice, a result written to another
  // name) shows once the run is over, before "Done." or, for a stopped run,
  // after it ends; each path on a line of its own, never broken, however
  // long.
  void notesAfterTheRun_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("done") << false;
    QTest::newRow("stopped") << true;
  }

  void notesAfterTheRun() {
    QFETCH(bool, stop);
    // Paths wider than a message box's usual 500 pixels, narrower than the
    // screen.
    const QString deep = "/" + QString(24, 'd') + "-" + QString(12, 'e');
    QDir(data_->path()).mkpath("in" + deep);
    QDir(data_->path()).mkpath("out" + deep);
    const QString a = In(deep.mid(1) + "/a.txt");
    const QString listed_out = data_->path() + "/out" + deep + "/list.txt";
    const QString list = In(deep.mid(1) + "/list.txt");
    WriteFile(a, "x\ny\n");
    WriteFile(list, "p\nq\n");
    WriteFile(listed_out, "r\ns\n");
    GateEnv gate;
    if (stop) {
      gate.HoldAt(
          [held = listed_out.toStdString()](const std::string& path) { return path == held; });
    }
    ModalAnswerer answerer;
    auto form = Open(&gate);
    UseFolder(*form, data_->path() + "/out" + deep);
    // list.txt's result would go over the listed out/list.txt, which is yet
    // to be read.
    form->AddFileToList(QStringList{a, a, list, listed_out});

    auto* bar = Control<QProgressBar>(*form, "ProgressBar1");
    auto* start = Control<QPushButton>(*form, "PushButton2");
    QString seen_idle;
    bool lines_whole = false;
    answerer.on_box = [&](const quillmere::testing::SeenBox& box) {
      if (!box.text.startsWith("Listed")) return;
      seen_idle = start->text() + ":" + QString::number(form->IsBusy()) + ":" +
                  QString::number(form->IsRunning()) + ":" + bar->text();
      // As many lines drawn as the text has, not counting the empty one.
      QMessageBox* shown = quillmere::testing::ShownBox();
      lines_whole = quillmere::testing::DrawnLines(shown) == box.text.split('\n').size() - 1 &&
                    shown->width() <= shown->screen()->availableGeometry().width();
    };
    QSignalSpy finished(form.get(), &Form1::RunFinished);
    start->click();
    if (stop) {
      QTRY_VERIFY(gate.Held());
      start->click();
      gate.Open();
    }
    QVERIFY(finished.wait(20000));

    const QString twice = "Listed more than once, and processed once, at the first place:\n" + a;
    const QString elsewhere =
        "Written to another name, because the first is a listed file\nor a file this run "
        "writes:\n" +
        data_->path() + "/out" + deep + "/list1.txt instead of\n" + listed_out;
    if (stop) {
      QCOMPARE(answerer.Texts(), QStringList{twice + "\n\n" + elsewhere});
      QCOMPARE(seen_idle, QString("Start Removing:0:0:Stopped"));
    } else {
      QCOMPARE(answerer.Texts(), QStringList({twice + "\n\n" + elsewhere, "Done."}));
      QCOMPARE(seen_idle, QString("Start Removing:0:0:Progress Bar"));
    }
    QVERIFY(lines_whole);
  }

  void inputHeldOffThenStopped() {
    WriteFile(In("a.txt"), "1\n2\n3\n1\n4\n");
    WriteFile(In("b.txt"), "5\n6\n");
    GateEnv gate;
    gate.HoldAt(FirstInput);
    ModalAnswerer answerer;
    auto form = Open(&gate);
    Control<QRadioButton>(*form, "Option6")->click();
    form->AddFileToList(QStringList{In("a.txt"), In("b.txt")});
    auto* start = Control<QPushButton>(*form, "PushButton2");
    QSignalSpy finished(form.get(), &Form1::RunFinished);
    start->click();
    QTRY_VERIFY(gate.Held());

    QVERIFY(form->IsRunning());
    QVERIFY(form->IsBusy());
    QCOMPARE(form->cursor().shape(), Qt::WaitCursor);
    QCOMPARE(start->text(), QString("Stop"));
    QVERIFY(start->isEnabled());
    for (const char* name : {"PushButton1", "PushButton3", "PushButton8", "PushButton9", "Frame3",
                             "Frame4", "Frame5", "Option1", "Check1", "Text1", "PushButton4"}) {
      QVERIFY2(!form->findChild<QWidget*>(name)->isEnabled(), name);
    }
    // Neither removal nor clearing reaches the list under a run.
    auto* list = Control<QTreeView>(*form, "ListView1");
    const QPoint first = list->visualRect(list->model()->index(0, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseClick(Control<QPushButton>(*form, "PushButton8"), Qt::LeftButton);
    QCOMPARE(form->FileCount(), 2);
    // Nor does a drop: the list refuses it with the no-drop pointer.
    QVERIFY(!DragEnterAccepted(list, In("b.txt")));

    start->click();  // Stop
    QVERIFY(!start->isEnabled());
    gate.Open();
    QVERIFY(finished.wait(20000));

    QVERIFY(answerer.boxes.empty());
    QCOMPARE(form->Files(), QStringList({In("a.txt"), In("b.txt")}));
    QCOMPARE(ReadFile(In("a.txt")), QByteArray("1\n2\n3\n1\n4\n"));
    QCOMPARE(ReadFile(In("b.txt")), QByteArray("5\n6\n"));
    QCOMPARE(QDir(data_->path() + "/in").entryList(QDir::Files), QStringList({"a.txt", "b.txt"}));
    QCOMPARE(start->text(), QString("Start Removing"));
    QVERIFY(start->isEnabled());
    QVERIFY(!form->IsBusy());
    // The bar says the run was stopped, until the next run starts.
    auto* bar = Control<QProgressBar>(*form, "ProgressBar1");
    QCOMPARE(bar->text(), QString("Stopped"));
    QCOMPARE(bar->value(), 0);
    for (const char* name :
         {"PushButton1", "PushButton8", "Frame3", "Frame4", "Frame5", "Option1", "Check1"}) {
      QVERIFY2(form->findChild<QWidget*>(name)->isEnabled(), name);
    }
    // Their own states come back with the frames.
    QVERIFY(!Control<QLineEdit>(*form, "Text2")->isEnabled());
    QVERIFY(!Control<QCheckBox>(*form, "Check3")->isEnabled());
    QVERIFY(!Control<QLineEdit>(*form, "Text1")->isEnabled());
    QVERIFY(DragEnterAccepted(Control<QTreeView>(*form, "ListView1"), In("b.txt")));

    // A run that does not start leaves the word standing.
    Control<QRadioButton>(*form, "Option5")->click();
    Control<QLineEdit>(*form, "Text1")->setText("/no/such/folder/");
    start->click();
    QCOMPARE(answerer.Texts(),
             QStringList({"Folder does not exist. Please select another folder."}));
    QCOMPARE(bar->text(), QString("Stopped"));
    Control<QRadioButton>(*form, "Option6")->click();

    // The next run goes as usual, and no longer says "Stopped".
    gate.HoldAt([](const std::string& path) { return path.ends_with("/in/b.txt"); });
    start->click();
    QTRY_VERIFY(gate.Held());
    QTRY_VERIFY2(bar->text().startsWith("Processing: "), qPrintable(bar->text()));
    gate.Open();
    QVERIFY(finished.wait(20000));
    QCOMPARE(answerer.Texts(),
             QStringList({"Folder does not exist. Please select another folder.", "Done."}));
    QCOMPARE(bar->text(), QString("Progress Bar"));
    QCOMPARE(ReadFile(In("a.txt")), QByteArray("1\r\n2\r\n3\r\n4\r\n"));
  }

  void closingDuringRunStopsIt() {
    WriteFile(In("a.txt"), "1\n2\n3\n1\n");
    GateEnv gate;
    gate.HoldAt(FirstInput);
    ModalAnswerer answerer;
    auto form = Open(&gate);
    Control<QRadioButton>(*form, "Option6")->click();
    form->AddFileToList(In("a.txt"));
    Control<QPushButton>(*form, "PushButton2")->click();
    QTRY_VERIFY(gate.Held());
    // Closing waits for the run to stop, and the run is held until the gate
    // opens: it opens as the window hides, once the run has been told to
    // stop.
    quillmere::testing::OpenGateOnHide opener(form.get(), &gate);
    QVERIFY(form->close());
    QVERIFY(!gate.Held());
    QVERIFY(!form->isVisible());
    QVERIFY(!form->IsRunning());
    QVERIFY(answerer.boxes.empty());
    QCOMPARE(ReadFile(In("a.txt")), QByteArray("1\n2\n3\n1\n"));
    QCOMPARE(QDir(data_->path() + "/in").entryList(QDir::Files), QStringList({"a.txt"}));
  }

  void memoryBudgetFromSetting_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("bytes");
    constexpr quint64 kFallback = 7 * quillmere::kMiB;
    QTest::newRow("whole MiB") << "512" << quint64{512 * quillmere::kMiB};
    QTest::newRow("spaces around") << " 64 " << quint64{64 * quillmere::kMiB};
    QTest::newRow("no limit") << "0" << quint64{0};
    QTest::newRow("half a MiB") << "0.5" << quint64{512 * 1024};
    QTest::newRow("tiny is one byte") << "0.000001" << quint64{1};
    QTest::newRow("empty") << "" << kFallback;
    QTest::newRow("not a number") << "lots" << kFallback;
    QTest::newRow("negative") << "-1" << kFallback;
    QTest::newRow("infinite") << "inf" << kFallback;
    QTest::newRow("beyond any machine") << "1e30" << kFallback;
  }

  void memoryBudgetFromSetting() {
    QFETCH(QString, text);
    QFETCH(quint64, bytes);
    QCOMPARE(quint64{quillmere::MemoryBudgetFromSetting(text, 7 * quillmere::kMiB)}, bytes);
  }

  void memoryBudgetDefaultsToHalfTheMachine() {
    Form1Seams seams;
    seams.physical_memory_bytes = [] { return (uint64_t{8} << 30) + 12345; };
    ModalAnswerer answerer;
    auto form = Open(nullptr, seams);
    QCOMPARE(form->RunMemoryBudget(), uint64_t{4} << 30);
    // The default follows the machine; only a value the user wrote is kept.
    QVERIFY(!QSettings("Varnholt", "Quillmere").contains("MemoryBudgetMB"));
    QSettings("Varnholt", "Quillmere").setValue("MemoryBudgetMB", "100");
    QCOMPARE(form->RunMemoryBudget(), 100 * quillmere::kMiB);
    QSettings("Varnholt", "Quillmere").setValue("MemoryBudgetMB", "a lot");
    QCOMPARE(form->RunMemoryBudget(), uint64_t{4} << 30);

    QSettings("Varnholt", "Quillmere").remove("MemoryBudgetMB");
    seams.physical_memory_bytes = [] { return uint64_t{0}; };
    auto unknown = Open(nullptr, seams);
    QCOMPARE(unknown->RunMemoryBudget(), uint64_t{0});
  }

  // A budget of one byte sends every run to the disk after its first block;
  // the bar names that work, and the results are those of a run in memory.
  void runDecidedOnDiskShowsItsPhases() {
    WriteFile(In("a.txt"), "x\ny\nz\nx\n");
    WriteFile(In("b.txt"), "y\nw\nW\nw\n");
    WriteFile(In("c.txt"), "z\nv\nx\n");
    const QStringList inputs = {In("a.txt"), In("b.txt"), In("c.txt")};
    QDir(data_->path()).mkpath("disk");
    const QString disk = data_->path() + "/disk";

    QSettings("Varnholt", "Quillmere").setValue("MemoryBudgetMB", "0");
    {
      ModalAnswerer answerer;
      auto form = Open();
      QCOMPARE(form->RunMemoryBudget(), uint64_t{0});
      UseFolder(*form, data_->path() + "/out");
      Control<QCheckBox>(*form, "Check2")->click();
      form->AddFileToList(inputs);
      QSignalSpy finished(form.get(), &Form1::RunFinished);
      Control<QPushButton>(*form, "PushButton2")->click();
      QVERIFY(finished.wait(20000));
      QCOMPARE(answerer.Texts(), QStringList{"Done."});
    }

    QSettings("Varnholt", "Quillmere").setValue("MemoryBudgetMB", "0.000001");
    GateEnv gate;
    gate.HoldAt([](const std::string& path) { return path.ends_with("/in/c.txt"); });
    ModalAnswerer answerer;
    auto form = Open(&gate);
    QCOMPARE(form->RunMemoryBudget(), uint64_t{1});
    UseFolder(*form, disk);
    form->AddFileToList(inputs);
    auto* bar = Control<QProgressBar>(*form, "ProgressBar1");
    QSignalSpy finished(form.get(), &Form1::RunFinished);
    Control<QPushButton>(*form, "PushButton2")->click();

    // The files after the one where the budget ran out are read ahead.
    QTRY_VERIFY(gate.Held());
    QTRY_COMPARE(bar->text(), QString("Reading ahead: b.txt"));
    QCOMPARE(bar->value(), 100);
    // Then the spill files beside the results are read back.
    gate.HoldAt([disk = disk.toStdString()](const std::string& path) {
      return path.starts_with(disk + "/");
    });
    gate.Open();
    QTRY_VERIFY(gate.Held());
    QTRY_COMPARE(bar->text(), QString("Sorting out duplicates on disk"));
    QVERIFY(bar->value() >= 0 && bar->value() <= 100);
    gate.Open();
    QVERIFY(finished.wait(20000));

    QCOMPARE(answerer.Texts(), QStringList{"Done."});
    QCOMPARE(bar->text(), QString("Progress Bar"));
    QCOMPARE(ReadFile(disk + "/a.txt"), QByteArray("x\r\ny\r\nz\r\n"));
    const QStringList results = QDir(data_->path() + "/out").entryList(QDir::Files);
    QCOMPARE(QDir(disk).entryList(QDir::Files), results);
    for (const QString& name : results) {
      QCOMPARE(ReadFile(disk + "/" + name), ReadFile(Out(name)));
    }
  }

  void destroyingDuringRunWaitsForIt() {
    WriteFile(In("a.txt"), "1\n2\n3\n1\n");
    WriteFile(In("b.txt"), "one line");
    GateEnv gate;
    gate.HoldAt(FirstInput);
    ModalAnswerer answerer;
    {
      auto form = Open(&gate);
      Control<QRadioButton>(*form, "Option6")->click();
      form->AddFileToList(QStringList{In("a.txt"), In("b.txt")});
      Control<QPushButton>(*form, "PushButton2")->click();
      QTRY_VERIFY(gate.Held());
      gate.Open();
    }
    QVERIFY(answerer.boxes.empty());
    const QByteArray a = ReadFile(In("a.txt"));
    QVERIFY2(a == "1\n2\n3\n1\n" || a == "1\r\n2\r\n3\r\n", a.constData());
  }

  // Closing the window while a box of the run waits for the user ends the
  // program at once: the box does not block the window's close box, the
  // close does not wait for the run (which waits for the box), and the run,
  // told to stop, ends on its own with every file whole. The window takes no
  // other input while the box is open. Kept last: it ends the event loop.
  void closingWhileRunBoxOpenEndsTheProgram_data() {
    QTest::addColumn<QString>("box");  // what the box closed under says
    QTest::addColumn<bool>("full_disk");
    QTest::newRow("skip message") << "Separation" << false;
    QTest::newRow("ErrorBox") << "Disk full: " << true;
    QTest::newRow("Done.") << "Done." << false;
  }

  void closingWhileRunBoxOpenEndsTheProgram() {
    QFETCH(QString, box);
    QFETCH(bool, full_disk);
    const QByteArray a = "x\ny\nx\n", c = "one line", b = "y\nz\nw\nz\n";
    WriteFile(In("a.txt"), a);
    WriteFile(In("c.txt"), c);
    WriteFile(In("b.txt"), b);
    FullDiskEnv env((data_->path() + "/out").toStdString());
    ModalAnswerer answerer;
    auto form = Open(full_disk ? &env : nullptr);
    UseFolder(*form, data_->path() + "/out");
    form->AddFileToList(QStringList{In("a.txt"), In("c.txt"), In("b.txt")});

    struct BlockWatch : QObject {
      int blocked = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowBlocked) ++blocked;
        return false;
      }
    } watch;
    form->installEventFilter(&watch);
    form->windowHandle()->installEventFilter(&watch);

    bool closed_under_box = false;
    int files_while_open = -1;
    answerer.on_box = [&](const quillmere::testing::SeenBox& seen) {
      if (!seen.text.contains(box) || closed_under_box) return;
      if (QApplication::activeModalWidget() != nullptr || watch.blocked > 0) return;
      // Nothing reaches the window meanwhile, idle or not.
      auto* list = Control<QTreeView>(*form, "ListView1");
      const QPoint first = list->visualRect(list->model()->index(0, 0)).center();
      QTest::mouseClick(Control<QPushButton>(*form, "PushButton8"), Qt::LeftButton);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first);
      files_while_open = form->FileCount();
      // The desktop's close box sends the window this.
      QCloseEvent close;
      QApplication::sendEvent(form->windowHandle(), &close);
      closed_under_box = close.isAccepted() && !form->isVisible();
    };
    Control<QPushButton>(*form, "PushButton2")->click();
    QTimer give_up;
    give_up.setSingleShot(true);
    connect(&give_up, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    give_up.start(20000);
    // The last window closed ends the program's event loop.
    const int ended = QApplication::exec();
    give_up.stop();

    QVERIFY2(ended == 0, qPrintable(answerer.Texts().join(" | ")));
    QVERIFY2(closed_under_box, qPrintable(answerer.Texts().join(" | ")));
    QCOMPARE(watch.blocked, 0);
    QCOMPARE(files_while_open, 3);
    QVERIFY(!form->isVisible());
    QVERIFY(answerer.Texts().last().contains(box));
    // The window's end waits for the run it told to stop.
    form.reset();
    QCOMPARE(ReadFile(In("a.txt")), a);
    QCOMPARE(ReadFile(In("c.txt")), c);
    QCOMPARE(ReadFile(In("b.txt")), b);
    // Whatever the run finished is whole; nothing half-written is left.
    const QMap<QString, QByteArray> whole = {{"a.txt", "x\r\ny\r\n"}, {"b.txt", "z\r\nw\r\n"}};
    for (const QString& name : QDir(data_->path() + "/out").entryList(QDir::Files | QDir::Hidden)) {
      QVERIFY2(whole.contains(name), qPrintable(name));
      QCOMPARE(ReadFile(Out(name)), whole[name]);
    }
  }
};

QTEST_MAIN(WindowRunTest)
#include "window_run_test.moc"
