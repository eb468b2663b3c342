// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "cli/cli_app.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output is reported as a write failure, not a
  // silent death.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit a write then fails with EFBIG and is reported like
  // a full disk, instead of the signal ending the process mid-run.
  std::signal(SIGXFSZ, SIG_IGN);
  // A larger pipe on standard input brings a block in a few reads rather
  // than many: the writer at the other end waits less too.
  (void)::fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
  quillmere::FdReader in(STDIN_FILENO, "-");
  quillmere::FdWriter out(STDOUT_FILENO, "standard output");
  quillmere::FdTerminal err_terminal(STDERR_FILENO);
  quillmere::FdTerminal out_terminal(STDOUT_FILENO);
  quillmere::CliStreams streams{&in, &out, &std::cout, &std::cerr};
  streams.err_terminal = &err_terminal;
  streams.out_terminal = &out_terminal;
  return quillmere::RunCli(std::vector<std::string>(argv, argv + argc), streams);
}
