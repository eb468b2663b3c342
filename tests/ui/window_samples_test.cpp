// SPDX-License-Identifier: GPL-3.0-or-later
// The example files: copied into the user's data folder, recorded at the
// first start, loaded by "Load Sample/Example Files" with its question about
// opening their folder; the scrambled record as the settings store keeps it;
// files named on the command line.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <memory>

#include "tests/support/failing_list_env.h"
#include "tests/ui/form_controls.h"
#include "tests/ui/modal_answerer.h"
#include "tests/ui/test_files.h"
#include "ui/error_box.h"
#include "ui/form1.h"
#include "ui/sample_files.h"
#include "ui/settings_store.h"
#include "ui/startup_helpers.h"

using quillmere::Form1;
using quillmere::Form1Seams;
using quillmere::testing::Control;
using quillmere::testing::FailingListEnv;
using quillmere::testing::ModalAnswerer;
using quillmere::testing::QuietSeams;
using quillmere::testing::WriteFile;

namespace {

QVariant StoredSnapshot() { return QSettings("Varnholt", "Quillmere").value("Snapshot"); }

}  // namespace

class WindowSamplesTest : public QObject {
  Q_OBJECT

 private:
  // A window over the test's program folder, loaded the way the program
  // starts, with RecordSampleFiles as the first-start set-up.
  std::unique_ptr<Form1> Open(Form1Seams seams = {}) {
    seams = QuietSeams(program_folder_->path(), std::move(seams));
    seams.open_url = [this](const QUrl& url) {
      opened_.push_back(url);
      return file_manager_;
    };
    auto form = std::make_unique<Form1>(std::move(seams));
    form->Form_Load();
    return form;
  }

  QString Sample(const QString& name) const { return program_folder_->path() + "/Samples/" + name; }
  // The user's copy of a sample (QuietSeams puts it inside the program
  // folder of the test).
  QString CopyFolder() const { return program_folder_->path() + "/user-data/quillmere/Samples"; }
  QString Copy(const QString& name) const { return CopyFolder() + "/" + name; }

