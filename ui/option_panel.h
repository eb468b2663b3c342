// SPDX-License-Identifier: GPL-3.0-or-later
// The option panel as one unit. Every option control is one row of a table
// (OptionRows): the control, which is also its settings key, how its state
// is stored and its default, the start-up step that restores it, where its
// value goes in a run, and the control whose enabled state follows it.
// Restoring, saving every change, the enabled states, the panel's Tab order
// and the values a run takes are all derived from the rows (OptionPanel), so
// a new check box is one row and its control in Form1::BuildControls (with
// its screen-reader text in accessible_texts.h).
//
// The rows and RunOptionsFromPanel need no window and are tested on their
// own, from any thread; OptionPanel lives on the window's thread.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <span>
#include <vector>

#include "engine/run/processing_run.h"

class QAbstractButton;
class QLineEdit;
class QWidget;

namespace quillmere {

// The option controls' values. Exactly one separator option is selected in
// the window; should none be, the run cuts lines.
struct OptionPanelValues {
  bool lines = true;       // "Option1": entities are lines
  bool tabs = false;       // "Option2"
  bool custom = false;     // "Option3": separated by separator_text
  bool spaces = false;     // "Option4"
  QString separator_text;  // "Text2", as typed
  bool overwrite = false;  // "Option6"; else "Option5", into output_folder
  QString output_folder;   // "Text1", as typed
  // The check boxes ticked, by control name ("Check1"); each is a switch of
  // the run, named by its row.
  QSet<QString> ticked;
};

enum class OptionKind {
  kCheckBox,      // stored "0"/"1", read back as an integer
  kOptionButton,  // stored "True"/"False", read back as a boolean
  kTextBox,       // stored as typed
};

// A control whose enabled state follows an option button: enabled while the
// button's selection equals `when_selected`, disabled otherwise.
struct OptionDependent {
  const char* control = nullptr;  // object name; nullptr: nothing depends on the row
  bool when_selected = true;
  int restore_step = 0;  // the restore's step that sets it, frozen as the row's
};

struct OptionRow {
  // The control's object name, and the key its state is stored under. Both
  // are frozen: a rename loses every user's settings.
  const char* control;
  OptionKind kind;
  // The stored text a missing key reads as; for a computed default (the
  // desktop folder), default_from instead, asked only when the key is missing.
  const char* default_text = nullptr;
  QString (*default_from)() = nullptr;
  // The start-up step that reads the row back: the ErrorBox's line when the
  // stored text does not fit the control. Frozen, as users quote them.
  int restore_step = 0;
  // Where the value goes: a check box's switch of the run; an option
  // button's or a text box's field of OptionPanelValues, which
  // RunOptionsFromPanel turns into the run's options. "Option5" has none:
  // it is the other of "Option6".
  bool RunOptions::*run_switch = nullptr;
  bool OptionPanelValues::*selected = nullptr;
  QString OptionPanelValues::*text = nullptr;
  // The control that an option button enables (or disables).
  OptionDependent enables;
};

// Every option control, in the panel's Tab order. Option buttons that share
// a frame are one group: a click on one saves them all, in this order. The
// restore runs the rows' and the dependents' steps in the order of their
// numbers.
std::span<const OptionRow> OptionRows();

// The run's options for the panel's values: the separator mode and its
// text (UTF-8), the check boxes' switches, and the output mode with its
// folder (in the file system's encoding, untrimmed; "~" or a leading "~/"
// stands for the home folder, as in the desktop's file dialogs). Everything
// else keeps RunOptions' defaults.
RunOptions RunOptionsFromPanel(const OptionPanelValues& panel);

// The folder a typed output folder names: "~" alone or before "/" is the
// home folder; anything else is taken as typed.
QString OutputFolderFromText(const QString& text);

// The option rows bound to the window's controls: each change saved the
// moment it happens, the dependents enabled or disabled with their option
// buttons, the restore's steps and the values a run takes.
class OptionPanel : public QObject {
 public:
  // Finds every row's control and every dependent among `window`'s children
  // by object name and connects their changes. A missing control, or one of
  // another kind, is a fault of the program: it stops at once. Call after
  // the controls are built, before anything may change them.
  explicit OptionPanel(QWidget* window);

  // The rows' controls in the rows' order: the panel's part of the Tab order.
  std::vector<QWidget*> TabOrder() const;

  struct RestoreStep {
    int step;
    std::function<void()> run;
  };
  // The start-up's restore, in the order of the step numbers: each row's
  // stored text read back into its control, each dependent enabled or
  // disabled by its option button. A step throws StepError when the stored
  // text does not fit the control, which then keeps its state; the caller
  // reports the step and goes on with the next.
  std::vector<RestoreStep> RestoreSteps() const;

  // The controls' values, as a run started now takes them.
  OptionPanelValues Values() const;

 private:
  struct Bound {
    const OptionRow* row;
    QAbstractButton* button = nullptr;  // check boxes, option buttons
    QLineEdit* text_box = nullptr;      // text boxes
    QWidget* dependent = nullptr;       // what an option button enables
  };

  void Save(const Bound& bound) const;
  void Restore(const Bound& bound) const;
  void SetDependentEnabled(const Bound& bound) const;
  // A click on an option button: saves its group, then sets what depends on
  // the group.
  void OnOptionClicked(const QAbstractButton* clicked) const;

  std::vector<Bound> bound_;
};

}  // namespace quillmere
