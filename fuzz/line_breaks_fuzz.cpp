// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting an entity at its line breaks: CR LF becomes CR in two passes, LF
// becomes CR, and the text is split at CR. The result agrees with doing
// exactly that on whole strings; the pieces hold no line break and together
// hold every other byte of the entity in order; an entity is cut exactly
// when it holds a CR or an LF.
#include "engine/text/cutting_rules.h"
#include "fuzz/fuzz_support.h"

namespace {

void ReplaceAll(std::string* text, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  for (size_t at; (at = text->find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(*text, start, at - start);
    out.append(to);
  }
  out.append(*text, start);
  *text = std::move(out);
}

std::vector<std::string> CutWhole(std::string text) {
  ReplaceAll(&text, "\r\n", "\r");
  ReplaceAll(&text, "\r\n", "\r");
  ReplaceAll(&text, "\n", "\r");
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t cr; (cr = text.find('\r', start)) != std::string::npos; start = cr + 1) {
    pieces.push_back(text.substr(start, cr - start));
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string entity(reinterpret_cast<const char*>(data), size);
  // The scratch string starts dirty, as it does from one entity to the next.
  std::string scratch = "left over from an earlier entity\r\n";
  std::vector<std::string_view> pieces = {"stale"};
  const bool cut = quillmere::CutAtLineBreaks(entity, &scratch, &pieces);

  const bool has_break = entity.find_first_of("\r\n") != std::string::npos;
  FUZZ_CHECK(cut == has_break);
  if (!cut) {
    FUZZ_CHECK(pieces.empty());
    return 0;
  }
  std::vector<std::string> expected = CutWhole(entity);
  FUZZ_CHECK(pieces.size() == expected.size());
  std::string joined, without_breaks;
  for (size_t i = 0; i < pieces.size(); ++i) {
    FUZZ_CHECK(pieces[i] == expected[i]);
    FUZZ_CHECK(pieces[i].find_first_of("\r\n") == std::string_view::npos);
    joined.append(pieces[i]);
  }
  for (char c : entity) {
    if (c != '\r' && c != '\n') without_breaks.push_back(c);
  }
  FUZZ_CHECK(joined == without_breaks);
  return 0;
}
