// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting a text into entities as it streams in, a block at a time, in every
// separator mode, at any block size and with reads of any length, gives the
// entities of cutting the whole text at once. Outside lines mode, joining the
// entities with the separator gives the text back; in lines mode no entity
// holds a line end.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>

#include "engine/text/block_source.h"
#include "engine/text/cutting_rules.h"
#include "fuzz/fuzz_support.h"

namespace {

using quillmere::SeparatorMode;

std::vector<std::string> CutWhole(const std::string& text, SeparatorMode mode,
                                  const std::string& sep) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  if (mode == SeparatorMode::kLines) {
    size_t start = 0;
    for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
      size_t end = lf > start && text[lf - 1] == '\r' ? lf - 1 : lf;
      out.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
  }
  if (sep.empty()) return {text};
  size_t start = 0;
  for (size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + sep.size()) {
    out.push_back(text.substr(start, at - start));
  }
  out.push_back(text.substr(start));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const auto mode = static_cast<SeparatorMode>(in.ConsumeIntegralInRange<int>(0, 3));
  const size_t block = in.ConsumeIntegralInRange<size_t>(0, 100);
  std::vector<size_t> reads = {in.ConsumeIntegralInRange<size_t>(1, 7),
                               in.ConsumeIntegralInRange<size_t>(1, 300)};
  // Longer than the smallest block on purpose.
  const std::string custom = in.ConsumeRandomLengthString(40);
  const std::string text = in.ConsumeRemainingBytesAsString();

  const std::string sep = quillmere::SeparatorFor(mode, custom);
  if (mode == SeparatorMode::kCustom) {
    FUZZ_CHECK(custom.find(sep) != std::string::npos);
    FUZZ_CHECK(sep.empty() || (sep.front() != ' ' && sep.back() != ' '));
  }

  const std::vector<std::string> whole = CutWhole(text, mode, sep);

  // Blocks cut at entity boundaries, each cut on its own and in reverse
  // order, give the same entities.
  quillmere::fuzz::ChunkedFile file(text, reads);
  quillmere::BlockSource source(&file, mode, sep, block);
  quillmere::CutOptions cut;
  cut.mode = mode;
  cut.separator = sep;
  std::vector<std::unique_ptr<quillmere::UnitBatch>> batches;
  for (;;) {
    batches.push_back(std::make_unique<quillmere::UnitBatch>());
    if (!source.Next(batches.back().get())) {
      batches.pop_back();
      break;
    }
    FUZZ_CHECK(batches.back()->size() > 0 || batches.back()->last);
  }
  FUZZ_CHECK(source.status().ok());
  FUZZ_CHECK(source.bytes_read() == text.size());
  FUZZ_CHECK(!source.Next(batches.empty() ? nullptr : batches.back().get()));
  for (auto it = batches.rbegin(); it != batches.rend(); ++it) (*it)->Cut(cut, (*it)->last);
  std::vector<std::string> by_block;
  for (const auto& batch : batches) {
    FUZZ_CHECK(!batch->last || batch.get() == batches.back().get());
    for (size_t i = 0; i < batch->units.size(); ++i) by_block.emplace_back(batch->Text(i));
  }
  FUZZ_CHECK(by_block == whole);

  if (mode == SeparatorMode::kLines) {
    for (const std::string& e : by_block) FUZZ_CHECK(e.find('\n') == std::string::npos);
  } else if (!text.empty()) {
    std::string joined;
    for (size_t i = 0; i < by_block.size(); ++i) joined += (i > 0 ? sep : "") + by_block[i];
    FUZZ_CHECK(joined == text);
  }
  return 0;
}
