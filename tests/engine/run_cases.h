// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's table of cases: small inputs in every mode with the results
// each output kind must hold. The engine's tests check the run against it;
// the tests of other front ends over the engine run it through them too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/text/separator_mode.h"

namespace quillmere {

using Opt = std::optional<std::string>;

// One row of the table: the run's options, the input files in the order the run reads them, and
// for each input what its result file and its companion file of removed entities must hold. Every
// expected result ends each entity with CRLF, whatever line end the input had or lacked. In the
// first row, b.txt holds "y\nz" and its result is "z\r\n".
struct RunCase {
  const char* name;
  // With kLines a file is cut at each LF, and a CR just before it is dropped. kTabs, kSpaces and
  // kCustom cut only at their separator, so a CR LF stays inside the entity it ends: "a b a\r\n"
  // gives a last entity "a\r\n".
  SeparatorMode mode = SeparatorMode::kLines;
  // Read only in kCustom mode, with its surrounding spaces trimmed, so " ; " cuts "a;b;a" at ";".
  // A value of spaces alone leaves no separator, so the whole file is one entity and the file is
  // skipped.
  std::string custom;
  // When set, entities that differ only in case count as one, and the first spelling met is the
  // one kept. This holds even where lowering changes the byte length, as in the row where lower
  // case changes length.
  bool ignore_case = false;
  // Cuts each entity again at line breaks, outside kLines mode. The test for fewer than two
  // entities comes first: "a\nb\nc\n" in kTabs mode is one entity, so it is skipped even with this
  // set.
  bool cut = false;
  // Files are decided in this order over one shared set of seen entities, so an entity met in an
  // earlier file removes its copies in every later one. A later file with nothing left has no
  // result, and when run in place it holds only its signature, if it had one.
  std::vector<std::pair<std::string, std::string>> inputs;  // file name, bytes
  // One slot per input. nullopt marks a skipped file: an empty file, a file of one entity, or a
  // file with only a UTF-8 signature, which counts as no entity.
  std::vector<Opt> outputs;  // per input; nullopt: skipped, no output
  // Also nullopt where the file was processed but nothing in it was removed.
  std::vector<Opt> removed;  // per input; nullopt: no companion file
  // Per input, what the file holds after an in-place run; nullopt: its own
  // bytes. Left empty: the outputs, or the input where there is none.
  std::vector<Opt> in_place;
};

// What a result file holds, as standard output gets it: no signature, and
// UTF-16 as UTF-8.
inline std::string AsStream(const Opt& file) {
  // An absent file streams as nothing.
  if (!file) return "";
  const std::string& s = *file;
  // A UTF-8 signature at the start is dropped, and the rest passes unchanged.
  if (s.rfind("\xEF\xBB\xBF", 0) == 0) return s.substr(3);
  // Without the two bytes FF FE at the very start, the file is returned byte for byte. So a lone
  // FE, or FF followed by anything but FE, stays raw bytes.
  if (s.rfind("\xFF\xFE", 0) != 0) return s;
  std::u16string units;
  // The bytes after the signature are read in pairs, low byte first, so 61 00 becomes unit 0x0061.
  // Each step needs both bytes of a pair, so an odd last byte is never read.
  for (size_t i = 2; i + 1 < s.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(s[i]) |
                                          (static_cast<unsigned char>(s[i + 1]) << 8)));
  }
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    // A high surrogate joins the unit after it into one code point: D800 then DC00 gives 0x10000 +
    // (0 << 10) + 0 = 0x10000. A high surrogate in the last place has no partner and goes through
    // the three-byte branch as it is.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    // Each code point is written as UTF-8 of one to four bytes, chosen by whether it lies below
    // 0x80, below 0x800, below 0x10000, or above.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // For 0xE9: 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9, giving C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // For 0x10000 the four bytes come out as F0 90 80 80.
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// UTF-16 little endian bytes of ASCII text.
inline std::string Utf16(std::string_view ascii) {
  // Each character becomes its own byte followed by a zero byte, which is UTF-16 little endian
  // only for ASCII. No signature is added, so the table puts FF FE in front itself. "AB" gives 41
  // 00 42 00.
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// Builds the table once, on the first call, and every call returns a reference to that same static
// vector. Callers share it and get no fresh copy.
inline const std::vector<RunCase>& RunCases() {
  // Used only while the static table is built. Later calls construct it again, but the table keeps
  // the bytes from the first call.
  const std::string bom = "\xEF\xBB\xBF";
  // Rows use designated initializers in the order RunCase declares its fields, and any field left
  // out keeps its default, so a row without mode is kLines. For "every later occurrence removed",
  // the input "x\ny\nx\nx\n" meets x and y first, and the two later x go to the companion. That
  // gives "x\r\ny\r\n" kept and "x\r\nx\r\n" removed.
  static const std::vector<RunCase> cases = {
      {.name = "lines across two files",
       .inputs = {{"a.txt", "x\r\ny\r\n"}, {"b.txt", "y\nz"}},
       .outputs = {"x\r\ny\r\n", "z\r\n"},
       .removed = {std::nullopt, "y\r\n"}},
      {.name = "every later occurrence removed",
       .inputs = {{"a.txt", "x\ny\nx\nx\n"}},
       .outputs = {"x\r\ny\r\n"},
       .removed = {"x\r\nx\r\n"}},
      {.name = "ignore case keeps the first spelling",
       .ignore_case = true,
       .inputs = {{"a.txt", "Apple\napple\nB\n"}},
       .outputs = {"Apple\r\nB\r\n"},
       .removed = {"apple\r\n"}},
      {.name = "case counts by default",
       .inputs = {{"a.txt", "Apple\napple\nB\n"}},
       .outputs = {"Apple\r\napple\r\nB\r\n"},
       .removed = {std::nullopt}},
      {.name = "spaces keep line ends inside entities",
       .mode = SeparatorMode::kSpaces,
       .inputs = {{"a.txt", "a b a\r\n"}},
       .outputs = {"a\r\nb\r\na\r\n\r\n"},
       .removed = {std::nullopt}},
      {.name = "spaces cut at line breaks",
       .mode = SeparatorMode::kSpaces,
       .cut = true,
       .inputs = {{"a.txt", "a b a\r\n"}},
       .outputs = {"a\r\nb\r\n\r\n"},
       .removed = {"a\r\n"}},
      {.name = "single line skipped, next file goes on",
       .inputs = {{"one.txt", "only\r\n"}, {"b.txt", "p\nq\n"}},
       .outputs = {std::nullopt, "p\r\nq\r\n"},
       .removed = {std::nullopt, std::nullopt}},
      {.name = "tabs test comes before line-break cutting",
       .mode = SeparatorMode::kTabs,
       .cut = true,
       .inputs = {{"a.txt", "a\nb\nc\n"}},
       .outputs = {std::nullopt},
       .removed = {std::nullopt}},
      {.name = "empty file skipped",
       .mode = SeparatorMode::kTabs,
       .inputs = {{"a.txt", ""}},
       .outputs = {std::nullopt},
       .removed = {std::nullopt}},
      {.name = "custom separator trimmed and whole",
       .mode = SeparatorMode::kCustom,
       .custom = " ; ",
       .inputs = {{"a.txt", "a;b;a"}},
       .outputs = {"a\r\nb\r\n"},
       .removed = {"a\r\n"}},
      {.name = "custom separator of spaces only",
       .mode = SeparatorMode::kCustom,
       .custom = "   ",
       .inputs = {{"a.txt", "a b a"}},
       .outputs = {std::nullopt},
       .removed = {std::nullopt}},
      {.name = "first empty entity stays",
       .inputs = {{"a.txt", "a\n\nb\n\n"}},
       .outputs = {"a\r\n\r\nb\r\n"},
       .removed = {"\r\n"}},
      {.name = "trailing space makes another entity",
       .inputs = {{"a.txt", "a\na \n"}},
       .outputs = {"a\r\na \r\n"},
       .removed = {std::nullopt}},
      {.name = "utf-16 tabs: results in utf-16, the signature no part of an entity",
       .mode = SeparatorMode::kTabs,
       .inputs = {{"a.txt", "\xFF\xFE" + Utf16("a\tb\tb")}},
       .outputs = {"\xFF\xFE" + Utf16("a\r\nb\r\n")},
       .removed = {"\xFF\xFE" + Utf16("b\r\n")}},
      {.name = "utf-16 lines",
       .inputs = {{"a.txt", "\xFF\xFE" + Utf16("a\r\nb\r\na")}},
       .outputs = {"\xFF\xFE" + Utf16("a\r\nb\r\n")},
       .removed = {"\xFF\xFE" + Utf16("a\r\n")}},
      // Read as UTF-16, such a file would be skipped or garbled.
      {.name = "a first byte FE without the whole signature is bytes",
       .inputs = {{"a.txt", "\xFEorn\r\nx\r\nx\r\n"}},
       .outputs = {"\xFEorn\r\nx\r\n"},
       .removed = {"x\r\n"}},
      {.name = "a first byte FF without the whole signature is bytes",
       .mode = SeparatorMode::kSpaces,
       .inputs = {{"a.txt", std::string("\xFF\x00 x x", 6)}},
       .outputs = {std::string("\xFF\x00\r\nx\r\n", 7)},
       .removed = {"x\r\n"}},
      {.name = "utf-16 letters outside ascii, unpaired surrogate as ?",
       .inputs = {{"a.txt", "\xFF\xFE" + std::string("\xE9\x00\n\x00\x3D\xD8\x00\xDE\n\x00"
                                                     "\x00\xD8\n\x00\xE9\x00\n\x00",
                                                     18)}},
       .outputs = {"\xFF\xFE" + std::string("\xE9\x00\r\x00\n\x00\x3D\xD8\x00\xDE\r\x00\n\x00"
                                            "?\x00\r\x00\n\x00",
                                            20)},
       .removed = {"\xFF\xFE" + std::string("\xE9\x00\r\x00\n\x00", 6)}},
      {.name = "utf-8 signature no part of the first entity",
       .inputs = {{"a.txt", bom + "abc\r\nabc\r\nx\r\n"}},
       .outputs = {bom + "abc\r\nx\r\n"},
       .removed = {bom + "abc\r\n"}},
      {.name = "utf-8 signature with ignore case",
       .ignore_case = true,
       .inputs = {{"a.txt", bom + "\xC3\x89"
                                  "clair\n\xC3\xA9"
                                  "clair\n"}},
       .outputs = {bom + "\xC3\x89"
                         "clair\r\n"},
       .removed = {bom + "\xC3\xA9"
                         "clair\r\n"}},
      {.name = "utf-8 signature not counted as an entity",
       .mode = SeparatorMode::kTabs,
       .inputs = {{"a.txt", bom + "abc"}, {"b.txt", bom}},
       .outputs = {std::nullopt, std::nullopt},
       .removed = {std::nullopt, std::nullopt}},
      {.name = "utf-8 signature on a later file only",
       .mode = SeparatorMode::kSpaces,
       .inputs = {{"a.txt", "x y"}, {"b.txt", bom + "x z z"}},
       .outputs = {"x\r\ny\r\n", bom + "z\r\n"},
       .removed = {std::nullopt, bom + "x\r\nz\r\n"}},
      {.name = "ignore case where lower case changes length",
       .ignore_case = true,
       .inputs = {{"a.txt", "\xE2\x84\xAAm\nkm\nKM\n\xC4\xB0stanbul\nistanbul\n"}},
       .outputs = {"\xE2\x84\xAAm\r\n\xC4\xB0stanbul\r\n"},
       .removed = {"km\r\nKM\r\nistanbul\r\n"}},
      {.name = "bytes pass unchanged",
       .inputs = {{"a.txt", std::string("\xC3(\0x\n\xC3(\0x\n\xEF\xBB\xBFz", 14)}},
       .outputs = {std::string("\xC3(\0x\r\n\xEF\xBB\xBFz\r\n", 12)},
       .removed = {std::string("\xC3(\0x\r\n", 6)}},
      {.name = "lone cr belongs to the line",
       .inputs = {{"a.txt", "a\rb\na\rb\r\n"}},
       .outputs = {"a\rb\r\n"},
       .removed = {"a\rb\r\n"}},
      {.name = "whole later file seen before",
       .inputs = {{"a.txt", "k\nl\n"}, {"b.txt", "l\nk\n"}},
       .outputs = {"k\r\nl\r\n", std::nullopt},
       .removed = {std::nullopt, "l\r\nk\r\n"},
       .in_place = {"k\r\nl\r\n", ""}},
      {.name = "whole later utf-16 file seen before keeps its signature in place",
       .inputs = {{"a.txt", "k\nl\n"}, {"b.txt", "\xFF\xFE" + Utf16("l\nk\n")}},
       .outputs = {"k\r\nl\r\n", std::nullopt},
       .removed = {std::nullopt, "\xFF\xFE" + Utf16("l\r\nk\r\n")},
       .in_place = {"k\r\nl\r\n", "\xFF\xFE"}},
      // A bound one off at either end of the letters: 'A' or 'Z' left upper
      // case keeps both spellings; '@', '[', '`' or '{' taken for a letter
      // removes its neighbour. Short entities (byte by byte), entities of a
      // word and more (eight bytes at a time) and entities after a letter
      // of two bytes (past the ASCII path).
      {.name = "ignore case at the edges of the ascii letters",
       .ignore_case = true,
       .inputs = {{"a.txt",
                   "@\n`\nA\na\nZ\nz\n[\n{\n"
                   "@key0123\n`key0123\nAkey0123\nakey0123\n"
                   "key0123Z\nkey0123z\n[key0123\n{key0123\n"},
                  {"b.txt",
                   "\xC3\xA9@\n\xC3\xA9`\n\xC3\xA9Z\n\xC3\xA9z\n\xC3\xA9[\n\xC3\xA9{\n"
                   "\xC3\xA9"
                   "A\n\xC3\xA9"
                   "a\n"}},
       .outputs = {"@\r\n`\r\nA\r\nZ\r\n[\r\n{\r\n@key0123\r\n`key0123\r\nAkey0123\r\n"
                   "key0123Z\r\n[key0123\r\n{key0123\r\n",
                   "\xC3\xA9@\r\n\xC3\xA9`\r\n\xC3\xA9Z\r\n\xC3\xA9[\r\n\xC3\xA9{\r\n\xC3\xA9"
                   "A\r\n"},
       .removed = {"a\r\nz\r\nakey0123\r\nkey0123z\r\n",
                   "\xC3\xA9z\r\n\xC3\xA9"
                   "a\r\n"}},
      // Letters past U+FFFF (four bytes in UTF-8, a surrogate pair in
      // UTF-16): a decoder that takes them for bytes that are not UTF-8
      // leaves them upper case and keeps both spellings.
      {.name = "ignore case for letters outside the basic multilingual plane",
       .ignore_case = true,
       .inputs = {{"a.txt",
                   "\xF0\x90\x90\x80x\n\xF0\x90\x90\xA8x\n\xF0\x90\x90\xA8\n"
                   "\xF0\x90\x90\x80\n"},
                  {"b.txt", "\xFF\xFE" + std::string("\x01\xD8\x28\xDC\n\x00"
                                                     "\x01\xD8\x00\xDC\n\x00"
                                                     "y\x00\n\x00",
                                                     16)}},
       .outputs = {"\xF0\x90\x90\x80x\r\n\xF0\x90\x90\xA8\r\n",
                   "\xFF\xFE" + std::string("y\x00\r\x00\n\x00", 6)},
       .removed = {"\xF0\x90\x90\xA8x\r\n\xF0\x90\x90\x80\r\n",
                   "\xFF\xFE" + std::string("\x01\xD8\x28\xDC\r\x00\n\x00"
                                            "\x01\xD8\x00\xDC\r\x00\n\x00",
                                            16)}},
  };
  return cases;
}

}  // namespace quillmere
