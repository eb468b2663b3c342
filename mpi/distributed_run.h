// SPDX-License-Identifier: GPL-3.0-or-later
// The run of quillmere-cli spread over the ranks of an MPI job: the same
// results, removed-duplicates files, messages and exit status, for any
// number of ranks.
//
// Every rank reads its share of the input bytes, cut at entity boundaries,
// and sends each unit's key to the rank that owns the key's hash; owners
// decide first occurrences in input order (on disk past the memory budget,
// as one machine does) and send the decisions back; each rank then writes
// its pieces of each result into the result's private file at their place,
// and rank 0 puts the results in place in list order. Rank 0 alone talks to
// the user.
#pragma once

#include <mpi.h>

#include <ostream>
#include <string>

#include "cli/cli_options.h"
#include "engine/files/env.h"

namespace quillmere {

struct MpiStreams {
  SequentialFile* stdin_file = nullptr;  // "-", read by rank 0
  WritableFile* stdout_file = nullptr;   // results in stream mode, rank 0
  std::ostream* err = nullptr;           // messages, rank 0
};

// What --help prints: quillmere-cli's help, for this program.
std::string MpiHelpText();

// Runs checked options on every rank of `comm` (each rank passes the same
// options). Returns the exit code on every rank.
int RunDistributed(const CliOptions& options, const MpiStreams& streams, MPI_Comm comm,
                   Env* env = Env::Default());

}  // namespace quillmere
