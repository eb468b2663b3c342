// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the window and finding its controls by name in tests.
#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include "ui/form1.h"

namespace quillmere::testing {

// Seams for a window over `program_folder` that opens no web page and no
// file manager, and copies the example files into a folder of its own
// inside it; the caller sets whatever else it needs.
inline Form1Seams QuietSeams(const QString& program_folder, Form1Seams seams = {}) {
  seams.program_folder = program_folder;
  if (seams.samples_copy_folder.isEmpty()) {
    seams.samples_copy_folder = program_folder + "/user-data/quillmere/Samples";
  }
  seams.draw_site_number = [] { return 1; };
  seams.open_url = [](const QUrl&) { return true; };
  return seams;
}

// The control called `name`; a test that names a missing one stops at once.
template <typename T>
T* Control(Form1& form, const char* name) {
  T* control = form.findChild<T*>(name);
  if (control == nullptr) qFatal("no control %s", name);
  return control;
}

}  // namespace quillmere::testing
