// SPDX-License-Identifier: GPL-3.0-or-later
// Filling the list from the window: "Add File(s)" through the open-file
// dialog, "Add All File(s) In Folder" over a real folder tree, and files and
// folders dropped on the list; the scans on their worker thread, with the
// input held off and their error boxes waited for.
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <QWindow>
#include <cerrno>
#include <memory>

#include "engine/files/env.h"
#include "filelist/folder_intake.h"
#include "filelist/folder_scan.h"
#include "tests/support/failing_list_env.h"
#include "tests/ui/form_controls.h"
#include "tests/ui/gate_env.h"
#include "tests/ui/modal_answerer.h"
#include "tests/ui/test_files.h"
#include "ui/error_box.h"
#include "ui/form1.h"
#include "ui/intake_dialogs.h"

using quillmere::Form1;
using quillmere::Form1Seams;
using quillmere::testing::Control;
using quillmere::testing::FailingListEnv;
using quillmere::testing::GateEnv;
using quillmere::testing::ModalAnswerer;
using quillmere::testing::QuietSeams;
using quillmere::testing::WriteFile;

namespace {

QString Stored(const QString& key) {
  return QSettings("Varnholt", "Quillmere").value(key, "<none>").toString();
}

// Each flag is read after its own event has been handled, so a refused drop can be checked at the
// enter and move steps as well as at the drop.
struct DropOutcome {
  bool enter_accepted;
  bool move_accepted;
  bool drop_accepted;
};

// A drag from outside over the list and a drop on it, as the platform
// delivers them: enter, move, drop, all to the view's viewport.
DropOutcome DragAndDrop(QTreeView* list, QMimeData* mime) {
  // The view handles drag events that arrive at its viewport, so all three go there, at its
  // centre, offering a copy with the left button held and no modifiers.
  QWidget* target = list->viewport();
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  // All three events are sent even when an earlier one was refused, and each answer is reported on
  // its own.
  return {enter.isAccepted(), move.isAccepted(), drop.isAccepted()};
}

// The QMimeData is returned on the heap and the caller owns it; every caller here wraps it in a
// unique_ptr. URLs keep the order of `paths`, which the drop tests rely on for the listed order,
// and the paths need not exist.
QMimeData* FileUrls(const QStringList& paths) {
  auto* mime = new QMimeData;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  mime->setUrls(urls);
  return mime;
}

}  // namespace

class WindowIntakeTest : public QObject {
  Q_OBJECT

 private:
  // Fills the remaining seams with QuietSeams. Unless the test gave its own, the folder picker
  // records "title|initial" and the text box records "title|prompt|preset", and each returns the
  // member answer. The lambdas read those members when they are called, so a test may set its
  // answers after Open().
  std::unique_ptr<Form1> Open(Form1Seams seams = {}) {
    seams = QuietSeams(program_folder_->path(), std::move(seams));
    if (!seams.browse_for_folder) {
      seams.browse_for_folder = [this](QWidget*, const QString& title, const QString& initial) {
        picker_calls_ << title + "|" + initial;
        return picker_answer_;
      };
    }
    if (!seams.ask_text) {
      seams.ask_text = [this](QWidget*, const QString& title, const QString& prompt,
                              const QString& preset) {
        ask_calls_ << title + "|" + prompt + "|" + preset;
        return ask_answer_;
      };
    }
    auto form = std::make_unique<Form1>(std::move(seams));
    form->Form_Load();
    form->show();
    return form;
  }

  // Builds paths inside this test's own temporary folder, which init() creates fresh.
  QString Data(const QString& name) const { return data_->path() + "/" + name; }

  // start/ with files at three levels, and what the scan must leave out.
  void MakeTree() {
    // Of these ten files, seven are ever listed: "~lock.txt", ".hidden.txt" and ".cache/e.txt"
    // never appear in any expected list, even with "*".
    for (const char* name : {"start/a.txt", "start/B.TXT", "start/README", "start/notes.log",
                             "start/~lock.txt", "start/.hidden.txt", "start/sub/c.txt",
                             "start/sub/deeper/f.txt", "start/sub2/d.txt", "start/.cache/e.txt"}) {
      WriteFile(Data(name), "x\n");
    }
    // A folder named like a file is never listed.
    QDir(data_->path()).mkpath("start/folder.txt");
  }

