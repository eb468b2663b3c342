// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <sstream>

#include "cli/cli_app.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output is found by the write that meets it,
  // so that the run stops between files and leaves nothing half done; the
  // process then ends as the signal would have ended it.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit a write then fails with EFBIG and is reported like
  // a full disk, instead of the signal ending the process mid-run.
  std::signal(SIGXFSZ, SIG_IGN);
  // A larger pipe on standard input brings a block in a few reads rather
  // than many: the writer at the other end waits less too.
  (void)::fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
  quillmere::FdReader in(STDIN_FILENO, "-");
  quillmere::FdWriter out(STDOUT_FILENO, quillmere::kStandardOutputName);
  quillmere::FdTerminal err_terminal(STDERR_FILENO);
  quillmere::FdTerminal out_terminal(STDOUT_FILENO);
  // --help and --version are written last, through `out`, so that a
  // failure to write them is told like any other.
  std::ostringstream text;
  quillmere::CliStreams streams{&in, &out, &text, &std::cerr};
  uint64_t stdin_bytes = 0;
  if (in.BytesLeft(&stdin_bytes)) streams.stdin_bytes = stdin_bytes;
  streams.err_terminal = &err_terminal;
  streams.out_terminal = &out_terminal;
  // Nobody left to write results for: the run stops, as a stop request
  // stops it.
  streams.stop = &out.reader_gone();
  const int code = quillmere::RunCli(std::vector<std::string>(argv, argv + argc), streams);
  return quillmere::FinishStandardOutput("quillmere-cli", code, &out, text.str());
}
