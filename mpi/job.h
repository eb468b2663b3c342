// SPDX-License-Identifier: GPL-3.0-or-later
// What the parts of a distributed run share on one rank: the options, the
// communicator, the Env, the job's own files, and the plan of the listed
// files with those that count for nothing, and the threads the rank may
// use. One per rank; the rank's main thread runs every part and alone calls
// MPI, the parts hand work to the rank's task arena.
#pragma once

#include <mpi.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "engine/files/env.h"
#include "engine/files/private_files.h"
#include "engine/run/output_kinds.h"
#include "engine/run/run_options.h"
#include "engine/text/unit_batch.h"
#include "mpi/communicator.h"
#include "mpi/distributed_run.h"
#include "mpi/job_files.h"
#include "mpi/plan.h"

namespace quillmere {

// Keys a rank sends in one exchange, at most: enough that a round's latency
// is small beside its bytes, little enough for any budget.
inline constexpr size_t kRoundBytes = size_t{8} << 20;

// Where a file's output of a kind is among the sizes the ranks share, a
// value per file and kind.
inline size_t At(size_t file, OutputKind kind) {
  return kOutputKindCount * file + static_cast<size_t>(kind);
}

struct Job {
  Job(const CliOptions& c, const MpiStreams& s, MPI_Comm mpi_comm, Env* e)
      : cli(c), streams(s), comm(mpi_comm), env(e), files(e) {}

  const CliOptions& cli;
  const MpiStreams& streams;
  Communicator comm;
  Env* env;
  RunOptions options;  // checked by rank 0; the references as read from the plan
  std::string separator;
  CutOptions cut;
  JobFiles files;

  // The rank's threads (--threads, else the processors of its machine
  // shared among the ranks on it) and the arena its parallel work runs in.
  int threads = 1;
  std::unique_ptr<tbb::global_control> parallelism;
  std::unique_ptr<tbb::task_arena> arena;
  void UseThreads(int n) {
    threads = std::max(1, n);
    // TBB's default may be fewer threads than asked for (ranks per core
    // oversubscribe on purpose).
    if (static_cast<size_t>(threads) >
        tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)) {
      parallelism = std::make_unique<tbb::global_control>(
          tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
    }
    arena = std::make_unique<tbb::task_arena>(threads);
  }

  std::vector<FilePlan> plan;  // references first, then the inputs
  std::set<size_t> excluded;   // read, but failed: they count for nothing

  int ranks() const { return comm.size(); }
  bool IsInput(size_t i) const { return !plan[i].reference; }
  // Read and decided in this pass.
  bool Decided(size_t i) const {
    return plan[i].fate == FileFate::kProcess && excluded.count(i) == 0;
  }
  bool stream() const { return options.output_mode == OutputMode::kStream; }
  // Where the rank's own files go.
  std::string TempFolder() const {
    return cli.temp_dir.empty() ? SystemTempFolder() : cli.temp_dir;
  }
  // The keys a rank sends in one exchange: they are held a few times over
  // (read, sent, received), so a sixteenth of --memory, within 64 KB and
  // kRoundBytes.
  size_t RoundBytes() const {
    if (options.memory_budget == 0) return kRoundBytes;
    return static_cast<size_t>(
        std::clamp<uint64_t>(options.memory_budget / 16, uint64_t{64} << 10, kRoundBytes));
  }
  // The inputs as listed, standard input left out: what a file made of all
  // their entities takes its permissions from.
  std::vector<std::string> ListedInputs() const {
    std::vector<std::string> inputs;
    for (const FilePlan& f : plan) {
      if (!f.reference && f.listed != kStdinName) inputs.push_back(f.listed);
    }
    return inputs;
  }
};

}  // namespace quillmere
