// SPDX-License-Identifier: GPL-3.0-or-later
// The key rule: field lists, fields and their joining, CSV records and
// fields (RFC 4180's examples), Unicode normal forms in four scripts, full
// case folding, white space; the records of the block reader at every
// block size, and the header.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "engine/text/block_source.h"
#include "engine/text/csv_scan.h"
#include "engine/text/key_rule.h"
#include "tests/support/plain_model.h"

namespace quillmere {
namespace {

// The key is turned into a std::string while out and scratch still exist, because the returned key
// may refer to them or to text.
std::string KeyOf(const KeyRule& rule, const std::string& text) {
  std::string out;
  KeyScratch scratch;
  return std::string(rule.KeyOf(text, &out, &scratch));
}

// Builds key options from a field list written as cut writes it. A list that fails to parse fails
// the calling test through the EXPECT, with the parser's error.
KeyOptions Fields(const std::string& list, const std::string& separator = "", bool csv = false) {
  KeyOptions k;
  std::string error;
  EXPECT_TRUE(ParseFieldList(list, &k.fields, &error)) << list << ": " << error;
  k.field_separator = separator;
  k.csv = csv;
  return k;
}

// Fields are numbered from 1. "-3" runs from 1 to 3, and an open end is UINT32_MAX. Ranges are
// sorted and merged when they overlap or touch: in "4,1-2,3", the ranges 1-2, 3 and 4 join into
// 1-4, and 7 falls inside "2-". Refused lists are the empty list, 0, reversed ranges, non-digits,
// empty items, a lone dash, decimals, and numbers past 32 bits. Each refusal must also give an
// error text.
TEST(KeyRule, FieldListsAsCutWritesThem) {
  struct Case {
    const char* text;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // empty: refused
  } cases[] = {
      {"3", {{3, 3}}},
      {"1,4", {{1, 1}, {4, 4}}},
      {"2-3", {{2, 3}}},
      {"-3", {{1, 3}}},
      {"5-", {{5, UINT32_MAX}}},
      {"4,1-2,3", {{1, 4}}},  // sorted and merged, as cut takes them
      {"2-,7", {{2, UINT32_MAX}}},
      {"", {}},
      {"0", {}},
      {"3-2", {}},
      {"a", {}},
      {"1,,2", {}},
      {"-", {}},
      {"1.5", {}},
      {"99999999999", {}},
  };
  for (const Case& c : cases) {
    std::vector<FieldRange> fields;
    std::string error;
    const bool ok = ParseFieldList(c.text, &fields, &error);
    EXPECT_EQ(ok, !c.ranges.empty()) << c.text;
    if (!ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const FieldRange& r : fields) got.emplace_back(r.first, r.last);
    EXPECT_EQ(got, c.ranges) << c.text;
  }
}

// Two texts whose keys are equal or not under a rule.
struct KeyCase {
  const char* name;
  KeyOptions options;
  std::string a, b;
  bool equal;
};

// For each case, the keys of a and b must be equal exactly as the case says.
void CheckKeyCases(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    const KeyRule rule(c.options);
    EXPECT_EQ(KeyOf(rule, c.a) == KeyOf(rule, c.b), c.equal) << c.name;
    // The key of a key's text is the same key under a rule of white space,
    // form and case alone (the rules settle).
    if (c.options.fields.empty()) {
      EXPECT_EQ(KeyOf(rule, KeyOf(rule, c.a)), KeyOf(rule, c.a)) << c.name;
    }
  }
}

KeyOptions Normal(Normalization n, CaseFolding f = CaseFolding::kNone) {
  KeyOptions k;
  k.normalize = n;
  k.case_folding = f;
  return k;
}

TEST(KeyRule, FieldsAreJoinedWithoutCollisions) {
  KeyOptions space;
  space.trim = true;
  KeyOptions key_1_2_trim = Fields("1,2", ",");
  key_1_2_trim.trim = true;
  // Fields are joined with an escape, so NUL bytes inside a field can never imitate the join of
  // two fields. Fields missing from a short record count as empty. Under an open range, trailing
  // empty fields make no difference.
  CheckKeyCases({
      {"the chosen field alone counts", Fields("2", ","), "a,x,b", "c,x,d", true},
      {"another field differs", Fields("2", ","), "a,x,b", "a,y,b", false},
      {"a comma inside a field is no separator of another rule", Fields("1,2", "\t"), "a,b\tc",
       "a\tb,c", false},
      {"NUL bytes cannot fake a join", Fields("1,2", "\t"), std::string("a\0\0b\t", 5),
       std::string("a\tb", 3), false},
      {"NUL bytes escaped", Fields("1,2", "\t"), std::string("a\0\tb", 4), std::string("a\t\0b", 4),
       false},
      {"a missing field is empty", Fields("3", ","), "a,b", "x,y,", true},
      {"missing fields of a range are empty", Fields("2-4", ","), "a,b", "x,b,,", true},
      {"an open range: trailing empty fields say nothing", Fields("2-", ","), "a,b", "x,b,,,",
       true},
      {"an open range: a later field counts", Fields("2-", ","), "a,b", "x,b,,c", false},
      {"an empty field between differs from none", Fields("1-3", ","), "a,,b", "a,b", false},
      {"a separator of several bytes", Fields("2", "::"), "a::b::c", "x::b", true},
      {"a separator of several bytes, not a single byte", Fields("2", "::"), "a:b::c", "a::b:c",
       false},
      {"each field trimmed", key_1_2_trim, " a , b", "a,b ", true},
      {"fields compared after the key", Fields("1", ","), "a,b", "a", true},
  });
}

TEST(KeyRule, CsvFieldsByTheRfc) {
  CheckKeyCases({
      {"quotes are taken out", Fields("2", "", true), "1,\"b\",3", "1,b,3", true},
      {"a quoted separator", Fields("2", "", true), "1,\"x,y\",3", "1,x,3", false},
      {"a quoted separator is part of the field", Fields("3", "", true), "1,\"x,y\",3", "1,z,3",
       true},
      {"doubled quotes are one", Fields("1", "", true), "\"a\"\"b\"", "a\"b", false},
      {"doubled quotes are one quote", Fields("1", "", true), "\"a\"\"b\"", "\"a\"\"\"\"b\"",
       false},
      {"doubled quotes: the same value", Fields("1", "", true), "\"a\"\"b\"", "a\"\"\"b\"", true},
      {"a quoted line break", Fields("2", "", true), "1,\"x\ny\"", "2,\"x\ny\"", true},
      {"a quoted line break is text", Fields("2", "", true), "1,\"x\ny\"", "1,xy", false},
      {"a short record", Fields("4", "", true), "a,\"b,c\"", "x,y,z", true},
      {"a semicolon separator", Fields("2", ";", true), "a;\"b;c\"", "x;b;c", false},
      {"a semicolon separator, quoted", Fields("2", ";", true), "a;\"b;c\"", "x;\"b;c\"", true},
  });
  // RFC 4180's own examples, record by record.
  struct Record {
    std::string text;
    // Records from RFC 4180, plus edge cases. An empty record has one empty field. A quote
    // anywhere toggles quoting and is removed, so in "a\"b,c\"d" the comma is quoted and the whole
    // record is one field, "ab,cd".
    std::vector<std::string> values;
  } records[] = {
      {"aaa,bbb,ccc", {"aaa", "bbb", "ccc"}},
      {"zzz,yyy,xxx", {"zzz", "yyy", "xxx"}},
      {"\"aaa\",\"bbb\",\"ccc\"", {"aaa", "bbb", "ccc"}},
      {"\"aaa\",\"b\r\nbb\",\"ccc\"", {"aaa", "b\r\nbb", "ccc"}},
      {"\"aaa\",\"b\"\"bb\",\"ccc\"", {"aaa", "b\"bb", "ccc"}},
      {"field_name,field_name,field_name", {"field_name", "field_name", "field_name"}},
      {"", {""}},
      {",", {"", ""}},
      {"a,", {"a", ""}},
      {"\"\"", {""}},
      {"\"\"\"\"", {"\""}},
      {"a\"b,c\"d", {"ab,cd"}},  // a stray quote turns as any other
  };
  for (const Record& r : records) {
    CsvFields fields(r.text, ",");
    std::vector<std::string> got;
    std::string_view raw;
    bool has_quotes = false;
    std::string joined;
    // Next yields each field's raw bytes and whether it holds a quote. AppendUnquoted removes the
    // quotes and turns a doubled quote into one.
    while (fields.Next(&raw, &has_quotes)) {
      std::string value;
      AppendUnquoted(raw, &value);
      got.push_back(value);
      EXPECT_EQ(has_quotes, raw.find('"') != std::string_view::npos) << r.text;
      if (got.size() > 1) joined += ',';
      joined += raw;
    }
    EXPECT_EQ(got, r.values) << r.text;
    // Joining the raw fields back with commas must rebuild the record byte for byte, so Next drops
    // no byte.
    EXPECT_EQ(joined, r.text) << "the raw fields and separators are the record";
  }
}

// A record ends only at a line end outside quotes, with LF or CR LF both taken as line ends.
// Doubled quotes do not change the quoting state, and an unterminated quote takes the rest of the
// text, its final line feed included.
TEST(KeyRule, CsvRecordsEndOutsideQuotes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> records;  // as the block reader cuts them
  } cases[] = {
      {"plain lines", "a\nb\r\nc", {"a", "b", "c"}},
      {"a quoted line feed", "\"a\nb\"\nc\n", {"\"a\nb\"", "c"}},
      {"a quoted CR LF", "x,\"a\r\nb\"\r\nc\r\n", {"x,\"a\r\nb\"", "c"}},
      {"doubled quotes keep the state", "\"a\"\"\nb\"\nc", {"\"a\"\"\nb\"", "c"}},
      {"an unterminated quote takes the rest", "a\n\"b\nc\nd\n", {"a", "\"b\nc\nd\n"}},
      {"a stray quote inside a field", "a\"b\nc\"d\ne", {"a\"b\nc\"d", "e"}},
      {"empty records", "\n\n\"\"\n", {"", "", "\"\""}},
  };
  for (const Case& c : cases) {
    PlainOptions o;
    o.keys.csv = true;
    EXPECT_EQ(PlainEntities(c.text, o), c.records) << c.name;
    // The block reader at every block size, reading seven bytes at a time.
    for (size_t block = 64; block <= 70; ++block) {
      CutOptions cut;
      KeyOptions k;
      k.csv = true;
      cut.key = KeyRule(k);
      // The padding record plus its line feed is block - 2 bytes long, so each case's text begins
      // two bytes before the first block ends. Across block sizes 64 to 70, record ends fall on
      // every position near the block boundary.
      std::string padded = std::string(block - 3, 'p') + "\n" + c.text;
      std::vector<std::string> want = {std::string(block - 3, 'p')};
      want.insert(want.end(), c.records.begin(), c.records.end());
      struct SevenFile final : SequentialFile {
        std::string data;
        size_t pos = 0;
        Status Read(size_t n, char* scratch, size_t* read) override {
          // At most seven bytes come back per Read, so the block reader must fill each block over
          // several reads.
          const size_t take = std::min({n, data.size() - pos, size_t{7}});
          std::memcpy(scratch, data.data() + pos, take);
          pos += take;
          *read = take;
          return Status::Ok();
        }
      } file;
      file.data = padded;
      BlockSource source(&file, cut, block);
      std::vector<std::string> got;
      UnitBatch batch;
      while (source.Next(&batch)) {
        batch.Cut(cut, batch.last);
        for (size_t i = 0; i < batch.units.size(); ++i) got.emplace_back(batch.Text(i));
      }
      EXPECT_TRUE(source.status().ok());
      EXPECT_EQ(got, want) << c.name << ", block " << block;
    }
  }
}

