// SPDX-License-Identifier: GPL-3.0-or-later
// The run's rules written plainly, as a model that tests hold the engine and
// the front ends to: files cut with std::string, first occurrences found
// with a std::unordered_map of the keys seen. Slow, and shares no code with
// the engine.
//
//   PlainOptions o{.mode = SeparatorMode::kTabs, .separator = "\t"};
//   PlainResult r = PlainRun({ref_text}, {a_text, b_text}, o);
//   EXPECT_EQ(result_of_b, r.files[1].kept);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/text/separator_mode.h"

namespace quillmere {

struct PlainOptions {
  SeparatorMode mode = SeparatorMode::kLines;
  std::string separator;  // as the run uses it: the custom text trimmed of spaces
  bool cut = false;       // cut entities at line breaks (not in lines mode)
  bool ignore_case = false;
  std::string eol = "\r\n";
};

// The separator the run uses for a custom text as typed: spaces trimmed at
// both ends.
inline std::string PlainTrimmed(const std::string& typed) {
  const size_t a = typed.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return typed.substr(a, typed.find_last_not_of(' ') - a + 1);
}

// A file's entities: lines end at LF or CR LF (a lone CR is part of its
// line); otherwise the text between separators, empty pieces included. An
// empty text has none.
inline std::vector<std::string> PlainEntities(const std::string& text, const PlainOptions& o) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  if (o.mode == SeparatorMode::kLines) {
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) {
      std::string line = text.substr(start, at - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
  }
  if (o.separator.empty()) return {text};
  size_t start = 0;
  for (size_t at; (at = text.find(o.separator, start)) != std::string::npos;
       start = at + o.separator.size()) {
    out.push_back(text.substr(start, at - start));
  }
  out.push_back(text.substr(start));
  return out;
}

// An entity cut at its line breaks: CR LF becomes CR (twice over), LF
// becomes CR, and the text is split at CR; fewer than two pieces leave the
// entity whole.
inline std::vector<std::string> PlainPieces(const std::string& entity) {
  std::string t = entity;
  for (int pass = 0; pass < 2; ++pass) {
    std::string next;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
        next += '\r';
        ++i;
      } else {
        next += t[i];
      }
    }
    t = next;
  }
  for (char& c : t) {
    if (c == '\n') c = '\r';
  }
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t at; (at = t.find('\r', start)) != std::string::npos; start = at + 1) {
    pieces.push_back(t.substr(start, at - start));
  }
  pieces.push_back(t.substr(start));
  if (pieces.size() < 2) return {entity};
  return pieces;
}

// What the duplicate decision sees of a file's entities: the entities, cut
// at line breaks when asked.
inline std::vector<std::string> PlainUnitsOf(std::vector<std::string> entities,
                                             const PlainOptions& o) {
  if (!o.cut || o.mode == SeparatorMode::kLines) return entities;
  std::vector<std::string> units;
  for (std::string& entity : entities) {
    for (std::string& piece : PlainPieces(entity)) units.push_back(std::move(piece));
  }
  return units;
}

inline std::vector<std::string> PlainUnits(const std::string& text, const PlainOptions& o) {
  return PlainUnitsOf(PlainEntities(text, o), o);
}

// The key with ignore case, for the letters the tests use: ASCII, the
// Latin-1 capitals U+00C0 to U+00DE (but U+00D7) and the Kelvin sign.
inline std::string PlainLower(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const auto next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    if (b == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {
      out += s[i];
      out += static_cast<char>(next + 0x20);
      ++i;
    } else if (s.compare(i, 3, "\xE2\x84\xAA") == 0) {
      out += 'k';
      i += 2;
    } else {
      out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    }
  }
  return out;
}

struct PlainFile {
  bool skipped = false;       // fewer than two entities: no result
  std::string kept, removed;  // each unit followed by the eol
  uint64_t units = 0, kept_units = 0, removed_units = 0, removed_by_reference = 0;
};

struct PlainResult {
  std::vector<PlainFile> files;
  std::string all_kept, all_removed;  // of all files, in order
  // The counts file: per kept unit in order of first occurrence, its
  // occurrences in the files with results, a tab and the unit escaped.
  std::string counts;
};

// `references` are read first: their units are seen and count for nothing.
// Texts are as the run reads them (no signature, UTF-8).
inline PlainResult PlainRun(const std::vector<std::string>& references,
                            const std::vector<std::string>& inputs, const PlainOptions& o) {
  PlainResult r;
  // Every key seen, with the place of its count among `counts`, or
  // kReference for a key of the references.
  constexpr size_t kReference = SIZE_MAX;
  std::unordered_map<std::string, size_t> seen;
  auto see = [&](const std::string& unit) {
    return seen.try_emplace(o.ignore_case ? PlainLower(unit) : unit, kReference);
  };
  for (const std::string& text : references) {
    for (const std::string& unit : PlainUnits(text, o)) see(unit);
  }
  std::vector<std::pair<std::string, uint64_t>> counts;
  for (const std::string& text : inputs) {
    PlainFile f;
    std::vector<std::string> entities = PlainEntities(text, o);
    f.skipped = entities.size() < 2;
    if (!f.skipped) {
      for (const std::string& unit : PlainUnitsOf(std::move(entities), o)) {
        ++f.units;
        auto [at, fresh] = see(unit);
        if (fresh) {
          ++f.kept_units;
          f.kept.append(unit).append(o.eol);
          at->second = counts.size();
          counts.emplace_back(unit, 0);
        } else {
          ++f.removed_units;
          f.removed.append(unit).append(o.eol);
          if (at->second == kReference) ++f.removed_by_reference;
        }
        if (at->second != kReference) ++counts[at->second].second;
      }
    }
    r.all_kept += f.kept;
    r.all_removed += f.removed;
    r.files.push_back(std::move(f));
  }
  for (const auto& [unit, n] : counts) {
    r.counts += std::to_string(n) + '\t';
    for (char c : unit) {
      r.counts += c == '\t'   ? "\\t"
                  : c == '\n' ? "\\n"
                  : c == '\r' ? "\\r"
                  : c == '\\' ? "\\\\"
                              : std::string(1, c);
    }
    r.counts += '\n';
  }
  return r;
}

}  // namespace quillmere
