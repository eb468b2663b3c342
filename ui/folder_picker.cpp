// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/folder_picker.h"

#include <QDir>
#include <QFileDialog>

namespace quillmere {

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initial_folder) {
  const QString chosen =
      QFileDialog::getExistingDirectory(owner, title, initial_folder, QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return {};
  // cleanPath drops a trailing "/" but keeps the root as "/".
  return QDir::cleanPath(chosen);
}

}  // namespace quillmere
