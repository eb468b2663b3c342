// SPDX-License-Identifier: GPL-3.0-or-later
// The run's loops on several threads with inputs of several blocks, in every
// separator mode, with ignore case and cutting at line breaks, into a
// folder, in place and to a stream, in memory and decided on disk, against
// the plain model. Small inputs are decided on the run's own thread in one
// block; only inputs of several blocks go through the pipeline (read, cut
// on many threads, decide, write), blocks of thousands of units are decided
// by groups of partitions on every core, and the collecting pass looks
// them up on every core. Each input has a separator or a line break across
// the end of its first block.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/run/processing_run.h"
#include "tests/support/plain_model.h"
#include "tests/support/string_sink.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// The run's usual block (kBlockSize in engine/run.h).
constexpr size_t kBlock = size_t{1} << 20;

struct ModeCase {
  const char* name;
  SeparatorMode mode;
  std::string custom;  // as typed
  bool cut = false;
  bool ignore_case = false;
  std::vector<std::string> pieces;  // entities are made of one to three of these
  std::string straddle;             // put across the end of the first block
};

// A text of about `size` bytes: entities of pieces and words w0... to
// w59999... joined by the separator (in lines mode by LF or CR LF), with `straddle`
// starting at the last byte of the first block.
std::string Text(const ModeCase& c, size_t size, uint64_t seed) {
  const std::string separator = PlainTrimmed(c.custom);
  uint64_t x = seed;
  auto next = [&x] {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
  };
  std::string text;
  bool straddled = false;
  while (text.size() < size) {
    if (!straddled && text.size() + 40 > kBlock) {
      text.resize(kBlock - 1, 'x');
      text += c.straddle;
      straddled = true;
    }
    const int parts = 1 + static_cast<int>(next() % 3);
    for (int p = 0; p < parts; ++p) {
      if (next() % 3 == 0) {
        text += c.pieces[next() % c.pieces.size()];
      } else {
        text += next() % 5 == 0 ? 'W' : 'w';
        text += std::to_string(next() % 60000);
        // Long enough that a block of tens of thousands of units is soon
        // read and decided.
        text += "-of-a-longer-list";
      }
    }
    if (c.mode == SeparatorMode::kLines) {
      text += next() % 2 ? "\n" : "\r\n";
    } else if (c.mode == SeparatorMode::kTabs) {
      text += '\t';
    } else if (c.mode == SeparatorMode::kSpaces) {
      text += ' ';
    } else {
      text += separator;
    }
  }
  return text;
}

// Catches faults of the pipeline and of the work spread over threads that
// inputs of one block never reach: the last block of a file cut as if more
// followed (its last entity lost), the group of units decided by a thread
// skipped or decided twice, units of a block looked up on other threads
// left undecided while collecting, and blocks cut at the wrong place (a
// separator of several bytes, or a byte of another mode taken for the
// separator, across the end of a block).
TEST(ManyBlocks, EveryModeOnSeveralThreadsAgreesWithThePlainModel) {
  const ModeCase cases[] = {
      {.name = "lines",
       .mode = SeparatorMode::kLines,
       .pieces = {"", "a\rb", "\t", " "},
       .straddle = "\r\n"},
      {.name = "lines, ignore case",
       .mode = SeparatorMode::kLines,
       .ignore_case = true,
       .pieces = {"\xC3\x89", "\xC3\xA9", "A", "a", "Z", "z", "@", "`"},
       .straddle = "\r\n"},
      {.name = "tabs",
       .mode = SeparatorMode::kTabs,
       .pieces = {"\r\n", "\n", " ", ""},
       .straddle = "\t"},
      {.name = "spaces, cut at line breaks",
       .mode = SeparatorMode::kSpaces,
       .cut = true,
       .pieces = {"\r\n", "\n\r", "\r\n\n", "\r", "\t", ""},
       .straddle = " "},
      {.name = "custom of two bytes that runs on",
       .mode = SeparatorMode::kCustom,
       .custom = " ;; ",
       .pieces = {";", "\n", " ", ""},
       .straddle = ";;"},
      {.name = "custom of a letter of two bytes, ignore case",
       .mode = SeparatorMode::kCustom,
       .custom = "\xC3\xA9",
       .ignore_case = true,
       .pieces = {"\xC3\x89", "\xC3", "\xA9", "A", "a"},
       .straddle = "\xC3\xA9"},
  };
  int run = 0;
  for (const ModeCase& c : cases) {
    const std::vector<std::string> texts = {Text(c, 2 * kBlock + kBlock / 2, 11),
                                            Text(c, kBlock + kBlock / 4, 12)};
    PlainOptions po;
    po.mode = c.mode;
    po.separator = c.mode == SeparatorMode::kTabs     ? "\t"
                   : c.mode == SeparatorMode::kSpaces ? " "
                                                      : PlainTrimmed(c.custom);
    po.cut = c.cut;
    po.ignore_case = c.ignore_case;
    const PlainResult want = PlainRun({}, texts, po);
    for (OutputMode output : {OutputMode::kFolder, OutputMode::kOverwrite, OutputMode::kStream}) {
      // Two to four threads in turn; in memory and on disk in turn.
      const int threads = 2 + run % 3;
      const uint64_t budget = run % 2;
      ++run;
      SCOPED_TRACE(std::string(c.name) + ", output " + std::to_string(static_cast<int>(output)) +
                   ", threads " + std::to_string(threads) + ", budget " + std::to_string(budget));
      TempFolder t;
      fs::create_directory(t / "out");
      std::vector<std::string> paths;
      for (size_t i = 0; i < texts.size(); ++i) {
        std::string name = "f";
        name += std::to_string(i);
        name += ".txt";
        paths.push_back(t.Write(name, texts[i]));
      }
      StringSink kept, removed;
      RunOptions o;
      o.separator_mode = c.mode;
      o.custom_separator = c.custom;
      o.ignore_line_breaks = c.cut;
      o.ignore_case = c.ignore_case;
      o.save_removed = true;
      o.output_mode = output;
      o.output_folder = t / "out";
      o.kept_sink = &kept;
      o.removed_sink = &removed;
      o.threads = threads;
      o.memory_budget = budget;
      o.temp_folder = t.path();
      RunObserver quiet;
      RunSummary s = RunProcessing(paths, o, &quiet);
      EXPECT_EQ(s.failed + s.skipped, 0);
      if (output == OutputMode::kStream) {
        EXPECT_TRUE(kept.text == want.all_kept);
        EXPECT_TRUE(removed.text == want.all_removed);
        continue;
      }
      for (size_t i = 0; i < texts.size(); ++i) {
        const std::string result = output == OutputMode::kFolder
                                       ? t / ("out/" + fs::path(paths[i]).filename().string())
                                       : paths[i];
        EXPECT_TRUE(TempFolder::Read(result) == want.files[i].kept) << i;
        EXPECT_TRUE(TempFolder::Read(result + "_removed_duplicates.txt") == want.files[i].removed)
            << i;
      }
    }
  }
}

}  // namespace
}  // namespace quillmere
