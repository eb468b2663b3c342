// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/memory_budget.h"

#include <unistd.h>

#include <cmath>

namespace quillmere {

uint64_t DefaultMemoryBudgetMiB(uint64_t physical_bytes) { return physical_bytes / 2 / kMiB; }

uint64_t MemoryBudgetFromSetting(const QString& text, uint64_t fallback_bytes) {
  bool ok = false;
  const double mib = text.trimmed().toDouble(&ok);
  // Beyond 2^63 bytes no machine could hold it, and the conversion would
  // overflow.
  constexpr double kLargest = 9.2e18 / static_cast<double>(kMiB);
  if (!ok || !std::isfinite(mib) || mib < 0 || mib > kLargest) return fallback_bytes;
  if (mib == 0) return 0;
  const double bytes = std::round(mib * static_cast<double>(kMiB));
  return bytes < 1 ? 1 : static_cast<uint64_t>(bytes);
}

}  // namespace quillmere
