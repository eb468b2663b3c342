// SPDX-License-Identifier: GPL-3.0-or-later
// The whole run against a plain reference on random small files, with
// reference files read first and the counts of the kept entities: every
// separator mode (custom separators of several bytes and cutting at line
// breaks included), ignore case, UTF-8 with its signature and UTF-16 input,
// one to eight threads, memory budgets of none and of one byte (decided on
// disk), all three kinds of output, and hashes that collide on purpose at
// every level that decides. The reference splits with std::string and
// decides with a std::unordered_set. Keys (fields, CSV records, the header,
// normal forms, case folding, white space) are held to the plain model's
// key rule (tests/support/plain_model.h) the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/decide/seen_set.h"
#include "engine/run/processing_run.h"
#include "tests/support/plain_model.h"
#include "tests/support/string_sink.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// Keeps only the top three and bottom four bits of SeenSet::Hash, so at most 2^7 = 128 values
// occur and unequal keys often share a hash. The run must compare the keys themselves to decide.
uint64_t CollidingHash(std::string_view key) { return SeenSet::Hash(key) & 0xE00000000000000Full; }
// Level 0 uses CollidingHash. Every deeper level uses only the key length modulo 2, so each later
// split can give just two groups: even lengths and odd.
uint64_t CollidingSpillHash(std::string_view key, int level) {
  return level == 0 ? CollidingHash(key) : key.size() % 2;
}

// How Input::Bytes writes a file. The tests cast rng() % 3 to it, so its three values are drawn as
// 0 to 2 in this order.
enum class Encoding { kPlain, kUtf8Mark, kUtf16 };

struct Options {
  SeparatorMode mode = SeparatorMode::kLines;
  std::string custom;  // as typed, spaces around it
  // Cuts entities again with PlainPieces, and only outside kLines mode, as UnitsOf does.
  bool cut = false;
  bool ignore_case = false;
};

// The separator the run uses: the custom text with spaces trimmed.
std::string SeparatorOf(const Options& o) {
  // Gives the bytes SplitEntities cuts at; kLines returns empty because lines follow their own
  // rule. In kCustom, spaces are trimmed from both ends, so " ; " gives ";" and "  " gives empty,
  // which leaves the whole text one entity.
  switch (o.mode) {
    case SeparatorMode::kLines:
      return "";
    case SeparatorMode::kTabs:
      return "\t";
    case SeparatorMode::kSpaces:
      return " ";
    case SeparatorMode::kCustom: {
      size_t a = o.custom.find_first_not_of(' ');
      if (a == std::string::npos) return "";
      size_t b = o.custom.find_last_not_of(' ');
      return o.custom.substr(a, b - a + 1);
    }
  }
  // Reached only for a value outside the four cases, which is treated as having no separator.
  return "";
}

std::vector<std::string> SplitEntities(const std::string& text, const Options& o) {
  std::vector<std::string> out;
  // An empty text has no entities at all, so Reference skips the file.
  if (text.empty()) return out;
  if (o.mode == SeparatorMode::kLines) {
    size_t start = 0;
    // Each LF ends a line, and one CR just before it is dropped, so "a\r\nb\n" and "a\nb" both
    // give "a" and "b". A CR anywhere else stays in the line.
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) {
      std::string line = text.substr(start, at - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
    }
    // A last piece without LF is an entity only if it is nonempty: "a\n" gives one entity, "a\nb"
    // gives two.
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
  }
  const std::string sep = SeparatorOf(o);
  // With no separator, the whole text is a single entity.
  if (sep.empty()) return {text};
  size_t start = 0;
  for (size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + sep.size()) {
    out.push_back(text.substr(start, at - start));
  }
  // The piece after the last separator always counts, even when empty: "a;" cut at ";" gives "a"
  // and "".
  out.push_back(text.substr(start));
  return out;
}

