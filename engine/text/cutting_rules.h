// SPDX-License-Identifier: GPL-3.0-or-later
// The separator of each mode, and cutting one entity at its line breaks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/text/separator_mode.h"

namespace quillmere {

// How a text is cut into entities (BlockSource and UnitBatch::Cut):
//
// Lines mode: CR LF and a lone LF end a line; a lone CR belongs to the line;
// a last line without a line end is a line; nothing follows a final line end.
// Other modes: the text is cut at every non-overlapping occurrence of the
// separator; pieces before, between and after are entities, empty ones
// included; an empty separator gives the whole text as one entity. An empty
// file has no entities in any mode.

// The separator text of a mode: "\t", " ", the custom text with spaces
// trimmed at both ends, or "" for lines (which end at LF, CR LF).
std::string SeparatorFor(SeparatorMode mode, std::string_view custom_text);

// Cuts an entity at its line breaks: CR LF becomes CR (in two passes), LF
// becomes CR, and the text is split at CR. Returns the pieces in *pieces
// (views into entity; *scratch is working space) only when there are two
// or more; returns false (and leaves the pieces empty) when the entity has
// no line break.
bool CutAtLineBreaks(std::string_view entity, std::string* scratch,
                     std::vector<std::string_view>* pieces);

}  // namespace quillmere
