// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text/entity_bounds.h"

#include <cstring>

#include "engine/text/csv_scan.h"

namespace quillmere {

std::string_view BoundaryText(SeparatorMode mode, std::string_view separator) {
  return mode == SeparatorMode::kLines ? std::string_view("\n") : separator;
}

bool FoundFromAnywhere(std::string_view boundary) {
  if (boundary.empty()) return false;
  for (size_t k = 1; k < boundary.size(); ++k) {
    if (boundary.substr(0, k) == boundary.substr(boundary.size() - k)) return false;
  }
  return true;
}

BoundaryScanner::BoundaryScanner(std::string boundary, bool csv)
    : boundary_text_(std::move(boundary)), csv_(csv) {}

size_t BoundaryScanner::LastBefore(const char* text, size_t end) {
  if (csv_) {
    // From front to back: whether a line feed is inside quotes depends on
    // every quote before it.
    while (scan_from_ < end) {
      const size_t at = CsvRecordEnd(text, scan_from_, end, &quoted_);
      if (at == end) {
        scan_from_ = end;
        break;
      }
      boundary_ = at + 1;
      scan_from_ = at + 1;
    }
    return boundary_;
  }
  const size_t len = boundary_text_.size();
  if (len == 1) {
    const void* hit = memrchr(text, boundary_text_[0], end);
    return hit == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(hit) - text) + 1;
  }
  if (len == 0) return 0;
  // Boundary texts of several bytes are found left to right, never
  // overlapping: the scan goes on from the end of the last one found.
  while (end - scan_from_ >= len) {
    const void* hit = memmem(text + scan_from_, end - scan_from_, boundary_text_.data(), len);
    if (hit == nullptr) {
      // One may still straddle the end of the text so far.
      scan_from_ = end - (len - 1);
      break;
    }
    boundary_ = static_cast<size_t>(static_cast<const char*>(hit) - text) + len;
    scan_from_ = boundary_;
  }
  return boundary_;
}

size_t BoundaryScanner::FirstEndSoFar(const char* text, size_t end) {
  if (boundary_ > 0) return boundary_;
  const size_t len = boundary_text_.size();
  if (len == 0) return std::string_view::npos;
  if (csv_) {
    const size_t at = CsvRecordEnd(text, scan_from_, end, &quoted_);
    scan_from_ = at;
    if (at == end) return std::string_view::npos;
    boundary_ = at + 1;
    return boundary_;
  }
  if (end - scan_from_ >= len) {
    const void* hit = memmem(text + scan_from_, end - scan_from_, boundary_text_.data(), len);
    if (hit != nullptr) {
      boundary_ = static_cast<size_t>(static_cast<const char*>(hit) - text) + len;
      return boundary_;
    }
    // One may still straddle the end of the text so far.
    scan_from_ = end - (len - 1);
  }
  return std::string_view::npos;
}

size_t BoundaryScanner::FirstEnd(std::string_view text) const {
  if (boundary_text_.empty()) return std::string_view::npos;
  if (csv_) {
    bool quoted = false;
    const size_t at = CsvRecordEnd(text.data(), 0, text.size(), &quoted);
    return at == text.size() ? std::string_view::npos : at + 1;
  }
  const size_t hit = text.find(boundary_text_);
  return hit == std::string_view::npos ? hit : hit + boundary_text_.size();
}

}  // namespace quillmere