// With header set, the first record is taken off before the entities, together with its own line
// end. In CSV mode that first record may span lines. A header longer than the 64-byte block is
// still taken whole, and bytes_read counts the header's bytes too. A header with no line end gives
// an empty line end.
TEST(KeyRule, HeaderIsTakenOffFirst) {
  struct Case {
    const char* name;
    bool csv;
    std::string text;
    bool has_header;
    std::string header;
    std::string line_end;  // the header's, which the file's results take
    std::vector<std::string> entities;
  } cases[] = {
      {"a line", false, "h\r\na\nb", true, "h", "\r\n", {"a", "b"}},
      {"a record over two lines", true, "\"h\n1\",h2\na\n", true, "\"h\n1\",h2", "\n", {"a"}},
      {"only a header", false, "h", true, "h", "", {}},
      {"only a header and its line end", false, "h\n", true, "h", "\n", {}},
      {"an empty file", false, "", false, "", "", {}},
      {"an empty header", false, "\na\n", true, "", "\n", {"a"}},
      {"a header longer than a block",
       false,
       std::string(300, 'h') + "\r\na\nb\n",
       true,
       std::string(300, 'h'),
       "\r\n",
       {"a", "b"}},
  };
  for (const Case& c : cases) {
    CutOptions cut;
    KeyOptions k;
    k.csv = c.csv;
    k.header = true;
    cut.key = KeyRule(k);
    struct WholeFile final : SequentialFile {
      std::string data;
      size_t pos = 0;
      Status Read(size_t n, char* scratch, size_t* read) override {
        const size_t take = std::min(n, data.size() - pos);
        std::memcpy(scratch, data.data() + pos, take);
        pos += take;
        *read = take;
        return Status::Ok();
      }
    } file;
    file.data = c.text;
    BlockSource source(&file, cut, 64);
    std::vector<std::string> got;
    UnitBatch batch;
    while (source.Next(&batch)) {
      batch.Cut(cut, batch.last);
      for (size_t i = 0; i < batch.units.size(); ++i) got.emplace_back(batch.Text(i));
    }
    EXPECT_TRUE(source.status().ok()) << c.name;
    EXPECT_EQ(source.bytes_read(), c.text.size()) << c.name;
    EXPECT_EQ(source.has_header(), c.has_header) << c.name;
    EXPECT_EQ(source.header(), c.header) << c.name;
    EXPECT_EQ(source.header_line_end(), c.line_end) << c.name;
    EXPECT_EQ(got, c.entities) << c.name;
  }
}

