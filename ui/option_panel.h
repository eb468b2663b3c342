// SPDX-License-Identifier: GPL-3.0-or-later
// What the option panel means to a run: the values of its controls, taken
// when "Start Removing" is pressed, turned into the run's options. No
// window is needed, so the mapping is tested on its own. Any thread.
#pragma once

#include <QString>

#include "engine/run/processing_run.h"

namespace quillmere {

// The option controls' values. Exactly one separator option is selected in
// the window; should none be, the run cuts lines.
struct OptionPanelValues {
  bool lines = true;                // "Option1": entities are lines
  bool tabs = false;                // "Option2"
  bool custom = false;              // "Option3": separated by separator_text
  bool spaces = false;              // "Option4"
  QString separator_text;           // "Text2", as typed
  bool ignore_line_breaks = false;  // "Check3"
  bool ignore_case = false;         // "Check1"
  bool save_removed = false;        // "Check2"
  bool overwrite = false;           // "Option6"; else "Option5", into output_folder
  QString output_folder;            // "Text1", as typed
};

// The run's options for the panel's values: the separator mode and its
// text (UTF-8), the three checks, and the output mode with its folder (in
// the file system's encoding, untrimmed; "~" or a leading "~/" stands for
// the home folder, as in the desktop's file dialogs). Everything else keeps
// RunOptions' defaults.
RunOptions RunOptionsFromPanel(const OptionPanelValues& panel);

// The folder a typed output folder names: "~" alone or before "/" is the
// home folder; anything else is taken as typed.
QString OutputFolderFromText(const QString& text);

}  // namespace quillmere
