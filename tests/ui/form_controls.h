// Finding the window's controls by their names in tests.
#pragma once

#include <QtGlobal>

#include "ui/form1.h"

namespace quillmere::testing {

// The control called `name`; a test that names a missing one stops at once.
template <typename T>
T* Control(Form1& form, const char* name) {
  T* control = form.findChild<T*>(name);
  if (control == nullptr) qFatal("no control %s", name);
  return control;
}

}  // namespace quillmere::testing