// The same word written in each normal form: NFC, NFD, and, where they
// differ, NFKC and NFKD.
TEST(KeyRule, EveryNormalFormOfAWordInFourScripts) {
  struct Word {
    const char* name;
    std::vector<std::string> canonical;   // equal under NFC (and NFKC)
    // Forms in canonical must give one key under NFC and NFKC. Forms in compatible must match them
    // under NFKC only.
    std::vector<std::string> compatible;  // equal to them under NFKC only
  } words[] = {
      {"Latin cafe", {"caf\xC3\xA9", "cafe\xCC\x81"}, {}},
      {"Latin with a ligature", {"\xEF\xAC\x81le"}, {"file"}},
      {"Greek with tonos",
       {"\xCE\xAC\xCE\xBB\xCF\x86\xCE\xB1", "\xCE\xB1\xCC\x81\xCE\xBB\xCF\x86\xCE\xB1",
        // U+1F71, the oxia, is canonically the tonos.
        "\xE1\xBD\xB1\xCE\xBB\xCF\x86\xCE\xB1"},
       {}},
      {"Hangul syllable and jamo",
       {"\xED\x95\x9C\xEA\xB8\x80",
        "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xB3"
        "\xE1\x86\xAF"},
       // Halfwidth and compatibility jamo are NFKC's alone.
       {}},
      {"Devanagari with nukta",
       {"\xE0\xA4\x95\xE0\xA4\xBC\xE0\xA4\xB2", "\xE0\xA5\x98\xE0\xA4\xB2"},
       {}},
      {"full-width Latin", {"\xEF\xBC\xA1\xEF\xBC\xA2"}, {"AB"}},
  };
  for (const Word& w : words) {
    for (Normalization n : {Normalization::kNfc, Normalization::kNfkc}) {
      const KeyRule rule(Normal(n));
      const std::string first = KeyOf(rule, w.canonical.front());
      for (const std::string& form : w.canonical) {
        EXPECT_EQ(KeyOf(rule, form), first) << w.name;
        // The key of a key is the same key.
        EXPECT_EQ(KeyOf(rule, KeyOf(rule, form)), first) << w.name << ": a key settles";
      }
      for (const std::string& form : w.compatible) {
        EXPECT_EQ(KeyOf(rule, form) == first, n == Normalization::kNfkc) << w.name;
      }
    }
    // Without normalization, every spelling is its own.
    const KeyRule none{KeyOptions()};
    for (size_t i = 1; i < w.canonical.size(); ++i) {
      EXPECT_NE(KeyOf(none, w.canonical[i]), KeyOf(none, w.canonical[0])) << w.name;
    }
  }
}

