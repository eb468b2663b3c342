// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the command line in-process over a chosen Env. Folder and in-place
// runs read neither standard input nor write standard output, so only the
// messages are kept.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"

namespace quillmere {

struct CliResult {
  int code;
  std::string err;
  std::vector<ErrorReport> reports;  // with their locations and steps
};

inline CliResult RunCliWith(std::vector<std::string> args, Env* env = Env::Default()) {
  // These cases were written for CR LF results; the default of each
  // result keeping its input's line ends has tests of its own.
  if (std::none_of(args.begin(), args.end(),
                   [](const std::string& a) { return a.rfind("--eol", 0) == 0; })) {
    args.insert(args.begin(), "--eol=crlf");
  }
  args.insert(args.begin(), "quillmere-cli");
  std::ostringstream out, err;
  CliResult result;
  result.code = RunCli(args, CliStreams{nullptr, nullptr, &out, &err, &result.reports}, env);
  result.err = err.str();
  return result;
}

}  // namespace quillmere
