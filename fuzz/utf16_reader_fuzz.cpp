// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-16 input read as UTF-8: whatever the bytes and however the reads fall
// (on the file below and by the caller), the text that comes out is valid
// UTF-8 and equal to decoding the whole input at once.
#include <fuzzer/FuzzedDataProvider.h>

#include "engine/text/text_codec.h"
#include "engine/text/utf8.h"
#include "fuzz/fuzz_support.h"

using quillmere::fuzz::ChunkedFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const size_t prefix_length = in.ConsumeIntegralInRange<size_t>(0, 64);
  std::vector<size_t> below = {in.ConsumeIntegralInRange<size_t>(1, 9),
                               in.ConsumeIntegralInRange<size_t>(1, 300)};
  std::vector<size_t> above = {in.ConsumeIntegralInRange<size_t>(1, 7),
                               in.ConsumeIntegralInRange<size_t>(1, 500)};
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  const size_t cut = std::min(prefix_length, bytes.size());

  auto rest = std::make_unique<ChunkedFile>(std::string_view(bytes).substr(cut), below);
  auto text = quillmere::NewUtf16ToUtf8File(bytes.substr(0, cut), std::move(rest));
  std::string out;
  FUZZ_CHECK(quillmere::fuzz::ReadAll(text.get(), above, &out));
  FUZZ_CHECK(quillmere::utf8::IsValid(out));
  FUZZ_CHECK(out == quillmere::fuzz::DecodeUtf16Whole(bytes));
  // The end stays the end.
  char c;
  size_t got = 1;
  FUZZ_CHECK(text->Read(1, &c, &got).ok() && got == 0);
  return 0;
}
