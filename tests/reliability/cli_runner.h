// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the command line in-process over a chosen Env. Folder and in-place
// runs read neither standard input nor write standard output, so only the
// messages are kept.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"

namespace quillmere {

struct CliResult {
  int code;
  std::string err;
};

inline CliResult RunCliWith(std::vector<std::string> args, Env* env = Env::Default()) {
  args.insert(args.begin(), "quillmere-cli");
  std::ostringstream out, err;
  int code = RunCli(args, CliStreams{nullptr, nullptr, &out, &err}, env);
  return {code, err.str()};
}

}  // namespace quillmere
