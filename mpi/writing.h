// SPDX-License-Identifier: GPL-3.0-or-later
// The writing pass: every rank reads its pieces again and renders their
// units by the owners' decisions, each result's piece in a spool; the ranks
// agree on where each piece goes (after the signature and the pieces of the
// ranks before it) and write it into the result's private file at its
// place, or, in stream mode, send it to rank 0 in order; rank 0 then puts
// the results in place in list order (results.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/run/output_file.h"
#include "engine/status.h"
#include "mpi/job.h"
#include "mpi/messages.h"
#include "mpi/pieces.h"
#include "mpi/results.h"
#include "mpi/spool.h"

namespace quillmere {

// Rank 0, in stream mode: where the results go, in list order.
struct StreamSink {
  WritableFile* kept = nullptr;   // standard output
  OutputFile* removed = nullptr;  // --removed-file, or null
  Status failure;                 // of standard output, or of a rank's piece
  void Put(OutputKind kind, std::string_view bytes);
};

class WritingPass {
 public:
  // `results` and `sink` are rank 0's (null elsewhere); `answers` the
  // deciding pass's, per owner; `failures` rank 0's, why files failed.
  WritingPass(Job* job, const std::vector<Piece>* pieces, const std::vector<std::string>* answers,
              JobResults* results, StreamSink* sink, std::map<size_t, Status>* failures);

  // Collective. Writes the results of the files from `from` on; tells the
  // first file whose result failed, on every rank, in *first_failed. The
  // results of the files before it are in place; those after it are not
  // written: they are decided again without it. Fails, on every rank,
  // only when a message of rank 0's is damaged.
  Status Run(size_t from, std::optional<size_t>* first_failed);

 private:
  // A piece of this rank's, rendered.
  struct Rendered {
    size_t file = 0;
    PerKind<std::unique_ptr<Spool>> spools;
    PieceReport report;
  };

  // Collective. Rank 0 names the results and makes their private files;
  // every rank learns them. False when the message was damaged.
  bool SharePartFiles(size_t from);
  // Renders this rank's pieces of the inputs from `from` on.
  void Render(size_t from);
  Status RenderPiece(const Piece& p, std::vector<DecisionReader>* readers, Rendered* out);
  // The first input of the plan that is processed: in stream mode, the one
  // whose header standard output takes.
  size_t FirstInputProcessed() const;
  // Collective. The sizes of every rank's pieces, and the first file that
  // failed (a piece, or its private file).
  size_t AgreeOnSizes(size_t from, std::vector<uint64_t>* all_sizes);
  // Where this rank's piece of `file`'s output of `kind` goes.
  uint64_t OffsetOf(size_t file, OutputKind kind, const std::vector<uint64_t>& all_sizes) const;
  void WriteAtOffsets(size_t stop, const std::vector<uint64_t>& all_sizes);
  Status WritePiece(Spool* spool, const std::string& temp, uint64_t at);
  // Point to point, in stream mode: the pieces go to rank 0 in order.
  void StreamToRoot(size_t from, size_t stop, const std::vector<uint64_t>& all_sizes);
  void SendPiece(OutputKind kind, Spool* spool);
  void ReceivePiece(int rank, OutputKind kind, uint64_t bytes);
  // Collective. What every rank rendered and wrote goes to rank 0, which
  // commits; every rank learns the first failure. False when that message
  // was damaged.
  bool Commit(size_t from, size_t stop, std::optional<size_t>* first_failed);

  Job* job_;
  const std::vector<Piece>* pieces_;
  const std::vector<std::string>* answers_;
  JobResults* results_;
  StreamSink* sink_;
  std::map<size_t, Status>* failures_;
  PartFiles parts_;  // of the files from the pass's `from` on
  size_t parts_from_ = 0;
  std::vector<Rendered> rendered_;
  std::vector<WriteFailure> write_failures_;
};

}  // namespace quillmere
