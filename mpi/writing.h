// SPDX-License-Identifier: GPL-3.0-or-later
// The writing pass: every rank reads its pieces again and renders their
// units by the owners' decisions. A piece's place in its result is after
// the signature and the pieces of the ranks before it. A piece that does
// not end its file is measured first, from the lengths of its units that
// the deciding pass kept and the decisions: the ranks share the measures,
// so that every piece whose place is then known goes straight into the
// result's private file as it is rendered. Any other (lengths past the
// budget) waits in a spool until the ranks agree on the sizes of what they
// rendered, then goes into the private file at its place; in stream mode,
// every piece goes to rank 0 in order. Rank 0 then puts the results in
// place in list order (results.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/run/output_file.h"
#include "engine/status.h"
#include "mpi/deciding.h"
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
  // `results` and `sink` are rank 0's (null elsewhere); `answers` and
  // `lengths` the deciding pass's; `failures` rank 0's, why files failed.
  WritingPass(Job* job, const std::vector<Piece>* pieces, const std::vector<std::string>* answers,
              const PieceLengths* lengths, JobResults* results, StreamSink* sink,
              std::map<size_t, Status>* failures);

  // Collective. Writes the results of the files from `from` on; tells the
  // first file whose result failed, on every rank, in *first_failed. The
  // results of the files before it are in place; those after it are not
  // written: they are decided again without it. Fails, on every rank,
  // only when a message of rank 0's is damaged.
  Status Run(size_t from, std::optional<size_t>* first_failed);

 private:
  // Where a rendered piece's bytes of one kind go: into a spool, or, when
  // its place is known (`path` set; empty `path` and no spool: nowhere),
  // into the result's private file from `at` on, through a buffer.
  struct PieceOutput {
    std::unique_ptr<Spool> spool;
    std::string path;
    uint64_t at = 0;
    uint64_t size = 0;  // bytes rendered
    std::string buffer;
    std::unique_ptr<RandomWriteFile> file;
    Status write_failure;  // of the private file

    // A failure of the spool; a failure to write the private file is kept
    // in write_failure.
    Status Append(std::string_view bytes, Env* env);
    // Writes what the buffer holds; with `end`, syncs and closes the file.
    void Flush(Env* env, bool end);
  };
  // A piece of this rank's, rendered.
  struct Rendered {
    size_t file = 0;
    PerKind<PieceOutput> outputs;
    PieceReport report;
  };

  // Collective. Rank 0 names the results and makes their private files;
  // every rank learns them. False when the message was damaged.
  bool SharePartFiles(size_t from);
  // Collective. Measures this rank's pieces that do not end their files
  // (from `from` on) and learns every rank's measures (all_measured_).
  void Measure(size_t from);
  // Where a piece's output of `kind` goes in the result, when the ranks
  // before this one measured their pieces of the file.
  std::optional<uint64_t> PlaceOf(const Piece& p, OutputKind kind) const;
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
  const PieceLengths* lengths_;
  JobResults* results_;
  StreamSink* sink_;
  std::map<size_t, Status>* failures_;
  PartFiles parts_;  // of the files from the pass's `from` on
  size_t parts_from_ = 0;
  // A measure not taken: the piece's size is known once it is rendered.
  static constexpr uint64_t kUnknown = ~uint64_t{0};
  std::map<size_t, PerKind<uint64_t>> measured_;  // by file: this rank's measured piece
  std::vector<uint64_t> all_measured_;            // every rank's, per file and kind
  std::vector<Rendered> rendered_;
  std::vector<WriteFailure> write_failures_;
};

}  // namespace quillmere
