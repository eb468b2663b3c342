// SPDX-License-Identifier: GPL-3.0-or-later
// The run's rules written plainly, as a model that tests hold the engine and
// the front ends to: files cut with std::string, first occurrences found
// with a std::unordered_map of the keys seen. Slow, and shares no code with
// the engine.
//
//   PlainOptions o{.mode = SeparatorMode::kTabs, .separator = "\t"};
//   PlainResult r = PlainRun({ref_text}, {a_text, b_text}, o);
//   EXPECT_EQ(result_of_b, r.files[1].kept);
//
// Keys (fields, CSV records, the header, normalization, case folding, white
// space) are modelled here too: fields cut with std::string, CSV read a
// character at a time, Unicode through ICU's UnicodeString.
#pragma once

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/text/separator_mode.h"

namespace quillmere {

// What the key of an entity is (lines mode for fields, csv and header).
struct PlainKeys {
  std::vector<std::pair<uint32_t, uint32_t>> fields;  // 1-based ranges, ends included
  std::string field_separator;                        // empty: TAB, or "," with csv
  bool csv = false;
  bool header = false;
  int normalize = 0;  // 0 none, 1 NFC, 2 NFKC
  bool full_case = false;
  bool trim = false;
  bool ignore_space = false;
};

struct PlainOptions {
  SeparatorMode mode = SeparatorMode::kLines;
  std::string separator;  // as the run uses it: the custom text trimmed of spaces
  bool cut = false;       // cut entities at line breaks (not in lines mode)
  bool ignore_case = false;
  std::string eol = "\r\n";
  PlainKeys keys;
};

// The separator the run uses for a custom text as typed: spaces trimmed at
// both ends.
inline std::string PlainTrimmed(const std::string& typed) {
  const size_t a = typed.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return typed.substr(a, typed.find_last_not_of(' ') - a + 1);
}

// A text's CSV records, found a byte at a time: a record ends at a line
// feed outside quotes (every quote turns), less a CR before it.
inline std::vector<std::string> PlainCsvRecords(std::string_view text) {
  std::vector<std::string> out;
  std::string record;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == '\n' && !quoted) {
      if (!record.empty() && record.back() == '\r') record.pop_back();
      out.push_back(record);
      record.clear();
      continue;
    }
    record += c;
  }
  if (!record.empty()) out.push_back(record);
  return out;
}

// A file's entities: lines end at LF or CR LF (a lone CR is part of its
// line); otherwise the text between separators, empty pieces included. An
// empty text has none.
inline std::vector<std::string> PlainEntities(const std::string& text, const PlainOptions& o) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  if (o.mode == SeparatorMode::kLines && o.keys.csv) return PlainCsvRecords(text);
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

// The fields of a line or CSV record, as values.
inline std::vector<std::string> PlainFields(const std::string& entity, const PlainKeys& k) {
  const std::string sep = !k.field_separator.empty() ? k.field_separator : k.csv ? "," : "\t";
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < entity.size(); ++i) {
    const char c = entity[i];
    if (k.csv && c == '"') {
      if (quoted && i + 1 < entity.size() && entity[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
      continue;
    }
    if (!quoted && entity.compare(i, sep.size(), sep) == 0) {
      fields.emplace_back();
      i += sep.size() - 1;
      continue;
    }
    fields.back() += c;
  }
  return fields;
}

// White space, normalization and case of one piece of valid UTF-8.
inline std::string PlainTransform(const std::string& piece, const PlainKeys& k, bool simple_case) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(piece);
  if (k.trim || k.ignore_space) {
    icu::UnicodeString spaced;
    bool pending = false;
    for (int32_t i = 0; i < u.length();) {
      const UChar32 c = u.char32At(i);
      i += U16_LENGTH(c);
      if (u_isUWhiteSpace(c)) {
        pending = true;
        continue;
      }
      if (pending && !spaced.isEmpty()) {
        if (k.ignore_space) {
          spaced.append(UChar32(' '));
        }
      }
      pending = false;
      spaced.append(c);
    }
    if (!k.ignore_space) {
      // Trim only: the spaces inside stay as they were.
      int32_t a = 0, b = u.length();
      while (a < b && u_isUWhiteSpace(u.char32At(a))) a += U16_LENGTH(u.char32At(a));
      while (b > a) {
        const int32_t before = u.moveIndex32(b, -1);
        if (!u_isUWhiteSpace(u.char32At(before))) break;
        b = before;
      }
      spaced = icu::UnicodeString(u, a, b - a);
    }
    u = spaced;
  }
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* n = k.normalize == 1   ? icu::Normalizer2::getNFCInstance(error)
                              : k.normalize == 2 ? icu::Normalizer2::getNFKCInstance(error)
                                                 : nullptr;
  if (n != nullptr) u = n->normalize(u, error);
  if (k.full_case) {
    u.foldCase();
    if (n != nullptr) u = n->normalize(u, error);
  }
  std::string out;
  u.toUTF8String(out);
  return simple_case && !k.full_case ? PlainLower(out) : out;
}

// The key of an entity, as a text that is equal for equal keys only.
inline std::string PlainKey(const std::string& entity, const PlainOptions& o) {
  const PlainKeys& k = o.keys;
  const bool transforms = k.trim || k.ignore_space || k.normalize != 0 || k.full_case;
  auto transform = [&](const std::string& piece) {
    return transforms      ? PlainTransform(piece, k, o.ignore_case)
           : o.ignore_case ? PlainLower(piece)
                           : piece;
  };
  if (k.fields.empty()) return transform(entity);
  const std::vector<std::string> all = PlainFields(entity, k);
  std::vector<std::string> chosen;
  for (uint32_t n = 1; n <= all.size(); ++n) {
    for (const auto& [first, last] : k.fields) {
      if (n >= first && n <= last) {
        chosen.push_back(transform(all[n - 1]));
        break;
      }
    }
  }
  // A field the record lacks is empty: trailing empty fields say nothing.
  while (!chosen.empty() && chosen.back().empty()) chosen.pop_back();
  std::string key;
  for (const std::string& field : chosen) key += std::to_string(field.size()) + ":" + field;
  return key;
}

struct PlainFile {
  bool skipped = false;       // fewer than two entities: no result
  std::string kept, removed;  // each unit followed by the eol
  uint64_t units = 0, kept_units = 0, removed_units = 0, removed_by_reference = 0;
};

struct PlainResult {
  std::vector<PlainFile> files;
  std::string all_kept, all_removed;  // of all files, in order (one header, the first's)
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
    return seen.try_emplace(PlainKey(unit, o), kReference);
  };
  // With a header, a file's first record is no entity.
  auto entities_of = [&](const std::string& text, std::string* header) {
    std::vector<std::string> entities = PlainEntities(text, o);
    if (o.keys.header && !entities.empty()) {
      *header = entities.front();
      entities.erase(entities.begin());
    }
    return entities;
  };
  for (const std::string& text : references) {
    std::string header;
    for (const std::string& unit : PlainUnitsOf(entities_of(text, &header), o)) see(unit);
  }
  bool header_streamed = false;
  std::vector<std::pair<std::string, uint64_t>> counts;
  for (const std::string& text : inputs) {
    PlainFile f;
    std::string header;
    std::vector<std::string> entities = entities_of(text, &header);
    f.skipped = entities.size() < 2;
    if (!f.skipped && o.keys.header) {
      f.kept.append(header).append(o.eol);
      if (!header_streamed) r.all_kept.append(header).append(o.eol);
      header_streamed = true;
    }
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
    r.all_kept +=
        o.keys.header && !f.skipped ? f.kept.substr(header.size() + o.eol.size()) : f.kept;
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
