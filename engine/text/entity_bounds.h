// SPDX-License-Identifier: GPL-3.0-or-later
// Where a text may be cut between two entities, written once for everyone
// who cuts a text before UnitBatch::Cut sees it: the block reader
// (BlockSource, whose blocks end at a boundary) and quillmere-mpi (whose
// ranks each read a share of a file, cut at boundaries).
//
// A boundary is the end of a boundary text: LF in lines mode (a CR before
// it ends the line with it, and UnitBatch::Cut takes it off), the separator
// in the other modes. Boundary texts are found left to right from the start
// of the text, never overlapping, as UnitBatch::Cut finds separators. An
// empty separator has no boundary: the whole text is one entity.
//
// Pure functions and a scanner object that belongs to one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/text/separator_mode.h"

namespace quillmere {

// The text that ends an entity: "\n" in lines mode, else the separator
// (SeparatorFor).
std::string_view BoundaryText(SeparatorMode mode, std::string_view separator);

// True when scanning for the boundary text from any byte of a text finds
// the same boundaries, from there on, as scanning from its start: no proper
// start of the boundary text is also its end. "ab" and LF can; ";;" cannot
// (in ";;;" the entity's end depends on where the scan began). A text may
// be cut at an arbitrary point's next boundary only then.
bool FoundFromAnywhere(std::string_view boundary);

// Finds boundaries in a text.
class BoundaryScanner {
 public:
  // `csv`: only a line feed outside quotes is a boundary (csv_scan.h); the
  // boundary text is then "\n", and the text's start is outside quotes.
  explicit BoundaryScanner(std::string boundary, bool csv = false);

  // The end of the last boundary in text[0, end), or 0 when there is none.
  // The text may grow between calls (its first bytes unchanged): the scan
  // goes on where the last call stopped. Restart() before another text.
  size_t LastBefore(const char* text, size_t end);
  void Restart() {
    scan_from_ = 0;
    boundary_ = 0;
    quoted_ = false;
  }

  // The end of the first boundary in `text`, or npos. For a text that
  // starts at an arbitrary point of a larger one, meaningful only when
  // FoundFromAnywhere(boundary()) and not csv (quotes cannot be told from
  // an arbitrary point); from the start of a text, always.
  size_t FirstEnd(std::string_view text) const;

  // The end of the first boundary in text[0, end), or npos. As LastBefore,
  // the text may grow between calls and the scan goes on where it stopped.
  size_t FirstEndSoFar(const char* text, size_t end);

  const std::string& boundary() const { return boundary_text_; }
  bool csv() const { return csv_; }

 private:
  const std::string boundary_text_;
  const bool csv_;
  bool quoted_ = false;  // csv: at scan_from_
  size_t scan_from_ = 0;
  size_t boundary_ = 0;
};

}  // namespace quillmere