  void PressLoad(Form1& form, ModalAnswerer& answerer, QMessageBox::StandardButton answer) {
    answerer.answer = answer;
    const size_t before = answerer.boxes.size();
    Control<QPushButton>(form, "PushButton9")->click();
    QCOMPARE(answerer.boxes.size(), before + 1);
    const auto& box = answerer.boxes.back();
    QCOMPARE(box.title, QString("Quillmere"));
    QCOMPARE(box.text, QString(quillmere::kOpenSamplesQuestion));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, 2);
  }

  std::unique_ptr<QTemporaryDir> program_folder_;
  std::vector<QUrl> opened_;
  bool file_manager_ = true;  // whether opening a folder works

 private slots:
  void init() {
    QSettings("Varnholt", "Quillmere").clear();
    program_folder_ = std::make_unique<QTemporaryDir>();
    opened_.clear();
    file_manager_ = true;
  }

  void recordedAtFirstStartAndLoaded() {
    for (const char* name : {"b.txt", "a.txt", "c d.txt"}) WriteFile(Sample(name), name);
    QDir(program_folder_->path()).mkpath("Samples/inner");
    WriteFile(Sample("inner/deeper.txt"), "not a sample");
    // The user's copies are what is recorded and listed: a run over them
    // in place must be able to write them.
    const QStringList samples = {Copy("a.txt"), Copy("b.txt"), Copy("c d.txt")};

    ModalAnswerer answerer;
    auto form = Open();
    QVERIFY2(answerer.boxes.empty(), qPrintable(answerer.Texts().join(" | ")));
    QCOMPARE(quillmere::RecordedSamplePaths(), samples);
    QCOMPARE(QDir(CopyFolder()).entryList(QDir::Files), QStringList({"a.txt", "b.txt", "c d.txt"}));
    for (const char* name : {"b.txt", "a.txt", "c d.txt"}) {
      QCOMPARE(quillmere::testing::ReadFile(Copy(name)), QByteArray(name));
      QCOMPARE(QFileInfo(Copy(name)).lastModified(), QFileInfo(Sample(name)).lastModified());
    }
    // Kept scrambled: no path reads in the clear.
    const QString stored = StoredSnapshot().toString();
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains("Samples"));
    QCOMPARE(quillmere::UnscrambleFromSettings(stored), samples.join('|'));

    PressLoad(*form, answerer, QMessageBox::No);
    QCOMPARE(form->Files(), samples);
    QVERIFY(opened_.empty());

    // Again: nothing new to add, the question still asked; Yes opens the
    // folder in the file manager.
    PressLoad(*form, answerer, QMessageBox::Yes);
    QCOMPARE(form->Files(), samples);
    QCOMPARE(opened_.size(), size_t{1});
    QCOMPARE(opened_[0], QUrl::fromLocalFile(CopyFolder() + "/"));
    QCOMPARE(answerer.boxes.size(), size_t{2});
  }

  void listedSamplesAreNotAddedTwice() {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(Sample(name), name);
    ModalAnswerer answerer;
    auto form = Open();
    form->AddFileToList(QStringList{"/elsewhere/x.txt", Copy("b.txt"), Copy("B.TXT")});
    QVERIFY(form->ListContainsText(Copy("b.txt")));
    QVERIFY(!form->ListContainsText(Copy("a.txt")));
    PressLoad(*form, answerer, QMessageBox::No);
    QCOMPARE(form->Files(), QStringList({"/elsewhere/x.txt", Copy("b.txt"), Copy("B.TXT"),
                                         Copy("a.txt"), Copy("c.txt")}));
  }

  // The record is made once: a sample deleted later is passed over, one added
  // later is not offered, also after a restart.
  void recordKeptAfterTheFirstStart() {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(Sample(name), name);
    {
      ModalAnswerer answerer;
      auto form = Open();
    }
    const QVariant recorded = StoredSnapshot();
    QFile::remove(Sample("b.txt"));
    QFile::remove(Copy("b.txt"));
    WriteFile(Sample("later.txt"), "later");

    for (int start = 0; start < 2; ++start) {
      ModalAnswerer answerer;
      auto form = Open();
      QCOMPARE(StoredSnapshot(), recorded);
      PressLoad(*form, answerer, QMessageBox::No);
      QCOMPARE(form->Files(), QStringList({Copy("a.txt"), Copy("c.txt")}));
      QVERIFY2(answerer.boxes.size() == 1, qPrintable(answerer.Texts().join(" | ")));
    }
  }

  // No Samples folder: the empty text is recorded, the button adds nothing
  // but still asks, and the next start records again.
  void missingSamplesFolder() {
    {
      ModalAnswerer answerer;
      auto form = Open();
      QVERIFY(answerer.boxes.empty());
      QCOMPARE(StoredSnapshot(), QVariant(QString()));
      PressLoad(*form, answerer, QMessageBox::Yes);
      QCOMPARE(form->FileCount(), 0);
      QCOMPARE(opened_.size(), size_t{1});
      // Nothing to copy: no folder of the user's is made for nothing.
      QVERIFY(!QFileInfo::exists(CopyFolder()));
    }
    WriteFile(Sample("a.txt"), "a");
    ModalAnswerer answerer;
    auto form = Open();
    QCOMPARE(quillmere::RecordedSamplePaths(), QStringList{Copy("a.txt")});
  }

  // Names that the list cannot hold apart are left out; any other name, in
  // any script, comes back as it was.
  void unusualNames() {
    const QStringList names = {"Grüße – 東京.txt", "tab\there.txt", "x|y.txt", "~lock.txt",
                               ".hidden.txt"};
    for (const QString& name : names) WriteFile(Sample(name), "x");
    ModalAnswerer answerer;
    auto form = Open();
    PressLoad(*form, answerer, QMessageBox::No);
    // In the file manager's order, as the folder listing gives them.
    QCOMPARE(form->Files(), QStringList({Copy(".hidden.txt"), Copy("~lock.txt"),
                                         Copy("Grüße – 東京.txt"), Copy("tab\there.txt")}));
  }

  void unlistableSamplesFolderAtStartUp() {
    WriteFile(Sample("a.txt"), "a");
    // Listing the Samples folder fails as a broken disk would.
    FailingListEnv env;
    env.FailEndingIn("/Samples/", EIO);
    Form1Seams seams;
    seams.env = &env;
    ModalAnswerer answerer;
    auto form = Open(seams);
    QCOMPARE(answerer.boxes.size(), size_t{1});
    QCOMPARE(answerer.boxes[0].title, QString("Application Error"));
    QVERIFY2(answerer.boxes[0].text.contains("in Tarnwick2019/09/26.Form1.Form_Load at line 108"),
             qPrintable(answerer.boxes[0].text));
    // Nothing recorded, so the next start tries again.
    QVERIFY(!StoredSnapshot().isValid());
  }

  // A run over the loaded samples in place rewrites the user's copies, never
  // the program's own; the copies are brought up to date when the program's
  // are newer, and only then: a copy the user changed stays as it is.
  void copiesTakeTheRunAndFollowNewerSamples() {
    WriteFile(Sample("a.txt"), "x\ny\nx\n");
    WriteFile(Sample("b.txt"), "y\nz\n");
    ModalAnswerer answerer;
    auto form = Open();
    PressLoad(*form, answerer, QMessageBox::No);
    QCOMPARE(form->Files(), QStringList({Copy("a.txt"), Copy("b.txt")}));
    Control<QRadioButton>(*form, "Option6")->click();
    QSignalSpy finished(form.get(), &Form1::RunFinished);
    Control<QPushButton>(*form, "PushButton2")->click();
    QVERIFY(finished.wait(20000));
    QCOMPARE(answerer.Texts().last(), QString("Done."));
    QCOMPARE(quillmere::testing::ReadFile(Copy("a.txt")), QByteArray("x\r\ny\r\n"));
    QCOMPARE(quillmere::testing::ReadFile(Copy("b.txt")), QByteArray("z\r\n"));
    QCOMPARE(quillmere::testing::ReadFile(Sample("a.txt")), QByteArray("x\ny\nx\n"));
    QCOMPARE(quillmere::testing::ReadFile(Sample("b.txt")), QByteArray("y\nz\n"));

    // The program's b.txt is newer than the user's copy (a new version of
    // the program); a.txt is not; c.txt is new and is copied, though not
    // offered; the copy of d.txt was lost.
    auto set_time = [](const QString& path, const QDateTime& time) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadWrite));
      QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
    };
    const QDateTime later = QDateTime::currentDateTime().addDays(1);
    WriteFile(Sample("b.txt"), "new b\n");
    set_time(Sample("b.txt"), later);
    WriteFile(Sample("c.txt"), "c\n");
    Control<QPushButton>(*form, "PushButton8")->click();
    PressLoad(*form, answerer, QMessageBox::No);
    QCOMPARE(form->Files(), QStringList({Copy("a.txt"), Copy("b.txt")}));
    QCOMPARE(quillmere::testing::ReadFile(Copy("a.txt")), QByteArray("x\r\ny\r\n"));
    QCOMPARE(quillmere::testing::ReadFile(Copy("b.txt")), QByteArray("new b\n"));
    QCOMPARE(QFileInfo(Copy("b.txt")).lastModified(), later);
    QCOMPARE(quillmere::testing::ReadFile(Copy("c.txt")), QByteArray("c\n"));
    QVERIFY(QFile::remove(Copy("a.txt")));
    Control<QPushButton>(*form, "PushButton8")->click();
    PressLoad(*form, answerer, QMessageBox::No);
    QCOMPARE(form->Files(), QStringList({Copy("a.txt"), Copy("b.txt")}));
    QCOMPARE(quillmere::testing::ReadFile(Copy("a.txt")), QByteArray("x\ny\nx\n"));
    // No leftovers of the copying beside the copies.
    QCOMPARE(QDir(CopyFolder()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"a.txt", "b.txt", "c.txt"}));
  }

  // A record made when the program's own samples were listed is read as
  // the user's copies.
  void olderRecordOfTheProgramsSamples() {
    WriteFile(Sample("a.txt"), "a");
    WriteFile(Sample("b.txt"), "b");
    quillmere::SettingsStore::Save(
        "Snapshot", quillmere::ScrambleForSettings(Sample("a.txt") + "|" + Sample("b.txt")));
    ModalAnswerer answerer;
    auto form = Open();
    PressLoad(*form, answerer, QMessageBox::Yes);
    QCOMPARE(form->Files(), QStringList({Copy("a.txt"), Copy("b.txt")}));
    QCOMPARE(opened_, std::vector<QUrl>{QUrl::fromLocalFile(CopyFolder() + "/")});
  }

  // Where no copy can be made (a file stands where the data folder would
  // be), the program's own samples serve, without a word.
  void noCopyWhereTheDataFolderCannotBeMade() {
    WriteFile(Sample("a.txt"), "a");
    WriteFile(program_folder_->path() + "/user-data", "a file, not a folder");
    ModalAnswerer answerer;
    auto form = Open();
    QVERIFY(answerer.boxes.empty());
    QCOMPARE(quillmere::RecordedSamplePaths(), QStringList{Sample("a.txt")});
    PressLoad(*form, answerer, QMessageBox::Yes);
    QCOMPARE(form->Files(), QStringList{Sample("a.txt")});
    QCOMPARE(opened_,
             std::vector<QUrl>{QUrl::fromLocalFile(program_folder_->path() + "/Samples/")});
  }

  // When no program can show the folder, the user is told where it is.
  void noFileManager() {
    WriteFile(Sample("a.txt"), "a");
    file_manager_ = false;
    ModalAnswerer answerer;
    auto form = Open();
    answerer.answer = QMessageBox::Yes;
    Control<QPushButton>(*form, "PushButton9")->click();
    QCOMPARE(opened_.size(), size_t{1});
    QCOMPARE(answerer.Texts(),
             QStringList({quillmere::kOpenSamplesQuestion,
                          "No file manager could open the folder where the sample files are "
                          "stored:\n" +
                              CopyFolder()}));
    QCOMPARE(answerer.boxes.back().title, QString("Quillmere"));
    QCOMPARE(answerer.boxes.back().icon, QMessageBox::NoIcon);
    QCOMPARE(answerer.boxes.back().buttons, 1);
    // No asks for no file manager, so there is nothing to say.
    PressLoad(*form, answerer, QMessageBox::No);
    QCOMPARE(opened_.size(), size_t{1});
  }

  // What the settings store keeps is exactly what was scrambled: every
  // character from U+0001 to U+00FF, and characters beyond, come back.
  void scrambledRecordRoundTrips() {
    QString text;
    for (char16_t c = 1; c <= 0xFF; ++c) text += QChar(c);
    text += QString::fromUtf8("|東京|😀|Ďč");
    quillmere::SettingsStore::Save("Snapshot", quillmere::ScrambleForSettings(text));
    QCOMPARE(quillmere::UnscrambleFromSettings(quillmere::SettingsStore::Read("Snapshot", "")),
             text);
    QCOMPARE(quillmere::ScrambleForSettings(""), QString());

    // UTF-8 bytes: "č" is C4 8D and 0x8D + 'r' (114) is 255, which stays;
    // "Ď" is C4 8E, whose sum 256 becomes 1.
    QCOMPARE(quillmere::ScrambleForSettings(QString::fromUtf8("č")).at(1), QChar(0xFF));
    QCOMPARE(quillmere::ScrambleForSettings(QString::fromUtf8("Ď")).at(1), QChar(0x01));
    for (const QString& edge : {QString::fromUtf8("č"), QString::fromUtf8("Ď")}) {
      quillmere::SettingsStore::Save("Snapshot", quillmere::ScrambleForSettings(edge));
      QCOMPARE(quillmere::UnscrambleFromSettings(quillmere::SettingsStore::Read("Snapshot", "")),
               edge);
    }
  }

  void filesFromTheCommandLine() {
    QTemporaryDir root;
    WriteFile(root.path() + "/one.txt", "1");
    WriteFile(root.path() + "/sub/two words.txt", "2");
    QVERIFY(QFile::link(root.path() + "/one.txt", root.path() + "/link.txt"));
    QVERIFY(QFile::link(root.path() + "/gone.txt", root.path() + "/dangling.txt"));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root.path()));
    const QStringList files = quillmere::FilesFromArguments(
        {"one.txt", "sub", "missing.txt", "", root.path() + "/sub/two words.txt", "link.txt",
         "dangling.txt", "./sub/../one.txt"});
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(files, QStringList({root.path() + "/one.txt", root.path() + "/sub/two words.txt",
                                 root.path() + "/link.txt", root.path() + "/one.txt"}));
  }
};

QTEST_MAIN(WindowSamplesTest)
#include "window_samples_test.moc"
