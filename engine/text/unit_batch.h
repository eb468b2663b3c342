// SPDX-License-Identifier: GPL-3.0-or-later
// A block of an input on its way through a run: the block's text, which ends
// at an entity boundary, cut into units (the entities, or the pieces of
// entities cut at their line breaks), each with its key and the key's hash,
// and, once decided, whether each unit is kept.
//
// A batch is owned by one stage of the pipeline at a time; its buffers are
// reused from block to block, so that a run takes its memory once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "engine/text/key_rule.h"
#include "engine/text/separator_mode.h"

namespace quillmere {

// How a unit reached the duplicate decision, for the step numbers an error
// report names.
enum class UnitBranch : uint8_t {
  kWhole = 0,        // lines mode, or no cutting at line breaks
  kPiece = 1,        // a piece of an entity cut at its line breaks
  kStayedWhole = 2,  // an entity without line breaks, with cutting asked for
};

struct Unit {
  uint64_t hash = 0;
  uint32_t text_offset = 0;  // in the batch's text
  uint32_t text_length = 0;
  uint32_t key_offset = 0;  // in the text, or in `keys` when kLowered
  uint32_t key_length = 0;
};

// Which of the text's bytes are units, and what their keys are.
struct CutOptions {
  SeparatorMode mode = SeparatorMode::kLines;
  std::string separator;  // "" in lines mode
  bool cut_line_breaks = false;
  // What is compared of each unit; with csv() (lines mode), an entity is a
  // record, which ends at a line feed outside quotes.
  KeyRule key;
  uint64_t (*hash)(std::string_view key) = nullptr;  // nullptr: the seen set's
};

class UnitBatch {
 public:
  UnitBatch() = default;
  UnitBatch(const UnitBatch&) = delete;
  UnitBatch& operator=(const UnitBatch&) = delete;

  // The text: `size` bytes at data(). Written by the block source.
  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  // Grows the text buffer to at least `bytes`, keeping its first `keep`
  // bytes. False when memory ran out.
  bool Reserve(size_t bytes, size_t keep);
  void set_size(size_t size) { size_ = size; }
  // Gives back a text buffer that grew far beyond `normal` bytes.
  void Shrink(size_t normal);

  // Cuts the text into units. `last`: the text ends the input, so what
  // follows the last separator is an entity too (in lines mode only when
  // it is not empty); otherwise the text ends with a separator. Fills the
  // units, their keys, hashes and branches; clears the decisions.
  void Cut(const CutOptions& options, bool last);

  std::vector<Unit> units;
  std::vector<uint8_t> branch;  // UnitBranch per unit, | kLowered
  std::vector<uint8_t> kept;    // per unit, once decided: one of the values below
  static constexpr uint8_t kRemoved = 0;
  static constexpr uint8_t kKept = 1;
  static constexpr uint8_t kInBase = 2;  // removed: the key is in the set's base
  std::string keys;                      // keys that are not a part of their text
  size_t entities = 0;                   // entities before cutting at line breaks

  // Set by the pipeline.
  uint64_t first_position = 0;  // the run's number of the first unit
  uint64_t bytes_read = 0;      // of the input, once this block was read
  bool last = false;
  bool is_cut = false;  // Cut has been called on this text

  static constexpr uint8_t kLowered = 0x80;

  std::string_view Text(size_t i) const {
    return {data_ + units[i].text_offset, units[i].text_length};
  }
  std::string_view Key(size_t i) const {
    const char* base = (branch[i] & kLowered) ? keys.data() : data_;
    return {base + units[i].key_offset, units[i].key_length};
  }
  UnitBranch Branch(size_t i) const { return static_cast<UnitBranch>(branch[i] & 3); }
  // The kept units from `i` on that follow one another in the text, each
  // parted from the next by exactly `eol`: one piece of text, from the
  // first's start to the last's end, with the line ends between them.
  // Returns the unit after the last (at least i + 1) and sets *text.
  size_t KeptRun(size_t i, std::string_view eol, std::string_view* text) const;

  // The text's memory, for the seen set to keep instead of copying a long
  // key out of it: the text stays readable (the taker keeps it alive for
  // as long as the batch reads it), and the next block gets memory anew.
  struct Free {
    void operator()(char* p) const;
  };
  std::unique_ptr<char, Free> ReleaseText() {
    capacity_ = 0;
    return std::move(owner_);
  }
  // Takes back memory released but not kept.
  void Readopt(std::unique_ptr<char, Free> text) {
    if (text.get() != data_) return;
    owner_ = std::move(text);
    capacity_ = size_;
  }

 private:
  void AddUnit(size_t begin, size_t end, UnitBranch how, const CutOptions& options);
  void AddEntity(size_t begin, size_t end, const CutOptions& options);

  char* data_ = nullptr;
  std::unique_ptr<char, Free> owner_;  // data_'s memory, unless given away
  size_t size_ = 0;
  size_t capacity_ = 0;
  std::string scratch_;
  std::vector<std::string_view> pieces_;
  KeyScratch key_scratch_;
};

}  // namespace quillmere