  // Clicks "Add All File(s) In Folder" and waits for the scan to end.
  void AddAll(Form1& form) {
    // The spy exists before the click, so an end signalled during the click is still counted. The
    // wait only happens while a scan is still running; after a cancelled prompt there is none, and
    // waiting would fail the test.
    QSignalSpy done(&form, &Form1::ScanFinished);
    Control<QPushButton>(form, "PushButton3")->click();
    if (form.IsScanning()) QVERIFY(done.wait(20000));
  }

  std::unique_ptr<QTemporaryDir> program_folder_;
  std::unique_ptr<QTemporaryDir> data_;
  // The picker's and the text box's calls and answers; an empty answer stands for a cancelled
  // dialog.
  QStringList picker_calls_;
  QString picker_answer_;
  QStringList ask_calls_;
  QString ask_answer_;

 private slots:
  // Clearing the settings keeps the stored extension and last folder of one test from becoming the
  // next test's presets.
  void init() {
    QSettings("Varnholt", "Quillmere").clear();
    program_folder_ = std::make_unique<QTemporaryDir>();
    data_ = std::make_unique<QTemporaryDir>();
    picker_calls_.clear();
    ask_calls_.clear();
    picker_answer_.clear();
    ask_answer_.clear();
  }

  void addFilesByDialog() {
    // The seam records each call and returns `answer` by reference, so each click sees whatever
    // the test set last.
    struct Call {
      QWidget* owner;
      QString title;
      QString filter;
    };
    std::vector<Call> calls;
    QStringList answer;
    Form1Seams seams;
    seams.choose_files = [&](QWidget* owner, const QString& title, const QString& filter) {
      calls.push_back({owner, title, filter});
      return answer;
    };
    ModalAnswerer answerer;
    auto form = Open(seams);
    form->AddFileToList("/already/listed.txt");
    auto* button = Control<QPushButton>(*form, "PushButton1");

    // `answer` is still empty here, which the form treats like a cancel: the list keeps only its
    // one entry.
    button->click();  // cancelled
    QCOMPARE(calls.size(), size_t{1});
    QCOMPARE(calls[0].owner, form.get());
    QCOMPARE(calls[0].title, QString("Add File(s) - Hold Ctrl or Shift to select multiple files"));
    QCOMPARE(calls[0].filter, QString("All Files (*)"));
    QCOMPARE(form->Files(), QStringList{"/already/listed.txt"});

    // One file is listed exactly as the dialog gave it.
    answer = {"/data//one.txt"};
    // A single file keeps its double slash. For several, "/z//b.txt" becomes "/z/b.txt" and
    // "//root/a.txt" becomes "/root/a.txt", and the already-listed path is appended again, giving
    // five entries.
    button->click();
    // Several go through NormalizePath, in the dialog's order, listed ones
    // again.
    answer = {"/z//b.txt", "//root/a.txt", "/already/listed.txt"};
    button->click();
    QCOMPARE(form->Files(), QStringList({"/already/listed.txt", "/data//one.txt", "/z/b.txt",
                                         "/root/a.txt", "/already/listed.txt"}));
    QVERIFY(answerer.boxes.empty());
  }

