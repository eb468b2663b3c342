// SPDX-License-Identifier: GPL-3.0-or-later
// The option panel's values as a run takes them: each control reaches its
// own option, and no other.
#include <QTest>

#include "ui/option_panel.h"

using quillmere::OptionPanelValues;
using quillmere::OutputMode;
using quillmere::RunOptions;
using quillmere::RunOptionsFromPanel;
using quillmere::SeparatorMode;

Q_DECLARE_METATYPE(SeparatorMode)
Q_DECLARE_METATYPE(OutputMode)

namespace {

// The panel as it stands after the controls named in `changes` were set,
// starting from a first start: "Option1" and "Option5" selected, nothing
// ticked, ";" as the separator and a folder typed.
OptionPanelValues Panel(const QStringList& changes) {
  // Starts from a default panel with a separator and a folder already typed, so rows that never
  // touch Text1 or Text2 still show that those texts pass through unchanged.
  OptionPanelValues panel;
  panel.separator_text = ";";
  panel.output_folder = "/data/out/";
  for (const QString& change : changes) {
    // The part before the first "=" is the control; section('=', 1) keeps everything after that
    // "=", further "=" signs included. A bare name such as "Option4" leaves the text empty.
    const QString name = change.section('=', 0, 0);
    const QString text = change.section('=', 1);
    // The four separator buttons form one group: choosing one clears the other three, so the last
    // one named wins. Option5 and Option6 are left out because they belong to the save group.
    if (name.startsWith("Option") && name != "Option5" && name != "Option6") {
      panel.lines = name == "Option1";
      panel.tabs = name == "Option2";
      panel.custom = name == "Option3";
      panel.spaces = name == "Option4";
    }
    // Leaves all four separator buttons cleared, a state the panel itself would not show.
    if (name == "none") panel.lines = false;
    if (name == "Text2") panel.separator_text = text;
    // Any name starting with "Check" counts as ticked, and ticking the same box twice changes
    // nothing because `ticked` is a set.
    if (name.startsWith("Check")) panel.ticked.insert(name);
    if (name == "Option5") panel.overwrite = false;
    if (name == "Option6") panel.overwrite = true;
    if (name == "Text1") panel.output_folder = text;
  }
  return panel;
}

}  // namespace

class OptionPanelTest : public QObject {
  Q_OBJECT

 private slots:
  // Fixes the home folder before any row is built, so the "~" rows below can name "/home/ada" as
  // the expected result.
  void initTestCase() { qputenv("HOME", "/home/ada"); }

