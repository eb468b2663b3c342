// SPDX-License-Identifier: GPL-3.0-or-later
// The light scrambling that keeps the recorded list of sample files from
// reading as plain paths in the settings file. It hides, it does not protect:
// anyone with the key reverses it.
//
// Both functions work on bytes (pass text as UTF-8, so any path round-trips)
// and add the byte of the key at the same position, the key repeating, modulo
// 255 over the byte values 1 to 255. Scrambled bytes are never 0 but are in
// general not UTF-8: to keep them as text, map each byte to the character of
// the same code (Latin-1, QString::fromLatin1) and back (toLatin1).
//
// Pure functions with no state; any thread.
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// The key the window scrambles the sample list with.
inline constexpr std::string_view kScramblingKey = "trevolin";

// Each byte c of `text` with the key byte k at its position becomes c + k,
// less 255 when that sum is 256 or more. A NUL byte stays NUL (the plain
// rule would turn it into a byte that unscrambles to 255), and an empty key
// leaves the text as it is. Same length as `text`.
std::string ScrambleText(std::string_view text, std::string_view key);

// The reverse of ScrambleText with the same key: each byte becomes c - k,
// plus 255 when that is 0 or less; NUL stays NUL. UnscrambleText(ScrambleText(t,
// key), key) == t for every byte string t and key.
std::string UnscrambleText(std::string_view text, std::string_view key);

}  // namespace quillmere