// Lower case of the letters the generator uses.
std::string Lower(const std::string& s) {
  // Lowers only what the generator makes: ASCII A to Z by adding 32, one two-byte sequence to its
  // partner, and one three-byte sequence to ASCII k. Every other byte is copied as it is.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Near the end, compare sees fewer than two bytes, which cannot match, so the else branch
    // takes the byte.
    if (s.compare(i, 2, "\xC3\x89") == 0) {
      // The comma expression also steps past the second byte of the sequence.
      out += "\xC3\xA9", ++i;
    } else if (s.compare(i, 3, "\xE2\x84\xAA") == 0) {
      out += "k", i += 2;
    } else {
      out += static_cast<char>(s[i] >= 'A' && s[i] <= 'Z' ? s[i] + 32 : s[i]);
    }
  }
  return out;
}

// Writes the FF FE signature, then each character as one 16-bit unit, low byte first. A lead byte
// below 0x80 takes one byte, below 0xE0 two, and any other three; the generators' pieces hold
// nothing longer. "\xC3\xA9" gives c = (0x03 << 6) | 0x29 = 0xE9, written as E9 00.
std::string ToUtf16(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    char32_t c;
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
    c = len == 1 ? b : len == 2 ? (b & 0x1F) : (b & 0x0F);
    for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<size_t>(len);
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// One generated file. Its text stays UTF-8 so the reference can work on it. Bytes gives what goes
// on disk, and Encode gives expected output in the file's own encoding.
struct Input {
  std::string text;  // as UTF-8
  Encoding encoding = Encoding::kPlain;
  std::string Bytes() const {
    if (encoding == Encoding::kUtf8Mark) return "\xEF\xBB\xBF" + text;
    if (encoding == Encoding::kUtf16) return ToUtf16(text);
    return text;
  }
  // Encoding an empty text yields just the signature, or nothing for kPlain. That is what an
  // overwritten file with nothing kept must hold.
  std::string Encode(const std::string& utf8) const {
    if (encoding == Encoding::kUtf8Mark) return "\xEF\xBB\xBF" + utf8;
    if (encoding == Encoding::kUtf16) return ToUtf16(utf8);
    return utf8;
  }
};

// What the reference predicts for one round: per file, whether it is skipped and its kept and
// removed text. It also holds their concatenations for stream output and the text of the counts
// file.
struct Expected {
  std::vector<bool> skipped;
  std::vector<std::string> kept, removed;  // per file, as UTF-8
  std::string all_kept, all_removed;
  std::string counts;  // the counts file
};

// The units a file is decided by: its entities, or with cut set outside kLines mode, the pieces of
// each entity in order.
std::vector<std::string> UnitsOf(const std::string& text, const Options& o) {
  std::vector<std::string> units;
  for (const std::string& entity : SplitEntities(text, o)) {
    if (o.cut && o.mode != SeparatorMode::kLines) {
      for (std::string& unit : PlainPieces(entity)) units.push_back(std::move(unit));
    } else {
      units.push_back(entity);
    }
  }
  return units;
}

// Backslash is escaped too, so a literal backslash followed by t stays distinct from a tab. "a\tb"
// is written as a, backslash, t, b.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c == '\t'   ? "\\t"
           : c == '\n' ? "\\n"
           : c == '\r' ? "\\r"
           : c == '\\' ? "\\\\"
                       : std::string(1, c);
  }
  return out;
}

// `references` are read first: their units are seen, and count for nothing.
Expected Reference(const std::vector<Input>& references, const std::vector<Input>& inputs,
                   const Options& o, const std::string& eol) {
  Expected e;
  std::unordered_set<std::string> seen;
  // Reference units go into seen under the same key rule, so they remove matching input units, but
  // they open no count entries.
  for (const Input& in : references) {
    for (const std::string& unit : UnitsOf(in.text, o))
      seen.insert(o.ignore_case ? Lower(unit) : unit);
  }
  std::vector<std::pair<std::string, uint64_t>> counts;  // in order of first kept unit
  std::unordered_map<std::string, size_t> count_of;
  for (const Input& in : inputs) {
    std::vector<std::string> entities = SplitEntities(in.text, o);
    e.skipped.push_back(entities.size() < 2);
    e.kept.emplace_back();
    e.removed.emplace_back();
    // Skipping looks at entities before cutting, so a file of one entity is left alone even if
    // cutting would give several units. Its empty kept and removed slots keep the indices in step
    // with inputs.
    if (entities.size() < 2) continue;
    for (const std::string& unit : UnitsOf(in.text, o)) {
      const std::string key = o.ignore_case ? Lower(unit) : unit;
      // The insert succeeds only for the first unit with this key, counting references and all
      // earlier units. That unit is kept in its own spelling, and every later match is removed.
      const bool kept = seen.insert(key).second;
      (kept ? e.kept.back() : e.removed.back()) += unit + eol;
      // Each kept unit opens a count at zero, and the lookup below then adds one for it and for
      // every later removed match. Keys held only by a reference have no entry and go uncounted.
      // "x\ny\nx\n" gives x 2 and y 1, in order of first keeping.
      if (kept) {
        count_of[key] = counts.size();
        counts.emplace_back(unit, 0);
      }
      auto at = count_of.find(key);
      if (at != count_of.end()) ++counts[at->second].second;
    }
    e.all_kept += e.kept.back();
    e.all_removed += e.removed.back();
  }
  // One line per kept unit: the count, a tab and the escaped unit, ended by LF whatever eol is.
  for (const auto& [unit, n] : counts) e.counts += std::to_string(n) + "\t" + Escaped(unit) + "\n";
  return e;
}

