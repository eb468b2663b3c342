// SPDX-License-Identifier: GPL-3.0-or-later
// quillmere-cli run in-process over a chosen Env, with standard input given
// and standard output, standard error and the error reports kept.
#pragma once

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "tests/support/string_sink.h"

namespace quillmere {

class StringInput final : public SequentialFile {
 public:
  explicit StringInput(std::string data) : data_(std::move(data)) {}
  Status Read(size_t n, char* scratch, size_t* read) override {
    *read = std::min(n, data_.size() - pos_);
    std::memcpy(scratch, data_.data() + pos_, *read);
    pos_ += *read;
    return Status::Ok();
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

struct CliRun {
  int code = -1;
  std::string out;  // standard output: kept entities, help, version
  std::string err;
  std::vector<ErrorReport> reports;
};

// The program's name and `args`, with --eol=crlf first unless they name a
// line end: these cases were written for CR LF results, and the default of
// each result keeping its input's line ends has tests of its own.
inline std::vector<std::string> CrLfCommandLine(std::vector<std::string> args) {
  if (std::none_of(args.begin(), args.end(),
                   [](const std::string& a) { return a.rfind("--eol", 0) == 0; })) {
    args.insert(args.begin(), "--eol=crlf");
  }
  args.insert(args.begin(), "quillmere-cli");
  return args;
}

// `args` without the program's name.
inline CliRun RunCliIn(std::vector<std::string> args, Env* env = Env::Default(),
                       const std::string& in = "") {
  args = CrLfCommandLine(std::move(args));
  StringInput stdin_file(in);
  StringSink stdout_file;
  std::ostringstream out, err;
  CliRun run;
  CliStreams streams{&stdin_file, &stdout_file, &out, &err, &run.reports};
  run.code = RunCli(args, streams, env);
  run.out = stdout_file.text + out.str();
  run.err = err.str();
  return run;
}

}  // namespace quillmere
