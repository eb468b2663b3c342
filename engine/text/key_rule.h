// SPDX-License-Identifier: GPL-3.0-or-later
// The key of an entity: what is compared to find duplicates, while the text
// kept is always the entity as read. One rule for every front end, for the
// run's decisions and for its counts.
//
// In this order, each step only when asked for:
// 1. Fields (lines mode): the chosen fields of the line (or of the CSV
//    record), cut at the field separator; a field the record lacks is
//    empty. Each field goes through the steps below on its own, and the
//    fields are joined so that two keys are equal only when every field
//    is: each field but the last is followed by 0x00 0x00, and a 0x00 in
//    it is written 0x00 0x01.
// 2. White space (ASCII's and Unicode's White_Space): --trim takes it off
//    both ends; --ignore-space also makes each run of it inside one space.
// 3. Unicode normalization (NFC or NFKC).
// 4. Case: simple lower case (as --ignore-case has always compared), or
//    full case folding (ß and SS are both ss). With normalization, the
//    folded key is normalized again.
// Bytes that are not valid UTF-8 stay as they are in every step: any byte
// string has a key.
//
// A KeyRule is immutable once made and may be used from any number of
// threads at once, each with its own KeyScratch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

enum class Normalization : uint8_t { kNone, kNfc, kNfkc };
enum class CaseFolding : uint8_t { kNone, kSimple, kFull };

// A range of fields, numbered from 1, both ends included, as `cut -f`
// writes them ("3", "2-4", "-3", "5-").
struct FieldRange {
  uint32_t first = 1;
  uint32_t last = UINT32_MAX;  // UINT32_MAX: to the record's last field
};

struct KeyOptions {
  std::vector<FieldRange> fields;  // empty: the whole entity
  std::string field_separator;     // empty: TAB, or "," with csv
  bool csv = false;                // records and fields by RFC 4180 (lines mode)
  bool header = false;             // each file's first record is no entity
  Normalization normalize = Normalization::kNone;
  CaseFolding case_folding = CaseFolding::kNone;
  bool trim = false;
  bool ignore_space = false;
};

// Reads a list in `cut -f`'s syntax into *fields (sorted, merged ranges).
// False, with *error saying why in a few words, for anything else.
bool ParseFieldList(std::string_view text, std::vector<FieldRange>* fields, std::string* error);

// Working space of one thread.
struct KeyScratch {
  std::string a, b, field;
};

class KeyRule {
 public:
  KeyRule() = default;  // every key is its text
  explicit KeyRule(KeyOptions options);

  const KeyOptions& options() const { return options_; }
  // True when every entity is its own key.
  bool identity() const { return identity_; }
  // Records end at a line feed outside quotes, not at every line feed.
  bool csv() const { return options_.csv; }
  // True when text of ASCII alone is its own key (normalization is the
  // only option): the callers' fast path, without a call.
  bool ascii_is_key() const { return ascii_is_key_; }
  bool header() const { return options_.header; }

  // The key of `text`. Returns false when the key is text.substr(*offset,
  // *length) (no copy: the common case); true when it was appended to
  // *out, at *offset for *length bytes.
  bool Make(std::string_view text, std::string* out, KeyScratch* scratch, size_t* offset,
            size_t* length) const;

  // The key as a view of `text` or of *out (cleared first).
  std::string_view KeyOf(std::string_view text, std::string* out, KeyScratch* scratch) const;

 private:
  // Steps 2 to 4 on one piece of text: a part of the piece, or a view of
  // one of the scratch strings.
  std::string_view Transform(std::string_view piece, KeyScratch* scratch) const;
  bool MakeFromFields(std::string_view text, std::string* out, KeyScratch* scratch, size_t* offset,
                      size_t* length) const;

  KeyOptions options_;
  std::string separator_;  // the field separator in effect
  bool identity_ = true;
  bool ascii_is_key_ = true;
  bool transforms_ = false;  // any of steps 2 to 4
  uint32_t last_field_ = 0;  // the highest field named; UINT32_MAX: open
};

// Whether `text` holds only ASCII bytes.
inline bool IsAscii(std::string_view text) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const char* p = text.data();
  size_t n = text.size();
  uint64_t any = 0;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    any |= x;
  }
  for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
  return (any & kHigh) == 0;
}

}  // namespace quillmere
