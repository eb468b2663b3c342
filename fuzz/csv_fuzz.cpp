// SPDX-License-Identifier: GPL-3.0-or-later
// CSV records and fields (engine/text/csv_scan.h) and the block reader's
// records: never a read outside the input; the records the block reader
// cuts, at any block size and with reads of any length, are those of one
// parse of the whole input; every record's raw fields and separators give
// the record back; and a record's key under a field rule never fails.
//
// The first byte chooses the field separator and the header, the second the
// block size and the read lengths; the rest is the input.
#include <memory>

#include "engine/text/block_source.h"
#include "engine/text/csv_scan.h"
#include "engine/text/key_rule.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/plain_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillmere;
  if (size < 2) return 0;
  static const char* kSeparators[] = {",", ";", "\t", "::"};
  const std::string separator = kSeparators[data[0] % 4];
  const bool header = (data[0] & 4) != 0;
  const size_t block = 64 + data[1] % 64;
  const std::vector<size_t> lengths = {1u + data[1] % 7, 3, 1u + data[1] / 16};
  // A copy of its own, so that a read past the end is a finding.
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

  std::vector<std::string> want = PlainCsvRecords(text);
  // The scan from the start agrees with the parse, record by record.
  {
    size_t start = 0;
    size_t k = 0;
    while (start < text.size()) {
      bool quoted = false;
      const size_t end = CsvRecordEnd(text.data(), start, text.size(), &quoted);
      FUZZ_CHECK(end <= text.size());
      std::string record = text.substr(start, end - start);
      if (end < text.size() && !record.empty() && record.back() == '\r') record.pop_back();
      FUZZ_CHECK(k < want.size() && record == want[k]);
      ++k;
      if (end == text.size()) break;
      FUZZ_CHECK(text[end] == '\n' && !quoted);
      start = end + 1;
    }
    FUZZ_CHECK(k == want.size());
  }
  std::string want_header;
  const bool has_header = header && !text.empty();
  if (has_header) {
    want_header = want.empty() ? std::string() : want.front();
    if (!want.empty()) want.erase(want.begin());
  }

  KeyOptions k;
  k.csv = true;
  k.header = header;
  k.field_separator = separator;
  std::string error;
  (void)ParseFieldList("2,4-", &k.fields, &error);
  CutOptions cut;
  cut.key = KeyRule(k);
  fuzz::ChunkedFile file(text, lengths);
  BlockSource source(&file, cut, block);
  std::vector<std::string> got;
  UnitBatch batch;
  while (source.Next(&batch)) {
    batch.Cut(cut, batch.last);
    for (size_t i = 0; i < batch.units.size(); ++i) {
      const std::string_view record = batch.Text(i);
      got.emplace_back(record);
      const std::string_view key = batch.Key(i);
      (void)key;
      // The raw fields and separators are the record.
      CsvFields fields(record, separator);
      std::string_view raw;
      bool has_quotes = false;
      std::string joined;
      size_t n = 0;
      while (fields.Next(&raw, &has_quotes)) {
        if (n++ > 0) joined += separator;
        joined.append(raw);
        FUZZ_CHECK(has_quotes == (raw.find('"') != std::string_view::npos));
      }
      FUZZ_CHECK(joined == record);
    }
  }
  FUZZ_CHECK(source.status().ok());
  FUZZ_CHECK(source.bytes_read() == text.size());
  FUZZ_CHECK(source.has_header() == has_header);
  if (has_header) FUZZ_CHECK(source.header() == want_header);
  FUZZ_CHECK(got == want);
  return 0;
}
