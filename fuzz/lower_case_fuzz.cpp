// SPDX-License-Identifier: GPL-3.0-or-later
// The lower-case key: every valid UTF-8 character becomes its simple lower
// case, every byte that is not valid UTF-8 stays as it is, and what the
// output already held is kept. Keys of texts joined before an ASCII byte are
// the joined keys, so a key never depends on how a text was cut; valid input
// gives valid output, and ASCII input keeps its length. The quick test for
// whether a text needs lower-casing at all says no exactly for ASCII without
// capitals, whose key is the text itself.
#include <unicode/uchar.h>

#include "engine/text/text_codec.h"
#include "engine/text/utf8.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string KeyOf(std::string_view text) {
  std::string out;
  bool valid = true;
  for (size_t pos = 0; pos < text.size();) {
    size_t start = pos;
    char32_t c = quillmere::utf8::Next(text, &pos, &valid);
    if (!valid) {
      out.push_back(text[start]);
    } else {
      quillmere::fuzz::AppendUtf8(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))), &out);
    }
  }
  return out;
}

std::string Lower(std::string_view text, std::string out = {}) {
  quillmere::AppendLowerCase(text, &out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string key = Lower(text);
  FUZZ_CHECK(key == KeyOf(text));
  FUZZ_CHECK(Lower(text, "kept\xC3") == "kept\xC3" + key);
  if (quillmere::utf8::IsValid(text)) FUZZ_CHECK(quillmere::utf8::IsValid(key));

  bool ascii = true, capitals = false;
  for (unsigned char b : text) {
    ascii = ascii && b < 0x80;
    capitals = capitals || (b >= 'A' && b <= 'Z');
  }
  if (ascii) FUZZ_CHECK(key.size() == text.size());
  FUZZ_CHECK(quillmere::NeedsLowerCase(text) == (!ascii || capitals));
  if (!quillmere::NeedsLowerCase(text)) FUZZ_CHECK(key == text);

  // Cut before the first ASCII byte past the middle.
  size_t cut = size / 2;
  while (cut < size && static_cast<unsigned char>(text[cut]) >= 0x80) ++cut;
  FUZZ_CHECK(key == Lower(text.substr(0, cut)) + Lower(text.substr(cut)));
  return 0;
}