// Draws 0 to 59 pieces, which hold CR, LF, tab, space, ";" and empty strings, so every mode meets
// separators and line breaks. With a nonempty separator, one draw in four adds it whole, so
// multi-byte custom separators such as "ab" or ";;" really occur.
std::string RandomText(std::mt19937_64& rng, const std::string& separator) {
  static const char* kPieces[] = {"a",  "b",   "A",        "ab",       "\r", "\n",           "\r\n",
                                  "\t", " ",   "\xC3\x89", "\xC3\xA9", "k",  "\xE2\x84\xAA", ";",
                                  ";;", "x y", ""};
  std::string text;
  const int n = static_cast<int>(rng() % 60);
  for (int i = 0; i < n; ++i) {
    if (!separator.empty() && rng() % 4 == 0) {
      text += separator;
    } else {
      text += kPieces[rng() % std::size(kPieces)];
    }
  }
  return text;
}

// One run of a random round: its inputs and references written into a
// fresh folder, and the options every round sets (the caller adds how
// entities are cut and keyed).
struct RoundRun {
  TempFolder t;
  std::vector<std::string> paths, references;
  // Receive the kept and removed text when output goes to a stream.
  StringSink kept, removed;
  RunOptions ro;

  // Writes the inputs as f<i>.txt and the references as r<i>.txt through Bytes, and creates out
  // first for folder output. An output of 0 selects the folder, 1 overwrite, and 2 the stream.
  RoundRun(const std::vector<Input>& inputs, const std::vector<Input>& refs, int output,
           uint64_t budget, int threads, bool colliding) {
    fs::create_directory(t / "out");
    for (size_t i = 0; i < inputs.size(); ++i) {
      paths.push_back(t.Write("f" + std::to_string(i) + ".txt", inputs[i].Bytes()));
    }
    for (size_t i = 0; i < refs.size(); ++i) {
      references.push_back(t.Write("r" + std::to_string(i) + ".txt", refs[i].Bytes()));
    }
    ro.references = references;
    ro.save_removed = true;
    ro.threads = threads;
    ro.memory_budget = budget;
    ro.temp_folder = t.path();
    // Both hashes are installed together, so the in-memory set and the spill levels collide in the
    // same run.
    if (colliding) {
      ro.hash = &CollidingHash;
      ro.spill_hash = &CollidingSpillHash;
    }
    ro.output_mode = output == 0   ? OutputMode::kFolder
                     : output == 1 ? OutputMode::kOverwrite
                                   : OutputMode::kStream;
    ro.output_folder = t / "out";
    // The sinks are this object's own members, so a RoundRun must stay where it was built until
    // Run returns. A copy would still point at the original's sinks.
    ro.kept_sink = &kept;
    ro.removed_sink = &removed;
  }
  // Runs the files in the order of paths, with a default RunObserver local to the call.
  void Run() {
    RunObserver quiet_observer;
    RunProcessing(paths, ro, &quiet_observer);
  }
};

