// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting text into entities, cutting entities at line breaks, the lower-case
// key and UTF-16 input.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "engine/text/block_source.h"
#include "engine/text/cutting_rules.h"
#include "engine/text/text_codec.h"

namespace quillmere {
namespace {

// Serves a fixed string through SequentialFile, reading it from the front; pos_ never passes
// data_.size() because each read is capped by what remains.
class StringFile final : public SequentialFile {
 public:
  explicit StringFile(std::string data) : data_(std::move(data)) {}
  // Returns min(n, bytes left, 7) bytes with an Ok status, and 0 bytes once the string is used up,
  // which is how the end shows. For example, 20 bytes read with n = 16 come back as 7, 7, 6, then
  // 0.
  Status Read(size_t n, char* scratch, size_t* read) override {
    // Short reads on purpose: callers must not take them for the end.
    size_t take = std::min({n, data_.size() - pos_, size_t{7}});
    std::memcpy(scratch, data_.data() + pos_, take);
    pos_ += take;
    *read = take;
    return Status::Ok();
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

// Reads the text as blocks and cuts each block on its own, last block
// first: the entities of all blocks, in order. Reads come in pieces of 7
// bytes at most.
std::vector<std::string> Split(const std::string& text, SeparatorMode mode,
                               const std::string& custom, size_t block) {
  // The file must stay alive as long as the source, which is given a pointer to it.
  StringFile file(text);
  BlockSource source(&file, mode, SeparatorFor(mode, custom), block);
  CutOptions cut;
  cut.mode = mode;
  cut.separator = SeparatorFor(mode, custom);
  // A fresh batch is appended before each Next. The one Next fails to fill is popped, so batches
  // holds only filled blocks.
  std::vector<std::unique_ptr<UnitBatch>> batches;
  for (;;) {
    batches.push_back(std::make_unique<UnitBatch>());
    if (!source.Next(batches.back().get())) {
      batches.pop_back();
      break;
    }
  }
  // Equal byte counts show that the 7-byte short reads were not taken for the end of the text.
  EXPECT_TRUE(source.status().ok());
  EXPECT_EQ(source.bytes_read(), text.size());
  // Each batch is cut with the last flag Next set on it, so only the batch Next marked last is cut
  // as the final block.
  for (auto it = batches.rbegin(); it != batches.rend(); ++it) (*it)->Cut(cut, (*it)->last);
  std::vector<std::string> out;
  for (const auto& batch : batches) {
    for (size_t i = 0; i < batch->units.size(); ++i) out.emplace_back(batch->Text(i));
  }
  return out;
}

using V = std::vector<std::string>;

// One table row: a name for failure messages, the mode with its custom separator text, and the
// entities expected.
struct SplitCase {
  const char* name;
  SeparatorMode mode;
  std::string custom;
  std::string text;
  V expected;
};

TEST(BlockSource, CutsEveryModeAtEveryBlockSize) {
  // Custom separators are matched without overlap ("aa" in "aaa" gives "", "a"). Surrounding
  // spaces are trimmed from the separator but not from the text ("b " stays). A separator of only
  // spaces trims to nothing and leaves the whole text as one entity.
  const SplitCase cases[] = {
      {"lines crlf", SeparatorMode::kLines, "", "x\r\ny\r\nx\r\n", {"x", "y", "x"}},
      {"lines lf empty middle", SeparatorMode::kLines, "", "a\n\nb", {"a", "", "b"}},
      {"lines no final end", SeparatorMode::kLines, "", "a", {"a"}},
      {"lines empty file", SeparatorMode::kLines, "", "", {}},
      {"lines lone cr stays", SeparatorMode::kLines, "", "a\rb\na\r", {"a\rb", "a\r"}},
      {"lines only an end", SeparatorMode::kLines, "", "\r\n", {""}},
      {"lines empty last line", SeparatorMode::kLines, "", "a\n\n", {"a", ""}},
      {"tabs keep line ends",
       SeparatorMode::kTabs,
       "",
       "a\tb\r\nc\td\r\n",
       {"a", "b\r\nc", "d\r\n"}},
      {"tabs only a tab", SeparatorMode::kTabs, "", "\t", {"", ""}},
      {"tabs none", SeparatorMode::kTabs, "", "abc\n", {"abc\n"}},
      {"tabs empty file", SeparatorMode::kTabs, "", "", {}},
      {"spaces double", SeparatorMode::kSpaces, "", "a  b", {"a", "", "b"}},
      {"spaces leading and trailing", SeparatorMode::kSpaces, "", " a ", {"", "a", ""}},
      {"custom whole string", SeparatorMode::kCustom, "ab", "xabyaabz", {"x", "ya", "z"}},
      {"custom no overlap", SeparatorMode::kCustom, "aa", "aaa", {"", "a"}},
      {"custom trimmed", SeparatorMode::kCustom, " ; ", "a;b ;c", {"a", "b ", "c"}},
      {"custom tab not trimmed", SeparatorMode::kCustom, "\t", "a\tb", {"a", "b"}},
      {"custom empty is whole text", SeparatorMode::kCustom, "   ", "a b\nc", {"a b\nc"}},
  };
  for (const SplitCase& c : cases) {
    // Block sizes of 16 and 17 spread short texts over several blocks at different edges, while 1
    // MiB holds every text in one block.
    for (size_t block : {size_t{16}, size_t{17}, size_t{1} << 20}) {
      EXPECT_EQ(Split(c.text, c.mode, c.custom, block), c.expected)
          << c.name << ", block " << block;
    }
  }
}

// A plain reference: cut at every separator occurrence, no streaming.
V ReferenceSplit(const std::string& text, SeparatorMode mode, const std::string& sep) {
  // Empty text gives no entities in any mode.
  V out;
  if (text.empty()) return out;
  // Lines mode cuts at each LF and drops one CR just before it. A final LF adds no empty entity,
  // because the loop stops once start reaches the end. For example, "a\n\n" gives "a" at lf 1,
  // then "" at lf 2, and start 3 ends it.
  if (mode == SeparatorMode::kLines) {
    size_t start = 0;
    while (start < text.size()) {
      size_t lf = text.find('\n', start);
      if (lf == std::string::npos) {
        out.push_back(text.substr(start));
        break;
      }
      // The lf > start check keeps a CR from before this line's start from being taken as part of
      // its line end.
      size_t stop = lf > start && text[lf - 1] == '\r' ? lf - 1 : lf;
      out.push_back(text.substr(start, stop - start));
      start = lf + 1;
    }
    return out;
  }
  // Other modes cut at each non-overlapping occurrence, and the rest is always pushed, so a
  // trailing separator yields a trailing empty entity ("\t" gives "", "").
  size_t start = 0;
  for (size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + sep.size()) {
    out.push_back(text.substr(start, at - start));
  }
  out.push_back(text.substr(start));
  return out;
}

TEST(BlockSource, AgreesWithReferenceOnRandomText) {
  // A fixed seed makes each failing round repeat the same text.
  std::mt19937 rng(7);
  const char alphabet[] = {'a', 'b', '\t', '\r', '\n', ' '};
  for (int round = 0; round < 400; ++round) {
    // Lengths run from 0 to 199, so empty text is drawn too.
    std::string text(rng() % 200, ' ');
    for (char& ch : text) ch = alphabet[rng() % sizeof(alphabet)];
    for (auto [mode, sep] : {std::pair{SeparatorMode::kLines, std::string()},
                             std::pair{SeparatorMode::kTabs, std::string("\t")},
                             std::pair{SeparatorMode::kCustom, std::string("ab")},
                             std::pair{SeparatorMode::kCustom, std::string("\r\n\r")}}) {
      // With blocks of 16 bytes, multi-byte separators such as "\r\n\r" often straddle block
      // edges.
      EXPECT_EQ(Split(text, mode, sep, 16), ReferenceSplit(text, mode, sep))
          << "round " << round << " sep size " << sep.size();
    }
  }
}

// A result written a run of kept units at a time holds exactly what it
// holds written a unit at a time, whatever parts the units in the text.
TEST(UnitBatch, KeptRunsWriteWhatUnitsWrite) {
  std::mt19937 rng(11);
  const char alphabet[] = {'a', 'b', '\t', '\r', '\n'};
  for (int round = 0; round < 300; ++round) {
    std::string text(rng() % 120, ' ');
    for (char& ch : text) ch = alphabet[rng() % sizeof(alphabet)];
    for (SeparatorMode mode : {SeparatorMode::kLines, SeparatorMode::kTabs}) {
      UnitBatch batch;
      // Room for the text plus one byte is reserved before the bytes are copied in and the size is
      // set by hand.
      ASSERT_TRUE(batch.Reserve(text.size() + 1, 0));
      std::memcpy(batch.data(), text.data(), text.size());
      batch.set_size(text.size());
      CutOptions cut;
      cut.mode = mode;
      cut.separator = SeparatorFor(mode, "");
      // Cut as a lone last batch, so the tail without a separator becomes an entity too.
      batch.Cut(cut, true);
      batch.kept.resize(batch.units.size());
      // About one unit in three is marked removed.
      for (uint8_t& k : batch.kept) k = rng() % 3 == 0 ? UnitBatch::kRemoved : UnitBatch::kKept;
      // An empty eol checks that runs join units with nothing between them.
      for (std::string eol : {"\n", "\r\n", ""}) {
        std::string by_unit, by_run;
        for (size_t i = 0; i < batch.units.size(); ++i) {
          if (batch.kept[i] == UnitBatch::kKept) by_unit.append(batch.Text(i)).append(eol);
        }
        for (size_t i = 0; i < batch.units.size();) {
          if (batch.kept[i] != UnitBatch::kKept) {
            ++i;
            continue;
          }
          std::string_view run;
          // KeptRun returns the index just past the run it wrote into run.
          const size_t next = batch.KeptRun(i, eol, &run);
          // Without progress the loop would never end.
          ASSERT_GT(next, i);
          by_run.append(run).append(eol);
          i = next;
        }
        EXPECT_EQ(by_run, by_unit) << "round " << round << " eol size " << eol.size();
      }
    }
  }
}

TEST(BlockSource, EntityLongerThanManyBlocks) {
  // Each 100000-byte line spans thousands of 16-byte blocks.
  std::string big(100000, 'q');
  EXPECT_EQ(Split(big + "\n" + big, SeparatorMode::kLines, "", 16), (V{big, big}));
}

TEST(CutAtLineBreaks, FollowsTheReplacementOrder) {
  struct Case {
    const char* name;
    std::string entity;
    bool cut;
    V pieces;
  } cases[] = {
      {"crlf", "a\r\nb", true, {"a", "b"}},
      {"lone cr", "a\rb", true, {"a", "b"}},
      {"lone lf", "a\nb", true, {"a", "b"}},
      {"lf cr is two breaks", "a\n\rb", true, {"a", "", "b"}},
      {"cr lf lf is one break", "a\r\n\nb", true, {"a", "b"}},
      {"cr lf lf lf is two breaks", "a\r\n\n\nb", true, {"a", "", "b"}},
      {"trailing break", "a\r\n", true, {"a", ""}},
      {"no break", "ab", false, {}},
      {"empty", "", false, {}},
  };
  for (const Case& c : cases) {
    std::string scratch;
    std::vector<std::string_view> pieces;
    // False with no pieces when the entity holds no line break; a trailing break yields a final
    // empty piece.
    EXPECT_EQ(CutAtLineBreaks(c.entity, &scratch, &pieces), c.cut) << c.name;
    EXPECT_EQ(V(pieces.begin(), pieces.end()), c.pieces) << c.name;
  }
}

TEST(LowerCase, SimpleUnicodeMappingAndBytesKept) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ABC xyz 09", "abc xyz 09"},
      {"\xC3\x84pfel", "\xC3\xA4pfel"},          // Äpfel
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // ΣΑ
      {"\xFF"
       "A\x80",
       "\xFF"
       "a\x80"},         // invalid UTF-8 stays
      {"\xC3", "\xC3"},  // cut sequence stays
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    // The prefix checks that AppendLowerCase appends to out and keeps what was there.
    std::string out = "keep:";
    AppendLowerCase(c.in, &out);
    EXPECT_EQ(out, "keep:" + c.out) << c.in;
  }
  // The shortcut that skips lower-casing must never skip a text it changes.
  for (int b = 0; b < 256; ++b) {
    // Every byte value is tried at several offsets of a 16-byte text.
    for (size_t at : {0, 5, 8, 13}) {
      std::string text(16, 'q');
      text[at] = static_cast<char>(b);
      std::string lowered;
      AppendLowerCase(text, &lowered);
      // Only one direction is checked: NeedsLowerCase may still be true for a text that lowering
      // leaves unchanged.
      if (lowered != text) {
        EXPECT_TRUE(NeedsLowerCase(text)) << b << " at " << at;
      }
    }
  }
  EXPECT_FALSE(NeedsLowerCase("already lower case, digits 0123 and [punct]@`{~"));
}

std::string DecodeUtf16(const std::string& bytes) {
  // The first 3 bytes go in as a head given apart from the rest, which comes through StringFile in
  // short reads.
  auto file = NewUtf16ToUtf8File(bytes.substr(0, 3), std::make_unique<StringFile>(bytes.substr(3)));
  std::string out;
  // A 5-byte buffer forces many reads. Reading stops at an error or a read of 0 bytes.
  char buf[5];
  size_t got;
  while (file->Read(sizeof buf, buf, &got).ok() && got > 0) out.append(buf, got);
  return out;
}

TEST(Utf16Input, DecodesLittleEndianKeepingTheMark) {
  // The decoded output starts with the UTF-8 mark EF BB BF where the input had its UTF-16 mark.
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(DecodeUtf16(std::string("\xFF\xFE"
                                    "A\0",
                                    4)),
            bom + "A");
  // The surrogate pair D83D DE00 becomes one 4-byte UTF-8 sequence.
  EXPECT_EQ(DecodeUtf16(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)), bom + "\xF0\x9F\x98\x80");
  // Unpaired surrogates and a trailing odd byte each come out as '?', and decoding goes on after
  // them.
  EXPECT_EQ(DecodeUtf16(std::string("\xFF\xFE\x00\xD8"
                                    "A\0",
                                    6)),
            bom + "?A");  // lone high
  EXPECT_EQ(DecodeUtf16(std::string("\xFF\xFE\x00\xDC"
                                    "A\0",
                                    6)),
            bom + "?A");  // lone low
  EXPECT_EQ(DecodeUtf16(std::string("\xFF\xFE"
                                    "A\0B",
                                    5)),
            bom + "A?");                                                  // odd length
  EXPECT_EQ(DecodeUtf16(std::string("\xFF\xFE\x00\xD8", 4)), bom + "?");  // high at end
  // A file starting FE is taken little endian too: FE FF 41 00 -> U+FFFE, A.
  EXPECT_EQ(DecodeUtf16(std::string("\xFE\xFF"
                                    "A\0",
                                    4)),
            "\xEF\xBF\xBE"
            "A");
}

}  // namespace
}  // namespace quillmere