TEST(KeyRule, CaseFolding) {
  CheckKeyCases({
      {"simple: ASCII", Normal(Normalization::kNone, CaseFolding::kSimple), "ABC", "abc", true},
      {"simple: sharp s stays apart", Normal(Normalization::kNone, CaseFolding::kSimple),
       "Stra\xC3\x9F"
       "e",
       "STRASSE", false},
      {"full: sharp s is ss", Normal(Normalization::kNone, CaseFolding::kFull),
       "Stra\xC3\x9F"
       "e",
       "STRASSE", true},
      {"full: capital sharp s", Normal(Normalization::kNone, CaseFolding::kFull), "\xE1\xBA\x9E",
       "ss", true},
      {"full: final sigma", Normal(Normalization::kNone, CaseFolding::kFull),
       "\xCE\xA3\xCE\x99\xCE\xA3", "\xCF\x83\xCE\xB9\xCF\x82", true},
      {"full: Kelvin sign", Normal(Normalization::kNone, CaseFolding::kFull), "\xE2\x84\xAA", "k",
       true},
      {"full with NFC: the folded key is normal again",
       Normal(Normalization::kNfc, CaseFolding::kFull), "CAFE\xCC\x81", "caf\xC3\xA9", true},
      {"full with NFKC", Normal(Normalization::kNfkc, CaseFolding::kFull), "\xEF\xAC\x81LE", "FILE",
       true},
      {"full: letters still differ", Normal(Normalization::kNone, CaseFolding::kFull), "ss", "s",
       false},
  });
  // --ignore-case alone keeps its simple rule, byte for byte.
  const KeyRule simple(Normal(Normalization::kNone, CaseFolding::kSimple));
  // Simple folding passes the invalid trailing byte through unchanged.
  EXPECT_EQ(KeyOf(simple, "AbC\xC3\x89\xE2\x84\xAA\xFF"), "abc\xC3\xA9k\xFF");
}