  // Drives the real file dialog. The answerer hands over every dialog that opens, and any that is
  // not a file dialog is closed at once.
  void openFileDialog() {
    WriteFile(Data("a.txt"), "x");
    WriteFile(Data("README"), "x");
    ModalAnswerer answerer;
    QString title;
    QStringList filters;
    // Starts as AnyFile, so if no dialog ever appears the ExistingFiles check fails.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    bool cancel = false;
    answerer.on_dialog = [&](QWidget* dialog) {
      auto* files = qobject_cast<QFileDialog*>(dialog);
      if (files == nullptr) {
        dialog->close();
        return;
      }
      title = files->windowTitle();
      filters = files->nameFilters();
      mode = files->fileMode();
      if (cancel) {
        files->reject();
        return;
      }
      files->setDirectory(data_->path());
      // Typing quoted names selects several files at once, relative to the folder set just before.
      files->findChild<QLineEdit*>("fileNameEdit")->setText("\"a.txt\" \"README\"");
      // The cast reaches the public QDialog::accept, which dispatches virtually to QFileDialog's
      // own accept, so the typed names are still checked and turned into selected files.
      static_cast<QDialog*>(files)->accept();
    };
    const QStringList chosen =
        quillmere::ChooseFilesToAdd(nullptr, quillmere::kAddFilesTitle, quillmere::kAddFilesFilter);
    QCOMPARE(title, QString(quillmere::kAddFilesTitle));
    QCOMPARE(filters, QStringList{"All Files (*)"});
    QCOMPARE(mode, QFileDialog::ExistingFiles);
    // Absolute paths come back in the typed order, with "a.txt" before "README".
    QCOMPARE(chosen, QStringList({Data("a.txt"), Data("README")}));

    cancel = true;
    // A rejected dialog yields an empty list.
    QVERIFY(quillmere::ChooseFilesToAdd(nullptr, "t", "All Files (*)").isEmpty());
  }

  void extensionInputBox() {
    ModalAnswerer answerer;
    QString label;
    QString preset;
    QString title;
    QString typed = "txt";
    answerer.on_dialog = [&](QWidget* dialog) {
      auto* input = qobject_cast<QInputDialog*>(dialog);
      if (input == nullptr) {
        dialog->close();
        return;
      }
      title = input->windowTitle();
      label = input->labelText();
      preset = input->textValue();
      // A null `typed` rejects the box, which stands for Cancel.
      if (typed.isNull()) {
        input->reject();
      } else {
        input->setTextValue(typed);
        input->accept();
      }
    };
    QCOMPARE(quillmere::AskText(nullptr, "Quillmere", quillmere::kExtensionPrompt, "*"),
             QString("txt"));
    QCOMPARE(title, QString("Quillmere"));
    QCOMPARE(label, QString("Enter file extension to load:\n\n(* for all files, txt for all txt "
                            "files, doc for all doc files, etc.)"));
    QCOMPARE(preset, QString("*"));
    typed = QString();
    // The cancelled box gives a string equal to an empty one, whatever preset it was offered.
    QCOMPARE(quillmere::AskText(nullptr, "Quillmere", quillmere::kExtensionPrompt, "txt"),
             QString());
  }

  // Worked rows: an empty extension stops before the picker (0 calls) and stores nothing.
  // Extension "log" with an empty folder is stored after one picker call, but no folder is.
  void addAllStopsEarly_data() {
    QTest::addColumn<QString>("extension");  // the input box's answer; "" also when cancelled
    QTest::addColumn<QString>("folder");     // the picker's answer; "" when cancelled
    QTest::addColumn<QString>("stored_extension");
    QTest::addColumn<int>("picker_calls");
    QTest::newRow("extension cancelled") << ""
                                         << "/tmp"
                                         << "<none>" << 0;
    QTest::newRow("folder cancelled") << "log"
                                      << ""
                                      << "log" << 1;
  }

  void addAllStopsEarly() {
    QFETCH(QString, extension);
    QFETCH(QString, folder);
    QFETCH(QString, stored_extension);
    QFETCH(int, picker_calls);
    ask_answer_ = extension;
    picker_answer_ = folder;
    ModalAnswerer answerer;
    auto form = Open();
    // Both rows stop before any scan: nothing is listed, the window is not busy, no box appears,
    // and "LastFolder" stays unwritten.
    Control<QPushButton>(*form, "PushButton3")->click();
    QVERIFY(!form->IsScanning());
    QVERIFY(!form->IsBusy());
    QCOMPARE(Stored("Extension"), stored_extension);
    QCOMPARE(Stored("LastFolder"), QString("<none>"));
    QCOMPARE(picker_calls_.size(), picker_calls);
    QCOMPARE(form->FileCount(), 0);
    QVERIFY(answerer.boxes.empty());
  }

