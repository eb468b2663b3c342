// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text/unit_batch.h"

#include <immintrin.h>

#include <cstdlib>
#include <cstring>

#include "engine/text/csv_scan.h"
#include "engine/text/cutting_rules.h"
#include "engine/text/key_hash.h"
#include "engine/text/text_codec.h"

namespace quillmere {
namespace {

// Calls found(offset) for every byte equal to `c` in [begin, end), in order.
template <typename Found>
__attribute__((target("avx2"))) void ScanAvx2(const char* text, size_t begin, size_t end, char c,
                                              const Found& found) {
  const __m256i needle = _mm256_set1_epi8(c);
  size_t i = begin;
  for (; i + 32 <= end; i += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
    uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, needle)));
    while (mask != 0) {
      found(i + static_cast<size_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
  for (; i < end; ++i) {
    if (text[i] == c) found(i);
  }
}

template <typename Found>
void ScanPlain(const char* text, size_t begin, size_t end, char c, const Found& found) {
  for (size_t i = begin; i < end;) {
    const void* hit = std::memchr(text + i, c, end - i);
    if (hit == nullptr) return;
    size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text);
    found(at);
    i = at + 1;
  }
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

template <typename Found>
void ScanByte(const char* text, size_t begin, size_t end, char c, const Found& found) {
  if (HaveAvx2()) {
    ScanAvx2(text, begin, end, c, found);
  } else {
    ScanPlain(text, begin, end, c, found);
  }
}

}  // namespace

void UnitBatch::Free::operator()(char* p) const { std::free(p); }

bool UnitBatch::Reserve(size_t bytes, size_t keep) {
  if (bytes <= capacity_) return true;
  // realloc moves a large block by remapping its pages, without copying.
  char* grown;
  if (owner_ == nullptr) {
    // The memory was given away (or never taken): the kept bytes are
    // copied from where the data still is.
    grown = static_cast<char*>(std::malloc(bytes));
    if (grown == nullptr) return false;
    if (keep > 0) std::memcpy(grown, data_, keep);
  } else {
    grown = static_cast<char*>(std::realloc(owner_.get(), bytes));
    if (grown == nullptr) return false;
    (void)owner_.release();
  }
  owner_.reset(grown);
  data_ = grown;
  capacity_ = bytes;
  return true;
}

void UnitBatch::Shrink(size_t normal) {
  if (capacity_ <= 4 * normal) return;
  owner_.reset();
  data_ = nullptr;
  capacity_ = 0;
  size_ = 0;
}

size_t UnitBatch::KeptRun(size_t i, std::string_view eol, std::string_view* text) const {
  const size_t n = units.size();
  size_t stop = size_t{units[i].text_offset} + units[i].text_length;
  size_t next = i + 1;
  while (next < n && kept[next] == kKept && units[next].text_offset == stop + eol.size() &&
         std::memcmp(data_ + stop, eol.data(), eol.size()) == 0) {
    stop = size_t{units[next].text_offset} + units[next].text_length;
    ++next;
  }
  *text = std::string_view(data_ + units[i].text_offset, stop - units[i].text_offset);
  return next;
}

void UnitBatch::AddUnit(size_t begin, size_t end, UnitBranch how, const CutOptions& options) {
  Unit u;
  u.text_offset = static_cast<uint32_t>(begin);
  u.text_length = static_cast<uint32_t>(end - begin);
  uint8_t flags = static_cast<uint8_t>(how);
  size_t offset = 0, length = end - begin;
  // Without a key option every key is its text: no call on the hot path.
  if (options.key.identity() ||
      (options.key.ascii_is_key() && IsAscii(std::string_view(data_ + begin, end - begin)))) {
    u.key_offset = u.text_offset;
  } else if (options.key.Make(std::string_view(data_ + begin, end - begin), &keys, &key_scratch_,
                              &offset, &length)) {
    u.key_offset = static_cast<uint32_t>(offset);
    flags |= kLowered;
  } else {
    u.key_offset = static_cast<uint32_t>(begin + offset);
  }
  u.key_length = static_cast<uint32_t>(length);
  units.push_back(u);
  branch.push_back(flags);
}

void UnitBatch::AddEntity(size_t begin, size_t end, const CutOptions& options) {
  ++entities;
  if (!options.cut_line_breaks) {
    AddUnit(begin, end, UnitBranch::kWhole, options);
    return;
  }
  const std::string_view entity(data_ + begin, end - begin);
  if (CutAtLineBreaks(entity, &scratch_, &pieces_)) {
    // The pieces lie within the entity.
    for (std::string_view piece : pieces_) {
      const size_t at = static_cast<size_t>(piece.data() - data_);
      AddUnit(at, at + piece.size(), UnitBranch::kPiece, options);
    }
  } else {
    AddUnit(begin, end, UnitBranch::kStayedWhole, options);
  }
}

void UnitBatch::Cut(const CutOptions& options, bool is_last) {
  units.clear();
  branch.clear();
  keys.clear();
  entities = 0;
  const char* text = data_;
  const size_t n = size_;
  size_t start = 0;
  if (options.mode == SeparatorMode::kLines && options.key.csv()) {
    // Records: a line feed inside quotes is part of the record. The text
    // starts at a record's start.
    while (start < n) {
      bool quoted = false;
      const size_t at = CsvRecordEnd(text, start, n, &quoted);
      if (at == n) break;
      size_t stop = at;
      if (stop > start && text[stop - 1] == '\r') --stop;
      AddEntity(start, stop, options);
      start = at + 1;
    }
    // A quote never closed makes the rest one record, as does a last
    // record without its line end.
    if (is_last && start < n) AddEntity(start, n, options);
  } else if (options.mode == SeparatorMode::kLines) {
    ScanByte(text, 0, n, '\n', [&](size_t at) {
      size_t stop = at;
      if (stop > start && text[stop - 1] == '\r') --stop;
      AddEntity(start, stop, options);
      start = at + 1;
    });
    // A last line without its line end is a line; nothing follows a final
    // line end.
    if (is_last && start < n) AddEntity(start, n, options);
  } else if (options.separator.size() == 1) {
    ScanByte(text, 0, n, options.separator[0], [&](size_t at) {
      AddEntity(start, at, options);
      start = at + 1;
    });
    if (is_last) AddEntity(start, n, options);
  } else if (!options.separator.empty()) {
    const std::string_view sep = options.separator;
    for (;;) {
      const void* hit = n - start >= sep.size()
                            ? memmem(text + start, n - start, sep.data(), sep.size())
                            : nullptr;
      if (hit == nullptr) break;
      const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text);
      AddEntity(start, at, options);
      start = at + sep.size();
    }
    if (is_last) AddEntity(start, n, options);
  } else if (is_last) {
    // An empty separator: the whole text is one entity.
    AddEntity(0, n, options);
  }
  // Hashes in one pass of their own: the loop stays small and predictable.
  const auto hash = options.hash != nullptr ? options.hash : &KeyHash;
  for (size_t i = 0; i < units.size(); ++i) units[i].hash = hash(Key(i));
  kept.assign(units.size(), 0);
}

}  // namespace quillmere
