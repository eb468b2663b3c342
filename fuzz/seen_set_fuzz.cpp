// SPDX-License-Identifier: GPL-3.0-or-later
// The set of seen keys against std::unordered_set: every insertion reports
// "new" exactly when the key was not there, through growth, reservations,
// marks and rollbacks, keys of any bytes and length (the empty key
// included), and hashes that collide on purpose.
#include <fuzzer/FuzzedDataProvider.h>

#include <unordered_set>

#include "engine/decide/seen_set.h"
#include "fuzz/fuzz_support.h"

namespace {

uint64_t TwoBitHash(std::string_view key) {
  return quillmere::SeenSet::Hash(key) & 0xC000000000000003ull;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quillmere::SeenSet;
  FuzzedDataProvider in(data, size);
  const bool colliding = in.ConsumeBool();
  SeenSet seen(in.ConsumeIntegralInRange<int>(0, 5), colliding ? &TwoBitHash : nullptr);
  std::unordered_set<std::string> reference;
  std::vector<std::string> keys;
  SeenSet::Mark mark = seen.GetMark();
  std::unordered_set<std::string> at_mark;
  auto insert = [&](const std::string& key) {
    SeenSet::Outcome outcome = seen.Insert(key, seen.hash_function()(key));
    FUZZ_CHECK(outcome != SeenSet::Outcome::kFull);
    return outcome == SeenSet::Outcome::kNew;
  };
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
        seen.Reserve(in.ConsumeIntegralInRange<size_t>(0, 4096));
        break;
      case 1:
        mark = seen.GetMark();
        at_mark = reference;
        break;
      case 2:
        seen.Rollback(mark);
        reference = at_mark;
        break;
      case 3:
      case 4:
        // Again a key seen before (perhaps forgotten since).
        if (!keys.empty()) {
          const std::string& key = keys[in.ConsumeIntegralInRange<size_t>(0, keys.size() - 1)];
          const bool fresh = reference.insert(key).second;
          FUZZ_CHECK(insert(key) == fresh);
          break;
        }
        [[fallthrough]];
      default: {
        std::string key = in.ConsumeRandomLengthString(300);
        if (in.ConsumeIntegralInRange<int>(0, 31) == 0) key.append(5000, 'z');
        const bool fresh = reference.insert(key).second;
        FUZZ_CHECK(insert(key) == fresh);
        if (fresh) keys.push_back(std::move(key));
        break;
      }
    }
    FUZZ_CHECK(seen.size() == reference.size());
  }
  for (const std::string& key : reference) {
    const SeenSet::Found found = seen.Find(key, seen.hash_function()(key), mark);
    FUZZ_CHECK(found == (at_mark.count(key) ? SeenSet::Found::kBefore : SeenSet::Found::kSince));
  }
  return 0;
}