TEST(KeyRule, WhiteSpace) {
  KeyOptions trim;
  trim.trim = true;
  KeyOptions inner;
  inner.ignore_space = true;
  // Trimming removes white space, non-ASCII white space included, from both ends only.
  // ignore_space turns each inner run into a single space and also drops the runs at the ends. A
  // lone lead byte does not count as white space.
  CheckKeyCases({
      {"trim: both ends", trim, " \ta b\r ", "a b", true},
      {"trim: inside stays", trim, "a  b", "a b", false},
      {"trim: no-break space", trim,
       "\xC2\xA0"
       "a\xE3\x80\x80",
       "a", true},
      {"trim: all white space is empty", trim, " \t ", "", true},
      {"ignore space: runs inside are one space", inner, " a \t\xC2\xA0 b ", "a b", true},
      {"ignore space: a space still counts", inner, "a b", "ab", false},
      {"trim: other bytes are no space", trim, "a\xC2", "a", false},
  });
}

TEST(KeyRule, InvalidUtf8StaysAsItIs) {
  for (KeyOptions k : {Normal(Normalization::kNfc), Normal(Normalization::kNfkc),
                       Normal(Normalization::kNone, CaseFolding::kFull)}) {
    const KeyRule rule(k);
    // Bytes that are not valid UTF-8 stay as they are. The valid runs around them are still
    // normalized, while folding alone leaves this text unchanged.
    EXPECT_EQ(KeyOf(rule, "\xFF\xFE"), "\xFF\xFE");
    // The valid runs around a bad byte are still made normal.
    EXPECT_EQ(KeyOf(rule,
                    "e\xCC\x81\xFF"
                    "e\xCC\x81"),
              k.normalize != Normalization::kNone ? "\xC3\xA9\xFF\xC3\xA9"
                                                  : "e\xCC\x81\xFF"
                                                    "e\xCC\x81");
  }
}