TEST(RunReference, RandomFilesInEveryModeAgree) {
  // A fixed seed makes every round repeatable, and SCOPED_TRACE names the round and settings of
  // any failing run.
  std::mt19937_64 rng(20261213);
  const char* kCustom[] = {" ; ", ";;", "ab", "  ", "\xC3\xA9"};
  int runs = 0;
  for (int round = 0; round < 160; ++round) {
    Options o;
    // The mode is drawn as 0 to 3.
    o.mode = static_cast<SeparatorMode>(rng() % 4);
    // Drawn every round but used only in kCustom. "  " makes whole files one entity, and the last
    // choice is a separator of two bytes.
    o.custom = kCustom[rng() % std::size(kCustom)];
    o.cut = rng() % 2 == 0;
    o.ignore_case = rng() % 2 == 0;
    // Each round has 1 to 4 inputs and 0 to 2 references.
    std::vector<Input> inputs(1 + rng() % 4);
    std::vector<Input> references(rng() % 3);
    for (Input& in : inputs) {
      in.text = RandomText(rng, SeparatorOf(o));
      in.encoding = static_cast<Encoding>(rng() % 3);
    }
    for (Input& in : references) {
      in.text = RandomText(rng, SeparatorOf(o));
      in.encoding = static_cast<Encoding>(rng() % 3);
    }
    const bool counts = rng() % 2 == 0;
    const std::string eol = rng() % 2 ? "\r\n" : "\n";
    // Computed once per round and shared by all six runs: output kind, memory budget, threads and
    // hash collisions must not change the result.
    const Expected want = Reference(references, inputs, o, eol);
    for (int output = 0; output < 3; ++output) {
      for (uint64_t budget : {uint64_t{0}, uint64_t{1}}) {
        // Threads and collisions are drawn anew for each of the six runs.
        const int threads = 1 + static_cast<int>(rng() % 8);
        const bool colliding = rng() % 3 == 0;
        SCOPED_TRACE("round " + std::to_string(round) + ", output " + std::to_string(output) +
                     ", budget " + std::to_string(budget) + ", threads " + std::to_string(threads) +
                     (colliding ? ", colliding hashes" : ""));
        RoundRun run(inputs, references, output, budget, threads, colliding);
        TempFolder& t = run.t;
        const std::vector<std::string>& paths = run.paths;
        const std::vector<std::string>& ro_references = run.references;
        StringSink &kept = run.kept, &removed = run.removed;
        RunOptions& ro = run.ro;
        if (counts) ro.counts_path = t / "counts.tsv";
        ro.separator_mode = o.mode;
        ro.custom_separator = o.custom;
        ro.ignore_line_breaks = o.cut;
        ro.ignore_case = o.ignore_case;
        ro.eol = eol;
        run.Run();
        ++runs;
        // References are only read, so their bytes must be unchanged after each run.
        for (size_t i = 0; i < references.size(); ++i) {
          ASSERT_TRUE(TempFolder::Read(ro_references[i]) == references[i].Bytes());
        }
        if (counts) {
          ASSERT_TRUE(TempFolder::Read(t / "counts.tsv") == want.counts);
        }
        // Stream output writes no per-file results, so only the two sinks are checked.
        if (ro.output_mode == OutputMode::kStream) {
          ASSERT_TRUE(kept.text == want.all_kept);
          ASSERT_TRUE(removed.text == want.all_removed);
          continue;
        }
        for (size_t i = 0; i < inputs.size(); ++i) {
          const std::string name = "f" + std::to_string(i) + ".txt";
          // Folder output writes out/<name>, while overwrite replaces the input itself. The
          // companion sits next to the result, with _removed_duplicates.txt appended to the
          // result's whole name.
          const std::string result = TempFolder::Read(
              ro.output_mode == OutputMode::kFolder ? t / ("out/" + name) : paths[i]);
          const std::string companion = TempFolder::Read(
              (ro.output_mode == OutputMode::kFolder ? t / ("out/" + name) : paths[i]) +
              "_removed_duplicates.txt");
          // A skipped file gets nothing in the folder, keeps its bytes when overwritten, and never
          // has a companion.
          if (want.skipped[i]) {
            ASSERT_EQ(result, ro.output_mode == OutputMode::kFolder ? std::string("<missing>")
                                                                    : inputs[i].Bytes())
                << name;
            ASSERT_EQ(companion, "<missing>") << name;
            continue;
          }
          const bool none_kept = want.kept[i].empty();
          // When nothing is kept, folder output writes no file, while overwrite leaves the encoded
          // empty text: the signature alone for marked and UTF-16 files.
          const std::string want_result = none_kept && ro.output_mode == OutputMode::kFolder
                                              ? std::string("<missing>")
                                              : inputs[i].Encode(want.kept[i]);
          ASSERT_TRUE(result == want_result) << name;
          ASSERT_TRUE(companion == (want.removed[i].empty() ? std::string("<missing>")
                                                            : inputs[i].Encode(want.removed[i])))
              << name;
        }
      }
    }
  }
  // 160 rounds times 3 outputs times 2 budgets gives 960, confirming no combination was passed
  // over.
  EXPECT_EQ(runs, 160 * 6);
}

