// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting text into entities as it streams in, and cutting one entity at its
// line breaks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/separator_mode.h"
#include "engine/status.h"
#include "engine/textfile/env.h"

namespace quillmere {

// The separator text of a mode: "\t", " ", the custom text with spaces
// trimmed at both ends, or "" for lines (which end at LF, CR LF).
std::string SeparatorFor(SeparatorMode mode, std::string_view custom_text);

// Pulls the entities of a file one at a time, reading it in large blocks, so
// memory grows with the longest entity, not with the file.
//
// Lines mode: CR LF and a lone LF end a line; a lone CR belongs to the line;
// a last line without a line end is a line; nothing follows a final line end.
// Other modes: the text is cut at every non-overlapping occurrence of the
// separator; pieces before, between and after are entities, empty ones
// included; an empty separator gives the whole text as one entity. An empty
// file has no entities in any mode.
class EntityReader {
 public:
  // `file` is not owned and must outlive the reader.
  EntityReader(SequentialFile* file, SeparatorMode mode, std::string separator,
               size_t block_size = kDefaultBlockSize);

  // Sets *entity to the next entity and returns true; the view stays valid
  // until the next call. Returns false at the end or after a read error
  // (see status()).
  bool Next(std::string_view* entity);

  const Status& status() const { return status_; }
  // Bytes taken from the file so far.
  uint64_t bytes_read() const { return bytes_read_; }

  static constexpr size_t kDefaultBlockSize = size_t{1} << 20;

 private:
  bool Fill();
  bool FindSeparator(size_t* at);
  // Takes the next entity that ends by a separator within what has been
  // read; false when there is none.
  bool TakeBuffered(std::string_view* entity);

  SequentialFile* file_;
  bool lines_;
  std::string separator_;
  size_t block_size_;
  std::string buffer_;
  size_t begin_ = 0;      // start of the next entity in buffer_
  size_t end_ = 0;        // end of valid bytes in buffer_
  size_t scan_from_ = 0;  // no separator starts before this in [begin_, end_)
  bool eof_ = false;
  bool finished_ = false;
  Status status_;
  uint64_t bytes_read_ = 0;
};

// Cuts an entity at its line breaks: CR LF becomes CR (in two passes), LF
// becomes CR, and the text is split at CR. Returns the pieces in *pieces
// (views into entity; *scratch is working space) only when there are two
// or more; returns false (and leaves the pieces empty) when the entity has
// no line break.
bool CutAtLineBreaks(std::string_view entity, std::string* scratch,
                     std::vector<std::string_view>* pieces);

}  // namespace quillmere
