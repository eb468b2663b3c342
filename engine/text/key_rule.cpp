// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text/key_rule.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "engine/text/csv_scan.h"
#include "engine/text/text_codec.h"
#include "engine/text/utf8.h"

namespace quillmere {
namespace {

// ICU takes lengths as int32_t: longer valid text is handed over in parts
// cut before an ASCII byte, where neither normalization nor case folding
// joins anything across.
constexpr size_t kLongestRun = size_t{1} << 30;

bool IsAsciiSpace(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

bool IsWideSpace(char32_t c) {
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The length of the white space character at text[at], or 0.
size_t SpaceAt(std::string_view text, size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return IsAsciiSpace(b) ? 1 : 0;
  size_t pos = at;
  bool valid = true;
  const char32_t c = utf8::Next(text, &pos, &valid);
  return valid && IsWideSpace(c) ? pos - at : 0;
}

// The length of the white space character that ends text[0, end), or 0.
size_t SpaceBefore(std::string_view text, size_t end) {
  const auto b = static_cast<unsigned char>(text[end - 1]);
  if (b < 0x80) return IsAsciiSpace(b) ? 1 : 0;
  // The widest white space characters take three bytes.
  for (size_t len = 2; len <= 3 && len <= end; ++len) {
    if (SpaceAt(text, end - len) == len) return len;
  }
  return 0;
}

std::string_view Trimmed(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end) {
    const size_t len = SpaceAt(text, begin);
    if (len == 0) break;
    begin += len;
  }
  while (end > begin) {
    const size_t len = SpaceBefore(text.substr(begin), end - begin);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

// With both ends trimmed: true when a run of white space inside is other
// than one plain space.
bool HasOddSpace(std::string_view text) {
  bool after_space = false;
  for (size_t i = 0; i < text.size();) {
    const size_t len = SpaceAt(text, i);
    if (len == 0) {
      after_space = false;
      ++i;
      continue;
    }
    if (after_space || len != 1 || text[i] != ' ') return true;
    after_space = true;
    i += len;
  }
  return false;
}

void AppendOneSpaced(std::string_view text, std::string* out) {
  bool after_space = false;
  for (size_t i = 0; i < text.size();) {
    const size_t len = SpaceAt(text, i);
    if (len == 0) {
      out->push_back(text[i]);
      after_space = false;
      ++i;
      continue;
    }
    if (!after_space) out->push_back(' ');
    after_space = true;
    i += len;
  }
}

// Applies `apply(run, out)` to each valid UTF-8 run of `text` (at most
// kLongestRun bytes, cut before an ASCII byte) and copies the bytes that
// are not valid UTF-8 as they are.
template <typename Apply>
void ForValidRuns(std::string_view text, std::string* out, const Apply& apply) {
  size_t run = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t at = pos;
    bool valid = true;
    (void)utf8::Next(text, &pos, &valid);
    const bool cut_here = at - run >= kLongestRun && static_cast<unsigned char>(text[at]) < 0x80;
    if (!valid || cut_here) {
      if (at > run) apply(text.substr(run, at - run), out);
      if (!valid) {
        out->push_back(text[at]);
        run = pos;
      } else {
        run = at;
      }
    }
  }
  if (pos > run) apply(text.substr(run, pos - run), out);
}

const icu::Normalizer2* NormalizerFor(Normalization n) {
  // ICU's instances live as long as the process: asked for once.
  static const icu::Normalizer2* const nfc = [] {
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(error);
    return U_SUCCESS(error) ? normalizer : nullptr;
  }();
  static const icu::Normalizer2* const nfkc = [] {
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(error);
    return U_SUCCESS(error) ? normalizer : nullptr;
  }();
  return n == Normalization::kNfkc ? nfkc : nfc;
}

// ICU's UTF-8 functions copy bytes that are not valid UTF-8 as they are,
// and nothing joins across them: a run of text is handed over whole unless
// it is too long for ICU's lengths.
template <typename Apply>
void ForText(std::string_view text, std::string* out, const Apply& apply) {
  if (text.size() < kLongestRun) {
    apply(text, out);
  } else {
    ForValidRuns(text, out, apply);
  }
}

void AppendNormalized(const icu::Normalizer2* normalizer, std::string_view text, std::string* out) {
  ForText(text, out, [&](std::string_view run, std::string* o) {
    icu::StringByteSink<std::string> sink(o);
    UErrorCode error = U_ZERO_ERROR;
    const size_t before = o->size();
    normalizer->normalizeUTF8(0, icu::StringPiece(run.data(), static_cast<int32_t>(run.size())),
                              sink, nullptr, error);
    if (U_FAILURE(error)) {
      o->resize(before);
      o->append(run);
    }
  });
}

// The characters of the Basic Multilingual Plane that leave any text they
// stand in as normal as it was: quick check Yes and combining class 0. A
// text of them alone is in the normal form (the quick check of UAX #15
// answers Yes), with no call into ICU.
class InertCharacters {
 public:
  explicit InertCharacters(UProperty quick_check) : bits_(kCount / 64, 0) {
    for (UChar32 c = 0; c < static_cast<UChar32>(kCount); ++c) {
      if (u_getIntPropertyValue(c, quick_check) == UNORM_YES && u_getCombiningClass(c) == 0) {
        bits_[static_cast<size_t>(c) / 64] |= uint64_t{1} << (c % 64);
      }
    }
  }
  // False also for what the table cannot tell: characters past the plane,
  // bytes that are not UTF-8.
  bool AllInert(std::string_view text) const {
    for (size_t pos = 0; pos < text.size();) {
      if (static_cast<unsigned char>(text[pos]) < 0x80) {
        ++pos;
        continue;
      }
      bool valid = true;
      const char32_t c = utf8::Next(text, &pos, &valid);
      if (!valid || c >= kCount || (bits_[c / 64] >> (c % 64) & 1) == 0) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kCount = 0x10000;
  std::vector<uint64_t> bits_;
};

const InertCharacters& InertFor(Normalization n) {
  static const InertCharacters nfc(UCHAR_NFC_QUICK_CHECK);
  static const InertCharacters nfkc(UCHAR_NFKC_QUICK_CHECK);
  return n == Normalization::kNfkc ? nfkc : nfc;
}

// False when the text is in the normal form already.
bool NeedsNormalizing(const icu::Normalizer2* normalizer, const InertCharacters& inert,
                      std::string_view text) {
  if (IsAscii(text) || inert.AllInert(text)) return false;
  if (text.size() >= kLongestRun) return true;
  UErrorCode error = U_ZERO_ERROR;
  const bool normal = normalizer->isNormalizedUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), error);
  return U_FAILURE(error) || !normal;
}

void AppendFolded(std::string_view text, std::string* out) {
  ForText(text, out, [](std::string_view run, std::string* o) {
    icu::StringByteSink<std::string> sink(o);
    UErrorCode error = U_ZERO_ERROR;
    const size_t before = o->size();
    icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT,
                           icu::StringPiece(run.data(), static_cast<int32_t>(run.size())), sink,
                           nullptr, error);
    if (U_FAILURE(error)) {
      o->resize(before);
      o->append(run);
    }
  });
}

bool ParseFieldNumber(std::string_view text, uint32_t* n) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *n);
  return !text.empty() && ec == std::errc() && ptr == end && *n >= 1;
}

bool InRanges(const std::vector<FieldRange>& ranges, uint32_t field) {
  for (const FieldRange& r : ranges) {
    if (field < r.first) return false;
    if (field <= r.last) return true;
  }
  return false;
}

// A field's bytes in a key of several fields: 0x00 as 0x00 0x01.
void AppendEscaped(std::string_view field, std::string* out) {
  for (;;) {
    const size_t zero = field.find('\0');
    if (zero == std::string_view::npos) {
      out->append(field);
      return;
    }
    out->append(field.substr(0, zero + 1));
    out->push_back('\1');
    field.remove_prefix(zero + 1);
  }
}

bool Within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

bool ParseFieldList(std::string_view text, std::vector<FieldRange>* fields, std::string* error) {
  fields->clear();
  if (text.empty()) {
    *error = "it takes fields such as 3, 1,4 or 2-3";
    return false;
  }
  for (;;) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    FieldRange r;
    const size_t dash = item.find('-');
    bool ok = true;
    if (dash == std::string_view::npos) {
      ok = ParseFieldNumber(item, &r.first);
      r.last = r.first;
    } else {
      const std::string_view a = item.substr(0, dash), b = item.substr(dash + 1);
      if (a.empty() && b.empty()) ok = false;
      if (ok && !a.empty()) ok = ParseFieldNumber(a, &r.first);
      if (ok && !b.empty()) ok = ParseFieldNumber(b, &r.last);
    }
    if (!ok) {
      *error = "fields are numbered from 1, as in 3, 1,4 or 2-3";
      return false;
    }
    if (r.last < r.first) {
      *error = "a range of fields goes upwards";
      return false;
    }
    fields->push_back(r);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  std::sort(fields->begin(), fields->end(),
            [](const FieldRange& x, const FieldRange& y) { return x.first < y.first; });
  std::vector<FieldRange> merged;
  for (const FieldRange& r : *fields) {
    if (!merged.empty() &&
        (merged.back().last == UINT32_MAX || r.first <= merged.back().last + 1)) {
      merged.back().last = std::max(merged.back().last, r.last);
    } else {
      merged.push_back(r);
    }
  }
  *fields = std::move(merged);
  return true;
}

KeyRule::KeyRule(KeyOptions options) : options_(std::move(options)) {
  separator_ = options_.field_separator;
  if (separator_.empty()) separator_.assign(1, options_.csv ? ',' : '\t');
  if (options_.ignore_space) options_.trim = true;
  transforms_ = options_.trim || options_.normalize != Normalization::kNone ||
                options_.case_folding != CaseFolding::kNone;
  identity_ = !transforms_ && options_.fields.empty();
  ascii_is_key_ =
      options_.fields.empty() && !options_.trim && options_.case_folding == CaseFolding::kNone;
  last_field_ = options_.fields.empty() ? 0 : options_.fields.back().last;
}

std::string_view KeyRule::Transform(std::string_view piece, KeyScratch* scratch) const {
  std::string_view cur = piece;
  // Each step writes into the scratch string that `cur` is not in.
  auto next_buffer = [&]() -> std::string* {
    std::string* buffer = cur.data() == scratch->a.data() ? &scratch->b : &scratch->a;
    buffer->clear();
    return buffer;
  };
  if (options_.trim) {
    cur = Trimmed(cur);
    if (options_.ignore_space && HasOddSpace(cur)) {
      std::string* out = next_buffer();
      AppendOneSpaced(cur, out);
      cur = *out;
    }
  }
  const icu::Normalizer2* normalizer = nullptr;
  const InertCharacters* inert = nullptr;
  if (options_.normalize != Normalization::kNone) {
    normalizer = NormalizerFor(options_.normalize);
    inert = &InertFor(options_.normalize);
    if (normalizer != nullptr && NeedsNormalizing(normalizer, *inert, cur)) {
      std::string* out = next_buffer();
      AppendNormalized(normalizer, cur, out);
      cur = *out;
    }
  }
  switch (options_.case_folding) {
    case CaseFolding::kNone:
      break;
    case CaseFolding::kSimple:
      if (NeedsLowerCase(cur)) {
        std::string* out = next_buffer();
        AppendLowerCase(cur, out);
        cur = *out;
      }
      break;
    case CaseFolding::kFull:
      if (IsAscii(cur)) {
        // ASCII folds to its lower case.
        if (NeedsLowerCase(cur)) {
          std::string* out = next_buffer();
          AppendLowerCase(cur, out);
          cur = *out;
        }
      } else {
        std::string* out = next_buffer();
        AppendFolded(cur, out);
        cur = *out;
        // Folding may undo the normal form (a folded letter before a mark
        // that composes with it).
        if (normalizer != nullptr && NeedsNormalizing(normalizer, *inert, cur)) {
          out = next_buffer();
          AppendNormalized(normalizer, cur, out);
          cur = *out;
        }
      }
      break;
  }
  return cur;
}

bool KeyRule::Make(std::string_view text, std::string* out, KeyScratch* scratch, size_t* offset,
                   size_t* length) const {
  if (identity_) {
    *offset = 0;
    *length = text.size();
    return false;
  }
  if (!options_.fields.empty()) return MakeFromFields(text, out, scratch, offset, length);
  if (!options_.trim && options_.normalize == Normalization::kNone &&
      options_.case_folding == CaseFolding::kSimple) {
    // --ignore-case alone: lower-cased straight into the keys.
    if (!NeedsLowerCase(text)) {
      *offset = 0;
      *length = text.size();
      return false;
    }
    *offset = out->size();
    AppendLowerCase(text, out);
    *length = out->size() - *offset;
    return true;
  }
  if (ascii_is_key_ && IsAscii(text)) {
    // Normalization leaves ASCII as it is.
    *offset = 0;
    *length = text.size();
    return false;
  }
  const std::string_view key = Transform(text, scratch);
  if (key.empty() || Within(key, text)) {
    *offset = key.empty() ? 0 : static_cast<size_t>(key.data() - text.data());
    *length = key.size();
    return false;
  }
  *offset = out->size();
  out->append(key);
  *length = key.size();
  return true;
}

bool KeyRule::MakeFromFields(std::string_view text, std::string* out, KeyScratch* scratch,
                             size_t* offset, size_t* length) const {
  const std::vector<FieldRange>& ranges = options_.fields;
  const bool single = ranges.size() == 1 && ranges[0].first == ranges[0].last;
  // A field's value, unquoted and transformed.
  auto value_of = [&](std::string_view raw, bool has_quotes) {
    std::string_view v = raw;
    if (has_quotes) {
      scratch->field.clear();
      AppendUnquoted(raw, &scratch->field);
      v = scratch->field;
    }
    return transforms_ ? Transform(v, scratch) : v;
  };
  if (single) {
    // One field: its value is the key, a part of the text when nothing
    // changed it.
    std::string_view key;
    uint32_t number = 0;
    if (options_.csv) {
      CsvFields fields(text, separator_);
      std::string_view raw;
      bool has_quotes = false;
      while (fields.Next(&raw, &has_quotes)) {
        if (++number == last_field_) {
          key = value_of(raw, has_quotes);
          break;
        }
      }
    } else {
      size_t at = 0;
      for (;;) {
        const size_t hit = text.find(separator_, at);
        if (++number == last_field_) {
          key = value_of(text.substr(at, hit == std::string_view::npos ? hit : hit - at), false);
          break;
        }
        if (hit == std::string_view::npos) break;
        at = hit + separator_.size();
      }
    }
    if (key.empty() || Within(key, text)) {
      *offset = key.empty() ? 0 : static_cast<size_t>(key.data() - text.data());
      *length = key.size();
      return false;
    }
    *offset = out->size();
    out->append(key);
    *length = key.size();
    return true;
  }
  // Several fields: joined by 0x00 0x00, up to the last that is not empty,
  // so that a field the record lacks and an empty one are the same.
  *offset = out->size();
  size_t written = 0, empties = 0;
  auto take = [&](std::string_view v) {
    if (v.empty()) {
      ++empties;
      return;
    }
    for (; empties > 0; --empties) {
      if (written++ > 0) out->append(2, '\0');
    }
    if (written++ > 0) out->append(2, '\0');
    AppendEscaped(v, out);
  };
  uint32_t number = 0;
  if (options_.csv) {
    CsvFields fields(text, separator_);
    std::string_view raw;
    bool has_quotes = false;
    while (number < last_field_ && fields.Next(&raw, &has_quotes)) {
      if (InRanges(ranges, ++number)) take(value_of(raw, has_quotes));
    }
  } else {
    size_t at = 0;
    while (number < last_field_) {
      const size_t hit = text.find(separator_, at);
      if (InRanges(ranges, ++number)) {
        take(value_of(text.substr(at, hit == std::string_view::npos ? hit : hit - at), false));
      }
      if (hit == std::string_view::npos) break;
      at = hit + separator_.size();
    }
  }
  *length = out->size() - *offset;
  return true;
}

std::string_view KeyRule::KeyOf(std::string_view text, std::string* out,
                                KeyScratch* scratch) const {
  out->clear();
  size_t offset = 0, length = 0;
  if (Make(text, out, scratch, &offset, &length))
    return std::string_view(*out).substr(offset, length);
  return text.substr(offset, length);
}

}  // namespace quillmere