// Pieces for the key tests: field separators, quotes and doubled quotes for CSV, line breaks,
// white space, and multi-byte sequences for normal forms and case folding.
std::string RandomKeyText(std::mt19937_64& rng, bool ascii_case) {
  static const char* kPieces[] = {"a",
                                  "b",
                                  "A",
                                  "B",
                                  ",",
                                  ";",
                                  "\"",
                                  "\"\"",
                                  "\n",
                                  "\r\n",
                                  " ",
                                  "\t",
                                  "x,y",
                                  "\xC2\xA0",
                                  "e\xCC\x81",
                                  "\xC3\xA9",
                                  "\xC3\x89",
                                  "ss",
                                  "SS",
                                  "\xC3\x9F",
                                  "\xEF\xAC\x81",
                                  "fi",
                                  "\xE2\x84\xAA",
                                  "k"};
  // The plain model lowers ASCII, Latin-1 and the Kelvin sign alone: with
  // the simple rule, no sharp s (which it would not know to keep).
  std::string text;
  const int n = static_cast<int>(rng() % 50);
  for (int i = 0; i < n; ++i) {
    const size_t p = rng() % std::size(kPieces);
    // Index 19 is the piece the comment above keeps out under simple case folding.
    if (ascii_case && p == 19) continue;
    text += kPieces[p];
  }
  return text;
}

