// SPDX-License-Identifier: GPL-3.0-or-later
// Reads an input as blocks that end at entity boundaries, so that each block
// can be cut into entities on its own, in any order and on any thread. The
// unfinished entity at the end of what was read is carried to the front of
// the next block. A block grows past its usual size only for an entity that
// does not fit in it: memory grows with the longest entity, not with the
// file.
//
// With a header (CutOptions' key rule), the input's first record is taken
// off before the first block: it is no entity, and header() holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/files/env.h"
#include "engine/status.h"
#include "engine/text/entity_bounds.h"
#include "engine/text/separator_mode.h"
#include "engine/text/unit_batch.h"

namespace quillmere {

class BlockSource {
 public:
  // `file` is not owned and must outlive the source.
  BlockSource(SequentialFile* file, SeparatorMode mode, std::string separator, size_t block_size);
  // Cut as `cut` cuts (CSV records, the header), with its mode and
  // separator.
  BlockSource(SequentialFile* file, const CutOptions& cut, size_t block_size);

  // Fills the batch's text with the next block and sets batch->last and
  // batch->bytes_read. Returns false when the input has no block left (an
  // empty input has none) or a read failed (see status()); the entities
  // read whole before a failure still come as a block first. Not
  // thread-safe.
  bool Next(UnitBatch* batch);

  // A block may grow to about `bytes` for one long entity, no further: a
  // longer entity fails the source (0: no limit but the machine's).
  void set_entity_limit(uint64_t bytes) { entity_limit_ = bytes; }

  const Status& status() const { return status_; }
  // True once every block has been handed out and no failure waits.
  bool done() const { return done_ && pending_failure_.ok(); }
  uint64_t bytes_read() const { return bytes_read_; }
  // The header record without its line end, once the first block was
  // asked for; has_header() is false when the input was empty, when there
  // is no header, or when its reading failed.
  bool has_header() const { return has_header_; }
  const std::string& header() const { return header_; }
  // The line end that ended the header ("\r\n", "\n"), or "": the file's
  // first line end, which its results take.
  std::string_view header_line_end() const { return header_line_end_; }

 private:
  SequentialFile* file_;
  // Where the blocks end: the last entity boundary in what was read.
  BoundaryScanner boundaries_;
  const size_t block_size_;
  std::string carry_;
  bool done_ = false;
  Status status_;
  Status pending_failure_;
  uint64_t bytes_read_ = 0;
  uint64_t entity_limit_ = 0;
  bool header_wanted_ = false;
  bool has_header_ = false;
  std::string header_;
  std::string_view header_line_end_;

  // Reads the header record into header_ and what follows it into carry_.
  // False when the input ended or failed (done_ is then set).
  bool TakeHeader(UnitBatch* batch);
  bool Grow(UnitBatch* batch, size_t have);
};

}  // namespace quillmere
