// SPDX-License-Identifier: GPL-3.0-or-later
// Records and fields of comma-separated text (RFC 4180), read over the
// caller's own buffers without copying: where a record ends, and the spans
// of its fields.
//
// A double quote switches between outside and inside quotes, wherever it
// stands; inside quotes, the separator and line breaks are text, and a
// doubled quote is one quote (it switches twice, so the rule holds for
// it too). A record ends at a line feed outside quotes. So whether a byte
// is inside quotes depends only on the number of quotes before it in its
// record, and a reader that goes from front to back can carry that state
// from block to block. A quote that is never closed makes the rest of the
// input one record.
//
// A field's value is its text with the quotes taken out and each doubled
// quote inside quotes made one: `"a"` and `a` are the same value, `"a""b"`
// is `a"b`, and `a"b,c"d` (a stray quote) is `ab,cd`.
//
// Pure functions and small value types, usable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere {

// The position of the line feed that ends the record in text[from, end),
// or `end` when there is none there. *quoted: the state at `from` on the
// way in (false at a record's start), and at the returned position (or at
// `end`) on the way out.
size_t CsvRecordEnd(const char* text, size_t from, size_t end, bool* quoted);

// The fields of one record (its text without the line end), in order.
class CsvFields {
 public:
  // `separator` is not empty; both views must outlive the reader.
  CsvFields(std::string_view record, std::string_view separator)
      : record_(record), separator_(separator) {}

  // The next field's text as written (quotes included) in *raw, and
  // whether it holds a quote (its value then differs from it: Unquote).
  // False after the last field. A record always has one field at least.
  bool Next(std::string_view* raw, bool* has_quotes);

 private:
  std::string_view record_;
  std::string_view separator_;
  size_t at_ = 0;
  bool done_ = false;
};

// Appends the value of a field written as `raw` (see above).
void AppendUnquoted(std::string_view raw, std::string* out);

}  // namespace quillmere