  void addAllFilesInFolder() {
    MakeTree();
    ModalAnswerer answerer;
    auto form = Open();
    // "TXT" also matches "a.txt" and "B.TXT", so the match ignores letter case.
    ask_answer_ = "TXT";
    picker_answer_ = Data("start");
    AddAll(*form);
    QCOMPARE(ask_calls_, QStringList{"Quillmere|" + QString(quillmere::kExtensionPrompt) + "|*"});
    // The picker's initial folder is empty because no "LastFolder" was stored yet.
    QCOMPARE(picker_calls_, QStringList{"Please select folder:|"});
    QCOMPARE(Stored("Extension"), QString("TXT"));
    QCOMPARE(Stored("LastFolder"), Data("start"));
    // Folder by folder, level by level; by name within a folder, as a file
    // manager shows them.
    const QStringList txt = {Data("start/a.txt"), Data("start/B.TXT"), Data("start/sub/c.txt"),
                             Data("start/sub2/d.txt"), Data("start/sub/deeper/f.txt")};
    QCOMPARE(form->Files(), txt);
    QVERIFY(!form->IsBusy());
    // The pointer is back to the arrow once the scan has ended.
    QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);

    // The stored answers come back as presets; "*" takes every file, also
    // those without an extension, and the same files are listed again.
    ask_answer_ = "*";
    // With "*" the scan adds "README", which has no extension, and "notes.log", giving seven more
    // entries after the first five, twelve in all with the repeats.
    AddAll(*form);
    QCOMPARE(ask_calls_.last(), "Quillmere|" + QString(quillmere::kExtensionPrompt) + "|TXT");
    QCOMPARE(picker_calls_.last(), "Please select folder:|" + Data("start"));
    const QStringList all = {Data("start/a.txt"),           Data("start/B.TXT"),
                             Data("start/notes.log"),       Data("start/README"),
                             Data("start/sub/c.txt"),       Data("start/sub2/d.txt"),
                             Data("start/sub/deeper/f.txt")};
    QCOMPARE(form->Files(), txt + all);
    QVERIFY(answerer.boxes.empty());
  }

  // The gate holds the scan as it reaches "sub2/", after "start/" and "sub/" have been read, so
  // the window stays busy long enough to try every input.
  void scanHoldsInputOffUntilDone() {
    MakeTree();
    GateEnv gate;
    gate.HoldAt([](const std::string& path) { return path.ends_with("/sub2/"); });
    Form1Seams seams;
    seams.env = &gate;
    ModalAnswerer answerer;
    auto form = Open(seams);
    form->AddFileToList("/listed/first.txt");
    ask_answer_ = "txt";
    picker_answer_ = Data("start");
    QSignalSpy done(form.get(), &Form1::ScanFinished);
    Control<QPushButton>(*form, "PushButton3")->click();
    QTRY_VERIFY(gate.Held());

    QVERIFY(form->IsScanning());
    QVERIFY(form->IsBusy());
    QCOMPARE(form->cursor().shape(), Qt::WaitCursor);
    // Every button and every frame is disabled while the scan runs.
    for (const char* name : {"PushButton1", "PushButton2", "PushButton3", "PushButton8",
                             "PushButton9", "Frame3", "Frame4", "Frame5"}) {
      QVERIFY2(!form->findChild<QWidget*>(name)->isEnabled(), name);
    }
    auto* list = Control<QTreeView>(*form, "ListView1");
    const QPoint first = list->visualRect(list->model()->index(0, 0)).center();
    // A click, a double-click on the first entry and a click on the clearing button all leave
    // "/listed/first.txt" in place.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseClick(Control<QPushButton>(*form, "PushButton8"), Qt::LeftButton);
    // A drop would start a second scan: refused with the no-drop pointer.
    std::unique_ptr<QMimeData> mime(FileUrls({Data("start/a.txt")}));
    const DropOutcome refused = DragAndDrop(list, mime.get());
    QVERIFY(!refused.enter_accepted && !refused.move_accepted && !refused.drop_accepted);
    QCOMPARE(form->Files(), QStringList{"/listed/first.txt"});

    gate.Open();
    QVERIFY(done.wait(20000));
    // Six entries: the one listed before, plus the five .txt files of the tree.
    QCOMPARE(form->FileCount(), 6);
    QVERIFY(!form->IsBusy());
    QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
    for (const char* name : {"PushButton1", "PushButton2", "PushButton3", "PushButton8",
                             "PushButton9", "Frame3", "Frame4", "Frame5"}) {
      QVERIFY2(form->findChild<QWidget*>(name)->isEnabled(), name);
    }
    // Once the window is idle the same drop is taken and starts a scan of its own, which ends by
    // appending the dropped file.
    QVERIFY(DragAndDrop(list, mime.get()).drop_accepted);
    QVERIFY(done.wait(20000));
    QCOMPARE(form->Files().last(), Data("start/a.txt"));
    QVERIFY(answerer.boxes.empty());
  }

  // Every listing of "/start/sub/" fails with EIO, so the scan reports one error for its
  // subfolders and another for its files.
  void scanErrorsWaitForTheUser() {
    MakeTree();
    // "sub/" fails twice: when its subfolders are listed, in the tree
    // expansion, and when its files are.
    FailingListEnv env;
    env.FailEndingIn("/start/sub/", EIO);
    Form1Seams seams;
    seams.env = &env;
    ModalAnswerer answerer;
    auto form = Open(seams);
    QStringList listed_while_open;
    // Records "count:busy" as each box opens; "0:1" means nothing listed yet and the window still
    // busy.
    answerer.on_box = [&](const quillmere::testing::SeenBox&) {
      listed_while_open << QString::number(form->FileCount()) + ":" +
                               QString::number(form->IsBusy());
    };
    ask_answer_ = "txt";
    picker_answer_ = Data("start");
    AddAll(*form);

    // The expected text comes from the same Status message the code builds for EIO, so it follows
    // the platform's wording for that error.
    const QString description =
        QString::fromStdString(quillmere::Status::FromErrno(EIO, "").message());
    // The folder scan's box is a warning titled "Quillmere", and the add-all box is titled
    // "Application Error"; each names its own location and step.
    QCOMPARE(answerer.boxes.size(), size_t{2});
    QCOMPARE(answerer.boxes[0].title, QString("Quillmere"));
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(answerer.boxes[0].text, quillmere::DisplayText(quillmere::ErrorBoxText(
                                         description, quillmere::kFolderScanLocation,
                                         quillmere::kScanStepListSubfolders, "")));
    QCOMPARE(answerer.boxes[1].title, QString("Application Error"));
    QCOMPARE(answerer.boxes[1].text,
             quillmere::DisplayText(quillmere::ErrorBoxText(description, quillmere::kAddAllLocation,
                                                            quillmere::kAddAllStepListFiles, "")));
    // Nothing is listed while a box waits; the rest of the tree is, after.
    QCOMPARE(listed_while_open, QStringList({"0:1", "0:1"}));
    // Only "a.txt", "B.TXT" and "sub2/d.txt" are listed: "sub/c.txt" and "sub/deeper/f.txt" are
    // lost along with the listings of "sub/".
    QCOMPARE(form->Files(),
             QStringList({Data("start/a.txt"), Data("start/B.TXT"), Data("start/sub2/d.txt")}));
  }

  // A folder's files and subfolders come in the order of the desktop's
  // file manager: letter case aside, numbers by their value; by "Add All
  // File(s) In Folder" and by a drop alike.
  void filesInTheFileManagersOrder() {
    for (const char* name : {"UPPER.TXT", "top.txt", "f1.txt", "f10.txt", "f100.txt", "f2.txt",
                             "dir10/x.txt", "dir2/x.txt", "Dir1/x.txt"}) {
      WriteFile(Data("order/" + QString(name)), "x");
    }
    // Worked order: f1, f2, f10, f100 by numeric value; "top" before "UPPER" with case ignored;
    // then the subfolders' files, Dir1, dir2, dir10, after every file of the top level.
    const QStringList expected = {
        Data("order/f1.txt"),     Data("order/f2.txt"),     Data("order/f10.txt"),
        Data("order/f100.txt"),   Data("order/top.txt"),    Data("order/UPPER.TXT"),
        Data("order/Dir1/x.txt"), Data("order/dir2/x.txt"), Data("order/dir10/x.txt")};
    ModalAnswerer answerer;
    auto form = Open();
    ask_answer_ = "txt";
    picker_answer_ = Data("order");
    AddAll(*form);
    QCOMPARE(form->Files(), expected);

    // Clears the list, so the drop's result can be compared with the same expected list.
    Control<QPushButton>(*form, "PushButton8")->click();
    QSignalSpy done(form.get(), &Form1::ScanFinished);
    std::unique_ptr<QMimeData> folder(FileUrls({Data("order")}));
    QVERIFY(DragAndDrop(Control<QTreeView>(*form, "ListView1"), folder.get()).drop_accepted);
    QVERIFY(done.wait(20000));
    QCOMPARE(form->Files(), expected);
    QVERIFY(answerer.boxes.empty());
  }

  void dropsRefusedUnlessLocalFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("plain text") << "text";
    QTest::newRow("web address") << "web";
    QTest::newRow("web and mail addresses") << "addresses";
    QTest::newRow("empty url list") << "none";
  }

  void dropsRefusedUnlessLocalFiles() {
    QFETCH(QString, kind);
    WriteFile(Data("a.txt"), "x");
    ModalAnswerer answerer;
    auto form = Open();
    // The test keeps ownership of the data; the events only point at it.
    auto mime = std::make_unique<QMimeData>();
    if (kind == "text") mime->setText(Data("a.txt"));
    if (kind == "web") mime->setUrls({QUrl("https://example.com/a.txt")});
    if (kind == "addresses") {
      mime->setUrls({QUrl("https://example.com/a.txt"), QUrl("mailto:someone@example.com")});
    }
    // Even an explicitly empty URL list has to be refused at all three steps.
    if (kind == "none") mime->setUrls({});
    const DropOutcome outcome = DragAndDrop(Control<QTreeView>(*form, "ListView1"), mime.get());
    QVERIFY(!outcome.enter_accepted);
    QVERIFY(!outcome.move_accepted);
    QVERIFY(!outcome.drop_accepted);
    QVERIFY(!form->IsScanning());
    QCOMPARE(form->FileCount(), 0);
    QVERIFY(answerer.boxes.empty());
  }

  // A web address dragged along with files is left out; the files and
  // folders are listed as in any other drop.
  void dropOfFilesAndWebAddresses() {
    MakeTree();
    ModalAnswerer answerer;
    auto form = Open();
    QSignalSpy done(form.get(), &Form1::ScanFinished);
    auto mime = std::make_unique<QMimeData>();
    // The https and ftp addresses are dropped; the local file is listed as given and the "sub"
    // folder is scanned, in the drag source's order.
    mime->setUrls({QUrl("https://example.com/a.txt"), QUrl::fromLocalFile(Data("start/notes.log")),
                   QUrl("ftp://example.com/list.txt"), QUrl::fromLocalFile(Data("start/sub"))});
    const DropOutcome taken = DragAndDrop(Control<QTreeView>(*form, "ListView1"), mime.get());
    QVERIFY(taken.enter_accepted && taken.move_accepted && taken.drop_accepted);
    QVERIFY(done.wait(20000));
    QCOMPARE(form->Files(), QStringList({Data("start/notes.log"), Data("start/sub/c.txt"),
                                         Data("start/sub/deeper/f.txt")}));
    QVERIFY(answerer.boxes.empty());
  }

  void dropFilesAndFolders() {
    MakeTree();
    WriteFile(Data("other/x.txt"), "x");
    WriteFile(Data("other/~y.txt"), "x");
    ModalAnswerer answerer;
    auto form = Open();
    auto* list = Control<QTreeView>(*form, "ListView1");
    // Listed before the drop, so the dropped "loose.txt" ends up in the list twice.
    form->AddFileToList(Data("loose.txt"));
    QSignalSpy done(form.get(), &Form1::ScanFinished);

    // Files as dropped, in the drag source's order, listed or missing ones
    // too.
    std::unique_ptr<QMimeData> files(
        FileUrls({Data("start/notes.log"), Data("gone.txt"), Data("loose.txt")}));
    const DropOutcome taken = DragAndDrop(list, files.get());
    QVERIFY(taken.enter_accepted && taken.move_accepted && taken.drop_accepted);
    QVERIFY(done.wait(20000));
    QCOMPARE(form->Files(), QStringList({Data("loose.txt"), Data("start/notes.log"),
                                         Data("gone.txt"), Data("loose.txt")}));

    // A folder gives every qualifying file below it, whatever its extension;
    // each dropped folder is scanned on its own, so a file in two of them
    // comes twice.
    Control<QPushButton>(*form, "PushButton8")->click();
    // Worked: "sub" gives c.txt and deeper/f.txt; x.txt comes as dropped; "start" gives its seven
    // qualifying files, "sub"'s two among them again; "other" gives x.txt again but not "~y.txt",
    // eleven entries in all.
    std::unique_ptr<QMimeData> folders(
        FileUrls({Data("start/sub"), Data("other/x.txt"), Data("start"), Data("other")}));
    QVERIFY(DragAndDrop(list, folders.get()).drop_accepted);
    QVERIFY(done.wait(20000));
    QCOMPARE(
        form->Files(),
        QStringList({Data("start/sub/c.txt"), Data("start/sub/deeper/f.txt"), Data("other/x.txt"),
                     Data("start/a.txt"), Data("start/B.TXT"), Data("start/notes.log"),
                     Data("start/README"), Data("start/sub/c.txt"), Data("start/sub2/d.txt"),
                     Data("start/sub/deeper/f.txt"), Data("other/x.txt")}));
    QVERIFY(!form->IsBusy());
    QVERIFY(answerer.boxes.empty());
  }

  void closingDuringScanStopsIt() {
    MakeTree();
    GateEnv gate;
    // The scan is held on reaching "sub/", with nothing listed yet, since files are added only
    // once the scan has ended.
    gate.HoldAt([](const std::string& path) { return path.ends_with("/sub/"); });
    Form1Seams seams;
    seams.env = &gate;
    ModalAnswerer answerer;
    auto form = Open(seams);
    QSignalSpy done(form.get(), &Form1::ScanFinished);
    ask_answer_ = "*";
    picker_answer_ = Data("start");
    Control<QPushButton>(*form, "PushButton3")->click();
    QTRY_VERIFY(gate.Held());
    // Closing waits for the scan, which waits at the gate: it opens as the
    // window hides, once the scan has been told to stop.
    quillmere::testing::OpenGateOnHide opener(form.get(), &gate);
    // The close is accepted, the gate is open again, the window is hidden, and no scan is running.
    QVERIFY(form->close());
    QVERIFY(!gate.Held());
    QVERIFY(!form->isVisible());
    QVERIFY(!form->IsScanning());
    QCOMPARE(form->FileCount(), 0);
    // Its end, should it still be on its way, lists nothing.
    QCoreApplication::processEvents();
    QCOMPARE(done.count(), 0);
    QVERIFY(answerer.boxes.empty());
  }

  // The scan's box does not block the window's close box either: closing
  // the window under it ends the scan without waiting for it.
  void closingWhileScanErrorOpen() {
    MakeTree();
    FailingListEnv env;
    env.FailEndingIn("/start/sub/", EIO);
    Form1Seams seams;
    seams.env = &env;
    ModalAnswerer answerer;
    auto form = Open(seams);
    QSignalSpy done(form.get(), &Form1::ScanFinished);
    bool closed_under_box = false;
    answerer.on_box = [&](const quillmere::testing::SeenBox&) {
      // Acts once, and only while no Qt modal widget is active, so the close arrives the way the
      // window's own close box would send it.
      if (closed_under_box || QApplication::activeModalWidget() != nullptr) return;
      QCloseEvent close;
      // Sent to the native window rather than the widget, as the platform delivers a click on the
      // close box.
      QApplication::sendEvent(form->windowHandle(), &close);
      closed_under_box = close.isAccepted() && !form->isVisible();
    };
    ask_answer_ = "txt";
    picker_answer_ = Data("start");
    Control<QPushButton>(*form, "PushButton3")->click();
    QTRY_VERIFY(closed_under_box);
    // Only the first error box ever appears, because closing ended the scan before its second
    // error.
    QCOMPARE(answerer.boxes.size(), size_t{1});
    // Destroying the form after the close must not produce a late scan end.
    form.reset();
    QCOMPARE(done.count(), 0);
  }
};

QTEST_MAIN(WindowIntakeTest)
#include "window_intake_test.moc"