  // Each row lists the controls changed, in order, and then every option that the run should
  // receive.
  void eachControlReachesItsOption_data() {
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<SeparatorMode>("mode");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<bool>("ignore_line_breaks");
    QTest::addColumn<bool>("ignore_case");
    QTest::addColumn<bool>("save_removed");
    QTest::addColumn<OutputMode>("output");
    QTest::addColumn<QByteArray>("folder");
    const auto lines = SeparatorMode::kLines;
    const auto folder = OutputMode::kFolder;
    QTest::newRow("first start") << QStringList{} << lines << QByteArray(";") << false << false
                                 << false << folder << QByteArray("/data/out/");
    // Option1 after Option4 checks that the later choice clears the earlier one.
    QTest::newRow("Option1") << QStringList{"Option4", "Option1"} << lines << QByteArray(";")
                             << false << false << false << folder << QByteArray("/data/out/");
    QTest::newRow("Option2") << QStringList{"Option2"} << SeparatorMode::kTabs << QByteArray(";")
                             << false << false << false << folder << QByteArray("/data/out/");
    QTest::newRow("Option3") << QStringList{"Option3"} << SeparatorMode::kCustom << QByteArray(";")
                             << false << false << false << folder << QByteArray("/data/out/");
    QTest::newRow("Option4") << QStringList{"Option4"} << SeparatorMode::kSpaces << QByteArray(";")
                             << false << false << false << folder << QByteArray("/data/out/");
    // With no separator button selected, the run is expected to fall back to separating by lines.
    QTest::newRow("no separator option") << QStringList{"none"} << lines << QByteArray(";") << false
                                         << false << false << folder << QByteArray("/data/out/");
    // The arrow is U+2192; its UTF-8 bytes E2 86 92 are what the run must receive.
    QTest::newRow("Text2 as typed, in UTF-8")
        << QStringList{"Option3", "Text2= \u2192| "} << SeparatorMode::kCustom
        << QByteArray(" \xe2\x86\x92| ") << false << false << false << folder
        << QByteArray("/data/out/");
    // Check3 is only meaningful with some separators, so it is ticked together with Option2 here.
    QTest::newRow("Check3") << QStringList{"Option2", "Check3"} << SeparatorMode::kTabs
                            << QByteArray(";") << true << false << false << folder
                            << QByteArray("/data/out/");
    QTest::newRow("Check1") << QStringList{"Check1"} << lines << QByteArray(";") << false << true
                            << false << folder << QByteArray("/data/out/");
    QTest::newRow("Check2") << QStringList{"Check2"} << lines << QByteArray(";") << false << false
                            << true << folder << QByteArray("/data/out/");
    QTest::newRow("every check") << QStringList{"Option4", "Check1", "Check2", "Check3"}
                                 << SeparatorMode::kSpaces << QByteArray(";") << true << true
                                 << true << folder << QByteArray("/data/out/");
    // In overwrite mode the typed folder is dropped, and the run gets an empty folder.
    QTest::newRow("Option6 never takes Text1")
        << QStringList{"Option6", "Text1=/elsewhere/"} << lines << QByteArray(";") << false << false
        << false << OutputMode::kOverwrite << QByteArray();
    // Going back to Option5 brings back the folder that is still typed in Text1.
    QTest::newRow("Option5 after Option6")
        << QStringList{"Option6", "Option5"} << lines << QByteArray(";") << false << false << false
        << folder << QByteArray("/data/out/");
    // The leading and trailing spaces survive. The literal is split after "\x9f" because an
    // unsplit "\x9fe" would read the "e" as part of the hex escape.
    QTest::newRow("Text1 untrimmed, in UTF-8")
        << QStringList{"Text1= /data/Gr\u00fc\u00dfe "} << lines << QByteArray(";") << false
        << false << false << folder
        << QByteArray(
               " /data/Gr\xc3\xbc\xc3\x9f"
               "e ");
    // An empty Text1 reaches the run as an empty folder; it does not fall back to any default.
    QTest::newRow("empty Text1") << QStringList{"Text1="} << lines << QByteArray(";") << false
                                 << false << false << folder << QByteArray();
    // "~" is the home folder, as in the desktop's file dialogs; nowhere else
    // does it mean anything.
    const struct {
      const char* name;
      const char* typed;
      const char* folder;
    } home_cases[] = {
        {"Text1 ~/ is the home folder", "Text1=~/out/", "/home/ada/out/"},
        {"Text1 ~ alone", "Text1=~", "/home/ada"},
        {"Text1 ~/ alone", "Text1=~/", "/home/ada/"},
        {"Text1 ~name/ as typed", "Text1=~ada/out/", "~ada/out/"},
        {"Text1 ~ after a space as typed", "Text1= ~/out/", " ~/out/"},
        {"Text1 ~ inside as typed", "Text1=/data/~/out/", "/data/~/out/"},
    };
    // The six home-folder cases share every other column, so only the typed text and the expected
    // folder change between them.
    for (const auto& c : home_cases) {
      QTest::newRow(c.name) << QStringList{c.typed} << lines << QByteArray(";") << false << false
                            << false << folder << QByteArray(c.folder);
    }
  }

