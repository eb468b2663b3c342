// SPDX-License-Identifier: GPL-3.0-or-later
// File names in messages, quoted as coreutils quote them: a plain name as
// it is, any other in single quotes, with a quote written '\'' and control
// characters as $'\n', so that every message stays one line and a name can
// be pasted back into a shell.
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

std::string QuoteName(std::string_view name);

}  // namespace quillmere
