// SPDX-License-Identifier: GPL-3.0-or-later
// The decision for batches of units against std::unordered_set: the first
// unit of every key in a run of batches is kept, on one to four threads,
// with hashes that collide on purpose, whatever bytes the lines hold.
#include <fuzzer/FuzzedDataProvider.h>
#include <tbb/task_arena.h>

#include <cstring>
#include <string>
#include <unordered_set>

#include "engine/decide/batch_decider.h"
#include "fuzz/fuzz_support.h"

namespace {

uint64_t OneBit(std::string_view key) {
  return quillmere::SeenSet::Hash(key) & 0x8000000000000001ull;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quillmere::SeenSet;
  FuzzedDataProvider in(data, size);
  const int threads = in.ConsumeIntegralInRange<int>(1, 4);
  const bool colliding = in.ConsumeBool();
  const int bits = in.ConsumeIntegralInRange<int>(0, 6);
  SeenSet set(bits, colliding ? &OneBit : nullptr);
  quillmere::BatchDecider decider(&set, threads);
  tbb::task_arena arena(threads);
  quillmere::CutOptions cut;
  cut.hash = colliding ? &OneBit : nullptr;
  std::unordered_set<std::string> seen;
  while (in.remaining_bytes() > 0) {
    // A batch of lines; sometimes many copies, so that the batch is decided
    // in parallel.
    std::string text = in.ConsumeRandomLengthString(2000);
    const int copies = in.ConsumeIntegralInRange<int>(1, 8);
    std::string all;
    for (int i = 0; i < copies; ++i) all += text + "\n";
    quillmere::UnitBatch batch;
    FUZZ_CHECK(batch.Reserve(all.size() + 1, 0));
    std::memcpy(batch.data(), all.data(), all.size());
    batch.set_size(all.size());
    batch.Cut(cut, /*last=*/true);
    bool ok = false;
    arena.execute([&] { ok = decider.Decide(&batch); });
    FUZZ_CHECK(ok);
    for (size_t i = 0; i < batch.units.size(); ++i) {
      const bool fresh = seen.insert(std::string(batch.Key(i))).second;
      FUZZ_CHECK((batch.kept[i] != 0) == fresh);
    }
    FUZZ_CHECK(set.size() == seen.size());
  }
  return 0;
}
