// SPDX-License-Identifier: GPL-3.0-or-later
// The counts file (--counts): one line per kept entity, in the order of
// the entities' first occurrences: the count, a tab and the entity's text,
// with tab, line breaks and the backslash escaped so that a line holds one
// entity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere {

// Replaces *line with the line of `text` (no line end).
void RenderCountsLine(uint64_t count, std::string_view text, std::string* line);

// The memory of the count on disk after a run that had `memory_budget`
// (0: none given).
uint64_t CountingBudget(uint64_t memory_budget);

}  // namespace quillmere
