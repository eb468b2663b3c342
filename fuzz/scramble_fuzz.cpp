// SPDX-License-Identifier: GPL-3.0-or-later
// The scrambling of the recorded sample list: unscrambling with the same key
// gives back any byte string, the length never changes, and only a NUL byte
// ever scrambles to NUL, so the scrambled text survives being kept as text.
#include <fuzzer/FuzzedDataProvider.h>

#include "filelist/scramble.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string own_key = in.ConsumeRandomLengthString(16);
  const std::string text = in.ConsumeRemainingBytesAsString();
  for (std::string_view key : {quillmere::kScramblingKey, std::string_view(own_key)}) {
    const std::string scrambled = quillmere::ScrambleText(text, key);
    FUZZ_CHECK(scrambled.size() == text.size());
    for (size_t i = 0; i < text.size(); ++i) FUZZ_CHECK((scrambled[i] == 0) == (text[i] == 0));
    FUZZ_CHECK(quillmere::UnscrambleText(scrambled, key) == text);
  }
  return 0;
}
