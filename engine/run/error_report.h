// SPDX-License-Identifier: GPL-3.0-or-later
// A failure reported in the program's own terms: what went wrong, in which
// procedure, at which numbered step. The folder scan and the run both report
// this way; the window shows it in its error box, the command line prints it.
#pragma once

#include <string>

#include "engine/status.h"

namespace quillmere {

struct ErrorReport {
  // What the user reads: the failure and the file it concerns, always a
  // name the user knows (an input, or a result's final name).
  std::string description;
  std::string location;  // the procedure's location text
  int step = 0;          // the failed step's number
  Status status;         // the underlying failure, with that same path
};

}  // namespace quillmere
