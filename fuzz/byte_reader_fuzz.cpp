// SPDX-License-Identifier: GPL-3.0-or-later
// The way a run opens its input: one first read, the first byte decides
// between UTF-16 and bytes, and the first block is handed back in front of
// the rest. Bytes come out exactly as they went in; UTF-16 comes out as its
// whole decoding; nothing is lost or repeated at the seam, whatever the
// lengths of the reads.
#include <fuzzer/FuzzedDataProvider.h>

#include "engine/text/text_codec.h"
#include "fuzz/fuzz_support.h"

using quillmere::fuzz::ChunkedFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const size_t first_block = in.ConsumeIntegralInRange<size_t>(1, 128);
  std::vector<size_t> below = {in.ConsumeIntegralInRange<size_t>(1, 5),
                               in.ConsumeIntegralInRange<size_t>(1, 200)};
  std::vector<size_t> above = {in.ConsumeIntegralInRange<size_t>(1, 3),
                               in.ConsumeIntegralInRange<size_t>(1, 400)};
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  auto raw = std::make_unique<ChunkedFile>(bytes, below);
  std::string head(first_block, '\0');
  size_t got = 0;
  FUZZ_CHECK(raw->Read(first_block, head.data(), &got).ok());
  head.resize(got);
  FUZZ_CHECK(got > 0 || bytes.empty());
  const bool utf16 = quillmere::StartsUtf16(bytes);
  std::unique_ptr<quillmere::SequentialFile> text =
      utf16 ? quillmere::NewUtf16ToUtf8File(std::move(head), std::move(raw))
            : quillmere::NewPrefixedFile(std::move(head), std::move(raw));
  std::string out;
  FUZZ_CHECK(quillmere::fuzz::ReadAll(text.get(), above, &out));
  FUZZ_CHECK(out == (utf16 ? quillmere::fuzz::DecodeUtf16Whole(bytes) : bytes));
  return 0;
}