  void eachControlReachesItsOption() {
    QFETCH(QStringList, changes);
    QFETCH(SeparatorMode, mode);
    QFETCH(QByteArray, separator);
    QFETCH(bool, ignore_line_breaks);
    QFETCH(bool, ignore_case);
    QFETCH(bool, save_removed);
    QFETCH(OutputMode, output);
    QFETCH(QByteArray, folder);
    const RunOptions options = RunOptionsFromPanel(Panel(changes));
    QVERIFY(options.separator_mode == mode);
    // `custom_separator` and `output_folder` are std::string, so the text is compared byte for
    // byte; this checks the UTF-8 encoding as well as the characters.
    QCOMPARE(QByteArray::fromStdString(options.custom_separator), separator);
    QCOMPARE(options.ignore_line_breaks, ignore_line_breaks);
    QCOMPARE(options.ignore_case, ignore_case);
    QCOMPARE(options.save_removed, save_removed);
    QVERIFY(options.output_mode == output);
    QCOMPARE(QByteArray::fromStdString(options.output_folder), folder);
    // The rest is the run's own business.
    const RunOptions defaults;
    // A panel built from any row must leave these four fields exactly as a default RunOptions
    // holds them.
    QCOMPARE(options.eol, defaults.eol);
    QCOMPARE(options.threads, defaults.threads);
    QCOMPARE(options.memory_budget, defaults.memory_budget);
    QVERIFY(options.temp_folder.empty());
  }

  // What a new row must get right to work at all: a name and steps of its
  // own (a shared step would make the ErrorBox ambiguous), a default, a
  // place for its value, and a check box's own switch of the run.
  void rowsWholeAndDistinct() {
    // Gathered across all rows to catch duplicates: control names, restore steps, and the run
    // switches belonging to check boxes.
    QSet<QString> names;
    QSet<int> steps;
    QList<bool RunOptions::*> switches;
    for (const quillmere::OptionRow& row : quillmere::OptionRows()) {
      const QString name = row.control;
      QVERIFY2(!names.contains(name), qPrintable(name));
      names << name;
      // Exactly one of `default_text` and `default_from` is set; having both or neither fails.
      QVERIFY2((row.default_text == nullptr) != (row.default_from == nullptr), qPrintable(name));
      // A row owns its own restore step, plus the step of the control it enables, if it enables
      // one. Each such step must be even, at least 130, and unused by any earlier row.
      QList<int> own = {row.restore_step};
      if (row.enables.control != nullptr) own << row.enables.restore_step;
      for (const int step : own) {
        QVERIFY2(step >= 130 && step % 2 == 0 && !steps.contains(step), qPrintable(name));
        steps << step;
      }
      switch (row.kind) {
        case quillmere::OptionKind::kCheckBox:
          // Every check box must have a switch of the run that no other check box already uses,
          // and a check box may not enable another control.
          QVERIFY2(row.run_switch != nullptr && !switches.contains(row.run_switch),
                   qPrintable(name));
          switches << row.run_switch;
          QVERIFY2(row.enables.control == nullptr, qPrintable(name));
          break;
        case quillmere::OptionKind::kOptionButton:
          // Option buttons carry neither a switch nor text.
          QVERIFY2(row.run_switch == nullptr && row.text == nullptr, qPrintable(name));
          break;
        case quillmere::OptionKind::kTextBox:
          QVERIFY2(row.text != nullptr && row.enables.control == nullptr, qPrintable(name));
          break;
      }
    }
    // Each check box turns on its own switch and no other.
    for (const quillmere::OptionRow& row : quillmere::OptionRows()) {
      if (row.run_switch == nullptr) continue;
      OptionPanelValues panel;
      panel.ticked.insert(row.control);
      const RunOptions options = RunOptionsFromPanel(panel);
      for (bool RunOptions::*other : switches) {
        // Of all the collected switches, only the ticked box's own may be true. For example,
        // ticking Check1 must set `ignore_case` and leave the other two false.
        QVERIFY2(options.*other == (other == row.run_switch), row.control);
      }
    }
  }
};

// No QApplication is created; these tests only build values and never make a widget.
QTEST_APPLESS_MAIN(OptionPanelTest)
#include "option_panel_test.moc"
