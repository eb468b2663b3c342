// SPDX-License-Identifier: GPL-3.0-or-later
// A listed file opened for a run, and the test that tells whether it is
// processed: written once for every front end (the run on one machine and
// quillmere-mpi).
//
// A regular file is read; a FIFO or a character device only as a stream,
// when the front end allows it (never for a file rewritten in place);
// anything else that is not a folder is refused as "Bad file mode". A
// missing file outside lines mode simply has no text and nothing is told;
// in lines mode, and for a reference (which cannot serve without its
// entities), it is a failure to open. A name that leads nowhere for another
// reason (a loop of links) is a failure to open in every mode. A file is
// processed when it holds two entities or more (a reference, however few)
// and was read without a failure up to there; else it is skipped. Its
// results take the first line end its first blocks hold (ResultLineEnd).
//
// Called from the thread that runs the file. The Env is not owned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/env.h"
#include "engine/status.h"
#include "engine/text/block_source.h"
#include "engine/text/text_codec.h"
#include "engine/text/unit_batch.h"

namespace quillmere {

struct ProbedInput {
  enum class Outcome {
    kOpened,      // `text` reads it (a stream: `size` is 0)
    kMissing,     // no text, and nothing to tell
    kOpenFailed,  // `failure` says why
    kReadFailed,  // its first bytes could not be read: `failure` says why
  };
  Outcome outcome = Outcome::kMissing;
  Status failure;
  // Decoded to UTF-8 (or bytes), its signature taken off; null unless
  // kOpened.
  std::unique_ptr<SequentialFile> text;
  TextEncoding encoding = TextEncoding::kBytes;
  uint64_t size = 0;  // when it was opened
};

// Opens `path` for cutting: the file as listed, or what stands for it
// (quillmere-mpi's copy of standard input). Failures are named `name`, the
// file as the user listed it. `missing_fails`: lines mode, or a reference.
// `read_streams`: a FIFO or a character device is read as a stream.
ProbedInput ProbeInput(Env* env, const std::string& path, const std::string& name,
                       bool missing_fails, bool read_streams = false);

struct EntityTest {
  enum class Verdict {
    kProcess,     // two entities or more, or a reference
    kTooFew,      // fewer than two: skipped
    kReadFailed,  // a read failed first (`failure`): skipped
  };
  Verdict verdict = Verdict::kTooFew;
  Status failure;           // named by the file (BlockFailure)
  uint64_t bytes_read = 0;  // of the input, by the test
  // The first line end in the blocks read (FirstLineEnd): what the file's
  // results are written with, unless the run says otherwise.
  std::string line_end;
};

// Reads and cuts blocks of `source` until the input is known to hold two
// entities, or it ends. Each block is read into the batch that `take()`
// gives, and `done(batch, filled)` gets every batch back: filled and cut
// (the caller may go on from it), or not filled (the input had no block
// left). `name`: the file as listed.
EntityTest TestForTwoEntities(BlockSource* source, const CutOptions& cut, bool reference,
                              const std::string& name, const std::function<UnitBatch*()>& take,
                              const std::function<void(UnitBatch*, bool filled)>& done);

// The failure of a file's blocks, named by the file (`name`, as listed)
// when it has no path of its own (memory, an entity too long for it).
Status BlockFailure(const BlockSource& source, const std::string& name);

// The failure of an input that changed between two of its readings, or
// while a result of it was made.
Status ChangedWhileRead(const std::string& path);

// The bytes of all the inputs, for sizing the run's tables. *known is
// false when one of them is a stream (standard input, a FIFO, a device),
// whose length cannot be told ahead.
uint64_t InputBytes(Env* env, const std::vector<std::string>& inputs, bool* known);

}  // namespace quillmere