TEST(RunReference, RandomKeysAgree) {
  // Fields, CSV records, header, normal form, folding and white space are given alike to the run
  // and to PlainRun, and both results must agree.
  std::mt19937_64 rng(24);
  int runs = 0;
  constexpr int kRounds = 120;
  for (int round = 0; round < kRounds; ++round) {
    PlainOptions o;
    KeyOptions k;
    // Two rounds in three key by fields and keep the default lines mode. The rest pick a separator
    // mode and use no field keys.
    const bool by_fields = rng() % 3 != 0;
    if (by_fields) {
      // Fields, records and the header go with lines only.
      const char* lists[] = {"1", "2", "1,3", "2-", "-2"};
      std::string error;
      // The same ranges go to both sides: KeyOptions keeps FieldRange values, and the plain model
      // keeps first and last pairs.
      ASSERT_TRUE(ParseFieldList(lists[rng() % std::size(lists)], &k.fields, &error));
      for (const FieldRange& r : k.fields) o.keys.fields.emplace_back(r.first, r.last);
      const char* seps[] = {"", ",", ";"};
      k.field_separator = o.keys.field_separator = seps[rng() % std::size(seps)];
    } else {
      // kSpaces is not drawn here.
      const SeparatorMode modes[] = {SeparatorMode::kLines, SeparatorMode::kTabs,
                                     SeparatorMode::kCustom};
      o.mode = modes[rng() % std::size(modes)];
      o.separator = o.mode == SeparatorMode::kTabs     ? "\t"
                    : o.mode == SeparatorMode::kCustom ? ";"
                                                       : "";
      o.cut = o.mode != SeparatorMode::kLines && rng() % 2 == 0;
    }
    // CSV and header are set only in lines mode, which includes every round keyed by fields.
    if (o.mode == SeparatorMode::kLines) {
      k.csv = o.keys.csv = rng() % 2 == 0;
      k.header = o.keys.header = rng() % 2 == 0;
    }
    // Normalization and CaseFolding are drawn as 0 to 2. The plain model takes normalization as an
    // int and folding as two flags, so the value that is neither kSimple nor kFull leaves both
    // flags unset.
    k.normalize = static_cast<Normalization>(rng() % 3);
    o.keys.normalize = static_cast<int>(k.normalize);
    k.case_folding = static_cast<CaseFolding>(rng() % 3);
    o.ignore_case = k.case_folding == CaseFolding::kSimple;
    o.keys.full_case = k.case_folding == CaseFolding::kFull;
    k.trim = o.keys.trim = rng() % 2 == 0;
    k.ignore_space = o.keys.ignore_space = rng() % 4 == 0;
    o.eol = rng() % 2 ? "\r\n" : "\n";
    std::vector<Input> inputs(1 + rng() % 4), references(rng() % 3);
    std::vector<std::string> texts, reference_texts;
    for (Input& in : inputs) {
      // Under simple folding, the generator drops the piece the plain model could not lower.
      in.text = RandomKeyText(rng, o.ignore_case);
      in.encoding = static_cast<Encoding>(rng() % 3);
      texts.push_back(in.text);
    }
    // References get no encoding and are written as plain bytes.
    for (Input& in : references) {
      in.text = RandomKeyText(rng, o.ignore_case);
      reference_texts.push_back(in.text);
    }
    const PlainResult want = PlainRun(reference_texts, texts, o);
    for (int output = 0; output < 3; ++output) {
      for (uint64_t budget : {uint64_t{0}, uint64_t{1}}) {
        const int threads = 1 + static_cast<int>(rng() % 4);
        const bool colliding = rng() % 3 == 0;
        SCOPED_TRACE("round " + std::to_string(round) + ", output " + std::to_string(output) +
                     ", budget " + std::to_string(budget) + ", threads " + std::to_string(threads) +
                     (colliding ? ", colliding hashes" : ""));
        RoundRun run(inputs, references, output, budget, threads, colliding);
        TempFolder& t = run.t;
        const std::vector<std::string>& paths = run.paths;
        StringSink &kept = run.kept, &removed = run.removed;
        RunOptions& ro = run.ro;
        // The counts file is requested in every run of this test.
        ro.counts_path = t / "counts.tsv";
        ro.separator_mode = o.mode;
        ro.custom_separator = o.separator;
        ro.ignore_line_breaks = o.cut;
        ro.key = k;
        ro.eol = o.eol;
        run.Run();
        ++runs;
        ASSERT_TRUE(TempFolder::Read(t / "counts.tsv") == want.counts)
            << TempFolder::Read(t / "counts.tsv") << "\nwanted:\n"
            << want.counts;
        if (ro.output_mode == OutputMode::kStream) {
          ASSERT_TRUE(kept.text == want.all_kept) << kept.text << "\nwanted:\n" << want.all_kept;
          ASSERT_TRUE(removed.text == want.all_removed);
          continue;
        }
        for (size_t i = 0; i < inputs.size(); ++i) {
          const std::string name = "f" + std::to_string(i) + ".txt";
          const std::string at =
              ro.output_mode == OutputMode::kFolder ? t / ("out/" + name) : paths[i];
          const std::string result = TempFolder::Read(at);
          const std::string companion = TempFolder::Read(at + "_removed_duplicates.txt");
          const PlainFile& f = want.files[i];
          if (f.skipped) {
            ASSERT_EQ(result, ro.output_mode == OutputMode::kFolder ? std::string("<missing>")
                                                                    : inputs[i].Bytes())
                << name;
            ASSERT_EQ(companion, "<missing>") << name;
            continue;
          }
          const std::string want_result = f.kept.empty() && ro.output_mode == OutputMode::kFolder
                                              ? std::string("<missing>")
                                              : inputs[i].Encode(f.kept);
          ASSERT_TRUE(result == want_result) << name << ": " << result << "\nwanted:\n" << f.kept;
          ASSERT_TRUE(companion ==
                      (f.removed.empty() ? std::string("<missing>") : inputs[i].Encode(f.removed)))
              << name;
        }
      }
    }
  }
  // 120 rounds times 6 runs each.
  EXPECT_EQ(runs, kRounds * 6);
}

}  // namespace
}  // namespace quillmere
