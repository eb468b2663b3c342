// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/option_panel.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>

#include "ui/error_box.h"
#include "ui/settings_store.h"
#include "ui/startup_helpers.h"

namespace quillmere {

namespace {

using enum OptionKind;

// In Tab order; the steps are the start-up's, from 130 on.
const OptionRow kOptionRows[] = {
    {.control = "Check1",
     .kind = kCheckBox,
     .default_text = "0",
     .restore_step = 168,
     .run_switch = &RunOptions::ignore_case},
    {.control = "Check2",
     .kind = kCheckBox,
     .default_text = "0",
     .restore_step = 170,
     .run_switch = &RunOptions::save_removed},
    {.control = "Option1",
     .kind = kOptionButton,
     .default_text = "1",
     .restore_step = 134,
     .selected = &OptionPanelValues::lines,
     .enables = {.control = "Check3", .when_selected = false, .restore_step = 150}},
    {.control = "Option2",
     .kind = kOptionButton,
     .default_text = "0",
     .restore_step = 136,
     .selected = &OptionPanelValues::tabs},
    {.control = "Option3",
     .kind = kOptionButton,
     .default_text = "0",
     .restore_step = 138,
     .selected = &OptionPanelValues::custom,
     .enables = {.control = "Text2", .when_selected = true, .restore_step = 144}},
    {.control = "Text2",
     .kind = kTextBox,
     .default_text = ";",
     .restore_step = 132,
     .text = &OptionPanelValues::separator_text},
    {.control = "Check3",
     .kind = kCheckBox,
     .default_text = "0",
     .restore_step = 142,
     .run_switch = &RunOptions::ignore_line_breaks},
    {.control = "Option4",
     .kind = kOptionButton,
     .default_text = "0",
     .restore_step = 140,
     .selected = &OptionPanelValues::spaces},
    {.control = "Option5",
     .kind = kOptionButton,
     .default_text = "1",
     .restore_step = 172,
     .enables = {.control = "Frame1", .when_selected = true, .restore_step = 176}},
    {.control = "Option6",
     .kind = kOptionButton,
     .default_text = "0",
     .restore_step = 174,
     .selected = &OptionPanelValues::overwrite},
    {.control = "Text1",
     .kind = kTextBox,
     .default_from = GetDesktopFolder,
     .restore_step = 130,
     .text = &OptionPanelValues::output_folder},
};

// Rows with a literal default pass it straight to the read; in the table only Text1 has
// default_from, so only the output folder's default is computed.
QString StoredText(const OptionRow& row) {
  if (row.default_from == nullptr) return SettingsStore::Read(row.control, row.default_text);
  // A computed default is asked for only when it is needed.
  return SettingsStore::Contains(row.control) ? SettingsStore::Read(row.control, QString())
                                              : row.default_from();
}

template <typename T>
T* FindControl(QWidget* window, const char* name) {
  T* control = window->findChild<T*>(name);
  // findChild returns null both for a missing name and for a control that is not a T, so either
  // case ends the program here.
  if (control == nullptr) qFatal("the option panel has no %s of the right kind", name);
  return control;
}

}  // namespace

// The span views a static array, so the row pointers kept in Bound stay valid for the whole
// program.
std::span<const OptionRow> OptionRows() { return kOptionRows; }

QString OutputFolderFromText(const QString& text) {
  // "~" and "~/out" are expanded, while "~user" and "a/~/b" are returned unchanged.
  if (text != "~" && !text.startsWith("~/")) return text;
  QString home = QDir::homePath();
  // The root as home must not give "//folder".
  if (home.endsWith('/')) home.chop(1);
  // With home "/", chopped to "", "~/x" becomes "/x"; mid(1) keeps the slash after the tilde.
  return home + text.mid(1);
}

RunOptions RunOptionsFromPanel(const OptionPanelValues& panel) {
  RunOptions options;
  // The order of the tests decides ties: should several flags be set, tabs wins over custom, and
  // custom over spaces; the lines flag itself is never read.
  if (panel.tabs) {
    options.separator_mode = SeparatorMode::kTabs;
  } else if (panel.custom) {
    options.separator_mode = SeparatorMode::kCustom;
  } else if (panel.spaces) {
    options.separator_mode = SeparatorMode::kSpaces;
  } else {
    options.separator_mode = SeparatorMode::kLines;
  }
  // The separator text is copied whatever the mode, so it is carried even when the mode is not
  // kCustom.
  options.custom_separator = panel.separator_text.toStdString();
  for (const OptionRow& row : OptionRows()) {
    // Each switch row writes its member explicitly, false when unticked; for example, an unticked
    // Check1 sets ignore_case to false.
    if (row.run_switch != nullptr) options.*row.run_switch = panel.ticked.contains(row.control);
  }
  if (panel.overwrite) {
    options.output_mode = OutputMode::kOverwrite;
  } else {
    // The folder is filled in only in folder mode; in overwrite mode output_folder keeps
    // RunOptions' default.
    options.output_mode = OutputMode::kFolder;
    options.output_folder =
        QFile::encodeName(OutputFolderFromText(panel.output_folder)).toStdString();
  }
  return options;
}

// The window is the QObject parent, so the panel lives no longer than the controls it binds.
OptionPanel::OptionPanel(QWidget* window) : QObject(window) {
  for (const OptionRow& row : OptionRows()) {
    Bound bound{&row};
    if (row.kind == kTextBox) {
      bound.text_box = FindControl<QLineEdit>(window, row.control);
    } else {
      bound.button = FindControl<QAbstractButton>(window, row.control);
    }
    if (row.enables.control != nullptr) {
      bound.dependent = FindControl<QWidget>(window, row.enables.control);
    }
    // bound_ follows the rows one for one, and later loops rely on that order for Tab and restore.
    bound_.push_back(bound);
  }
  // Every change is saved at once, keystroke by keystroke for the text boxes
  // and also when the program itself sets a text.
  for (const Bound& bound : bound_) {
    switch (bound.row->kind) {
      case kCheckBox:
        // clicked fires only on a user action, not on setChecked, so the restore does not save
        // check boxes again; textChanged does fire on setText, so a restored text box is saved
        // back.
        connect(bound.button, &QAbstractButton::clicked, this, [this, bound] { Save(bound); });
        break;
      case kOptionButton:
        connect(bound.button, &QAbstractButton::clicked, this,
                [this, button = bound.button] { OnOptionClicked(button); });
        break;
      case kTextBox:
        connect(bound.text_box, &QLineEdit::textChanged, this, [this, bound] { Save(bound); });
        break;
    }
  }
}

std::vector<QWidget*> OptionPanel::TabOrder() const {
  std::vector<QWidget*> order;
  for (const Bound& bound : bound_) {
    // Text box rows leave button null, so the line edit stands in for them.
    order.push_back(bound.button != nullptr ? static_cast<QWidget*>(bound.button)
                                            : static_cast<QWidget*>(bound.text_box));
  }
  return order;
}

std::vector<OptionPanel::RestoreStep> OptionPanel::RestoreSteps() const {
  std::vector<RestoreStep> steps;
  for (const Bound& bound : bound_) {
    steps.push_back({bound.row->restore_step, [this, bound] { Restore(bound); }});
    if (bound.dependent != nullptr) {
      steps.push_back(
          {bound.row->enables.restore_step, [this, bound] { SetDependentEnabled(bound); }});
    }
  }
  // With the table's numbers, Option1's dependent (150) runs after every option button (134 to
  // 140), and Frame1 (176) runs after Option6 (174); a stable sort keeps table order if two
  // numbers are ever equal.
  std::stable_sort(steps.begin(), steps.end(),
                   [](const RestoreStep& a, const RestoreStep& b) { return a.step < b.step; });
  return steps;
}

OptionPanelValues OptionPanel::Values() const {
  OptionPanelValues panel;
  for (const Bound& bound : bound_) {
    const OptionRow& row = *bound.row;
    if (row.kind == kTextBox) {
      panel.*row.text = bound.text_box->text();
    } else if (row.kind == kCheckBox) {
      if (bound.button->isChecked()) panel.ticked.insert(row.control);
    } else if (row.selected != nullptr) {
      // Option5 has no selected field and contributes nothing; overwrite alone decides the output
      // mode.
      panel.*row.selected = bound.button->isChecked();
    }
  }
  return panel;
}

void OptionPanel::Save(const Bound& bound) const {
  switch (bound.row->kind) {
    case kCheckBox:
      SettingsStore::Save(bound.row->control, CheckStateText(bound.button->isChecked()));
      break;
    case kOptionButton:
      SettingsStore::Save(bound.row->control, OptionStateText(bound.button->isChecked()));
      break;
    case kTextBox:
      SettingsStore::Save(bound.row->control, bound.text_box->text());
      break;
  }
}

void OptionPanel::Restore(const Bound& bound) const {
  const QString stored = StoredText(*bound.row);
  switch (bound.row->kind) {
    case kCheckBox: {
      const int state = IntegerFromSetting(stored);
      // A stored "2" throws here before setChecked, so the box keeps its state.
      if (state != 0 && state != 1) throw StepError("Invalid property value");
      bound.button->setChecked(state == 1);
      break;
    }
    case kOptionButton:
      // True selects the button and clears the others of its frame; false
      // only clears it.
      bound.button->setChecked(BooleanFromSetting(stored));
      break;
    case kTextBox:
      // This fires textChanged, which writes the same text back to the store.
      bound.text_box->setText(stored);
      break;
  }
}

void OptionPanel::SetDependentEnabled(const Bound& bound) const {
  // Check3 is enabled while Option1 is not selected, Text2 while Option3 is, and Frame1 while
  // Option5 is.
  bound.dependent->setEnabled(bound.button->isChecked() == bound.row->enables.when_selected);
}

void OptionPanel::OnOptionClicked(const QAbstractButton* clicked) const {
  // The buttons of one frame are one group, as they are one exclusive group
  // to Qt.
  std::vector<const Bound*> group;
  for (const Bound& bound : bound_) {
    if (bound.row->kind == kOptionButton &&
        bound.button->parentWidget() == clicked->parentWidget()) {
      group.push_back(&bound);
    }
  }
  // Saving every sibling stores the unchecked state of the one the click cleared, which sent no
  // signal of its own.
  for (const Bound* bound : group) Save(*bound);
  // What depends on the group follows in the restore's order.
  std::stable_sort(group.begin(), group.end(), [](const Bound* a, const Bound* b) {
    // Rows with no dependent carry step 0 and sort first; the loop below skips them.
    return a->row->enables.restore_step < b->row->enables.restore_step;
  });
  for (const Bound* bound : group) {
    if (bound->dependent != nullptr) SetDependentEnabled(*bound);
  }
}

}  // namespace quillmere