// Make returns false when the key is just a slice of the text. In that case out stays empty, and
// offset and length name the slice. Example: in "ab,\"c,d\",ef", field 3 starts at byte 9, length
// 2. A missing field gives offset 0 and length 0.
TEST(KeyRule, CommonKeysAreNoCopies) {
  struct Case {
    const char* name;
    KeyOptions options;
    std::string text;
    size_t offset, length;  // of the key in the text
  } cases[] = {
      {"no option", KeyOptions(), "abc", 0, 3},
      {"a field", Fields("2", ","), "ab,cd,ef", 3, 2},
      {"a CSV field without quotes", Fields("3", "", true), "ab,\"c,d\",ef", 9, 2},
      {"a missing field", Fields("4", ","), "a,b", 0, 0},
      {"NFC of ASCII", Normal(Normalization::kNfc), "abc", 0, 3},
      {"NFC of normal text", Normal(Normalization::kNfc), "caf\xC3\xA9", 0, 5},
      {"NFKC of ASCII", Normal(Normalization::kNfkc), "abc", 0, 3},
      {"full folding of lower case", Normal(Normalization::kNone, CaseFolding::kFull), "abc", 0, 3},
      {"simple lower case of lower case", Normal(Normalization::kNone, CaseFolding::kSimple), "abc",
       0, 3},
  };
  for (const Case& c : cases) {
    const KeyRule rule(c.options);
    std::string out;
    KeyScratch scratch;
    // The starting value 99 shows that Make writes offset and length even when it returns false.
    size_t offset = 99, length = 99;
    EXPECT_FALSE(rule.Make(c.text, &out, &scratch, &offset, &length)) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
    EXPECT_EQ(offset, c.offset) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
  }
  KeyOptions trim;
  trim.trim = true;
  const KeyRule rule(trim);
  std::string out;
  KeyScratch scratch;
  size_t offset = 0, length = 0;
  EXPECT_FALSE(rule.Make("  ab ", &out, &scratch, &offset, &length)) << "a trimmed key";
  EXPECT_EQ(offset, 2u);
  EXPECT_EQ(length, 2u);
}

// Random keys against the plain model's: equal keys exactly when the
// model's are equal.
TEST(KeyRule, AgreesWithThePlainModel) {
  std::mt19937_64 rng(24);
  static const char* kPieces[] = {"a",        "A",
                                  ",",        "\t",
                                  "\"",       " ",
                                  "\xC2\xA0", "e\xCC\x81",
                                  "\xC3\xA9", "\xC3\x89",
                                  "ss",       "SS",
                                  "\xC3\x9F", "\xEF\xAC\x81",
                                  "fi",       "\xE2\x84\xAA",
                                  "k",        "\xCE\xA3",
                                  "\xCF\x82", "\xCF\x83",
                                  ";;",       "\n",
                                  "\0",       "b"};
  for (int round = 0; round < 400; ++round) {
    PlainOptions o;
    KeyOptions k;
    // In about half the rounds, the key is built from fields, with a random list, CSV flag and
    // separator.
    if (rng() % 2 == 0) {
      const char* lists[] = {"1", "2", "1,3", "2-", "-2", "2-3"};
      const char* list = lists[rng() % std::size(lists)];
      std::string error;
      ASSERT_TRUE(ParseFieldList(list, &k.fields, &error));
      for (const FieldRange& r : k.fields) o.keys.fields.emplace_back(r.first, r.last);
      k.csv = o.keys.csv = rng() % 2 == 0;
      const char* seps[] = {"", ",", ";;"};
      k.field_separator = o.keys.field_separator = seps[rng() % 3];
    }
    // Each enum is drawn from the values 0 to 2, and the same choice is given to the plain model
    // in its own form.
    k.normalize = static_cast<Normalization>(rng() % 3);
    o.keys.normalize = static_cast<int>(k.normalize);
    k.case_folding = static_cast<CaseFolding>(rng() % 3);
    o.ignore_case = k.case_folding == CaseFolding::kSimple;
    o.keys.full_case = k.case_folding == CaseFolding::kFull;
    k.trim = o.keys.trim = rng() % 2 == 0;
    k.ignore_space = o.keys.ignore_space = rng() % 3 == 0;
    // The plain model's simple case knows ASCII alone.
    const size_t pieces = o.ignore_case ? 8 : std::size(kPieces);
    const KeyRule rule(k);
    std::vector<std::string> texts;
    for (int t = 0; t < 12; ++t) {
      std::string text;
      const int n = static_cast<int>(rng() % 8);
      for (int i = 0; i < n; ++i) {
        const size_t p = rng() % pieces;
        // Piece 22 is a single NUL byte, which strlen would count as length 0, so its length is
        // given as 1.
        text.append(kPieces[p], p == 22 ? 1 : std::strlen(kPieces[p]));
      }
      texts.push_back(text);
    }
    // Every pair of the twelve texts is compared, each text with itself included.
    for (const std::string& a : texts) {
      for (const std::string& b : texts) {
        ASSERT_EQ(KeyOf(rule, a) == KeyOf(rule, b), PlainKey(a, o) == PlainKey(b, o))
            << "round " << round << ": [" << a << "] [" << b << "]";
      }
    }
  }
}

}  // namespace
}  // namespace quillmere
