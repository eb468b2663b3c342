// SPDX-License-Identifier: GPL-3.0-or-later
// quillmere-mpi: quillmere-cli's run spread over the ranks of an MPI job.
//   mpirun -np N quillmere-mpi [OPTION]... FILE...
#include <mpi.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/cli_options.h"
#include "cli/system.h"
#include "mpi/distributed_run.h"

#if defined(__SANITIZE_ADDRESS__)
// Open MPI keeps memory to the end of the process, in plugins it has
// unloaded by then, so that no suppression can name them: the sanitizer
// build looks for leaks in the other programs, which run all of this
// program's own code but the exchange between ranks.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Workers of a rank never call MPI; its main thread does.
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const quillmere::ParsedCommandLine parsed = quillmere::ParseCommandLine(args);
  int code = quillmere::kExitOk;
  // --help and --version, written last through `out` on rank 0, so that a
  // failure to write them is told as quillmere-cli tells it.
  std::string text;
  quillmere::FdWriter out(STDOUT_FILENO, quillmere::kStandardOutputName);
  switch (parsed.action) {
    case quillmere::ParsedCommandLine::Action::kHelp:
      if (rank == 0) text = quillmere::MpiHelpText();
      break;
    case quillmere::ParsedCommandLine::Action::kVersion:
      if (rank == 0) text = quillmere::VersionText("quillmere-mpi");
      break;
    case quillmere::ParsedCommandLine::Action::kUsageError:
      if (rank == 0) {
        std::cerr << "quillmere-mpi: " << parsed.error << "\nTry 'quillmere-mpi --help'.\n";
      }
      code = quillmere::kExitNothingRan;
      break;
    case quillmere::ParsedCommandLine::Action::kRun: {
      quillmere::FdReader in(STDIN_FILENO, "-");
      quillmere::MpiStreams streams{&in, &out, &std::cerr};
      code = quillmere::RunDistributed(parsed.options, streams, MPI_COMM_WORLD);
      (void)out.Close();
      break;
    }
  }
  MPI_Finalize();
  return rank == 0 ? quillmere::FinishStandardOutput("quillmere-mpi", code, &out, text) : code;
}
