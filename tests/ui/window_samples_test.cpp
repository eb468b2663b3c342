// SPDX-License-Identifier: GPL-3.0-or-later
// The example files: recorded at the first start, loaded by "Load
// Sample/Example Files" with its question about opening the Samples folder;
// the scrambled record as the settings store keeps it; files named on the
// command line.
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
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
    seams.open_url = [this](const QUrl& url) { opened_.push_back(url); };
    auto form = std::make_unique<Form1>(std::move(seams));
    form->Form_Load();
    return form;
  }

  QString Sample(const QString& name) const { return program_folder_->path() + "/Samples/" + name; }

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

 private slots:
  void init() {
    QSettings("Varnholt", "Quillmere").clear();
    program_folder_ = std::make_unique<QTemporaryDir>();
    opened_.clear();
  }

  void recordedAtFirstStartAndLoaded() {
    for (const char* name : {"b.txt", "a.txt", "c d.txt"}) WriteFile(Sample(name), name);
    QDir(program_folder_->path()).mkpath("Samples/inner");
    WriteFile(Sample("inner/deeper.txt"), "not a sample");
    const QStringList samples = {Sample("a.txt"), Sample("b.txt"), Sample("c d.txt")};

    ModalAnswerer answerer;
    auto form = Open();
    QVERIFY2(answerer.boxes.empty(), qPrintable(answerer.Texts().join(" | ")));
    QCOMPARE(quillmere::RecordedSamplePaths(), samples);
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
    QCOMPARE(opened_[0], QUrl::fromLocalFile(program_folder_->path() + "/Samples/"));
  }

  void listedSamplesAreNotAddedTwice() {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(Sample(name), name);
    ModalAnswerer answerer;
    auto form = Open();
    form->AddFileToList(QStringList{"/elsewhere/x.txt", Sample("b.txt"), Sample("B.TXT")});
    QVERIFY(form->ListContainsText(Sample("b.txt")));
    QVERIFY(!form->ListContainsText(Sample("a.txt")));
    PressLoad(*form, answerer, QMessageBox::No);
    QCOMPARE(form->Files(), QStringList({"/elsewhere/x.txt", Sample("b.txt"), Sample("B.TXT"),
                                         Sample("a.txt"), Sample("c.txt")}));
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
    WriteFile(Sample("later.txt"), "later");

    for (int start = 0; start < 2; ++start) {
      ModalAnswerer answerer;
      auto form = Open();
      QCOMPARE(StoredSnapshot(), recorded);
      PressLoad(*form, answerer, QMessageBox::No);
      QCOMPARE(form->Files(), QStringList({Sample("a.txt"), Sample("c.txt")}));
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
    }
    WriteFile(Sample("a.txt"), "a");
    ModalAnswerer answerer;
    auto form = Open();
    QCOMPARE(quillmere::RecordedSamplePaths(), QStringList{Sample("a.txt")});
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
    // Byte order of the names, as the folder listing gives them.
    QCOMPARE(form->Files(), QStringList({Sample(".hidden.txt"), Sample("Grüße – 東京.txt"),
                                         Sample("tab\there.txt"), Sample("~lock.txt")}));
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
