// SPDX-License-Identifier: GPL-3.0-or-later
// The set of seen keys against std::unordered_set: every insertion reports
// "new" exactly when the key was not there, through growth, reservations and
// keys of any bytes and length (the empty key included).
#include <fuzzer/FuzzedDataProvider.h>

#include <unordered_set>

#include "engine/seen_set.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  quillmere::SeenSet seen(in.ConsumeIntegralInRange<size_t>(0, 64));
  std::unordered_set<std::string> reference;
  std::vector<std::string> keys;
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        seen.Reserve(in.ConsumeIntegralInRange<size_t>(0, 4096));
        break;
      case 1:
      case 2:
        // Again a key seen before.
        if (!keys.empty()) {
          const std::string& key = keys[in.ConsumeIntegralInRange<size_t>(0, keys.size() - 1)];
          FUZZ_CHECK(!seen.Insert(key));
          break;
        }
        [[fallthrough]];
      default: {
        std::string key = in.ConsumeRandomLengthString(300);
        bool fresh = reference.insert(key).second;
        FUZZ_CHECK(seen.Insert(key) == fresh);
        if (fresh) keys.push_back(std::move(key));
        break;
      }
    }
    FUZZ_CHECK(seen.size() == reference.size());
  }
  return 0;
}
