// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/option_panel.h"

#include <QDir>
#include <QFile>

namespace quillmere {

QString OutputFolderFromText(const QString& text) {
  if (text != "~" && !text.startsWith("~/")) return text;
  QString home = QDir::homePath();
  // The root as home must not give "//folder".
  if (home.endsWith('/')) home.chop(1);
  return home + text.mid(1);
}

RunOptions RunOptionsFromPanel(const OptionPanelValues& panel) {
  RunOptions options;
  if (panel.tabs) {
    options.separator_mode = SeparatorMode::kTabs;
  } else if (panel.custom) {
    options.separator_mode = SeparatorMode::kCustom;
  } else if (panel.spaces) {
    options.separator_mode = SeparatorMode::kSpaces;
  } else {
    options.separator_mode = SeparatorMode::kLines;
  }
  options.custom_separator = panel.separator_text.toStdString();
  options.ignore_line_breaks = panel.ignore_line_breaks;
  options.ignore_case = panel.ignore_case;
  options.save_removed = panel.save_removed;
  if (panel.overwrite) {
    options.output_mode = OutputMode::kOverwrite;
  } else {
    options.output_mode = OutputMode::kFolder;
    options.output_folder =
        QFile::encodeName(OutputFolderFromText(panel.output_folder)).toStdString();
  }
  return options;
}

}  // namespace quillmere
