// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text/block_source.h"

#include <cstring>

namespace quillmere {

BlockSource::BlockSource(SequentialFile* file, SeparatorMode mode, std::string separator,
                         size_t block_size)
    : file_(file),
      boundaries_(std::string(BoundaryText(mode, separator))),
      block_size_(block_size < 64 ? 64 : block_size) {}

BlockSource::BlockSource(SequentialFile* file, const CutOptions& cut, size_t block_size)
    : file_(file),
      boundaries_(std::string(BoundaryText(cut.mode, cut.separator)),
                  cut.mode == SeparatorMode::kLines && cut.key.csv()),
      block_size_(block_size < 64 ? 64 : block_size),
      header_wanted_(cut.key.header()) {}

bool BlockSource::Grow(UnitBatch* batch, size_t have) {
  // No boundary in a full block: the entity is longer than a block.
  if (entity_limit_ > 0 && batch->capacity() * 2 > std::max<uint64_t>(entity_limit_, block_size_)) {
    status_ = Status::Error(Status::Code::kIoError,
                            "An entity is larger than the memory the run may use");
    done_ = true;
    return false;
  }
  if (!batch->Reserve(batch->capacity() * 2, have)) {
    status_ = Status::Error(Status::Code::kIoError, "Out of memory");
    done_ = true;
    return false;
  }
  return true;
}

bool BlockSource::TakeHeader(UnitBatch* batch) {
  header_wanted_ = false;
  if (!batch->Reserve(block_size_, 0)) {
    status_ = Status::Error(Status::Code::kIoError, "Out of memory");
    done_ = true;
    return false;
  }
  size_t have = 0;
  // The scan goes on where it stopped: a long header read a little at a
  // time is scanned once.
  BoundaryScanner first(boundaries_.boundary(), boundaries_.csv());
  for (;;) {
    if (have == batch->capacity() && !Grow(batch, have)) return false;
    size_t got = 0;
    status_ = file_->Read(batch->capacity() - have, batch->data() + have, &got);
    if (!status_.ok()) {
      done_ = true;
      return false;
    }
    have += got;
    bytes_read_ += got;
    const size_t end = first.FirstEndSoFar(batch->data(), have);
    if (got != 0 && end == std::string_view::npos) continue;
    // Without a boundary, the whole input is the header.
    const bool ended = end != std::string_view::npos;
    size_t stop = ended ? end : have;
    has_header_ = have > 0;
    carry_.assign(batch->data() + stop, have - stop);
    if (ended) {
      --stop;  // the line feed, and a CR before it
      header_line_end_ = "\n";
      if (stop > 0 && batch->data()[stop - 1] == '\r') {
        --stop;
        header_line_end_ = "\r\n";
      }
    }
    header_.assign(batch->data(), stop);
    if (got == 0 && carry_.empty()) {
      done_ = true;
      return false;
    }
    return true;
  }
}

bool BlockSource::Next(UnitBatch* batch) {
  if (!pending_failure_.ok()) {
    status_ = pending_failure_;
    pending_failure_ = Status::Ok();
  }
  if (done_) return false;
  if (header_wanted_ && !TakeHeader(batch)) return false;
  size_t have = carry_.size();
  if (!batch->Reserve(std::max(block_size_, have + block_size_ / 2), 0)) {
    status_ = Status::Error(Status::Code::kIoError, "Out of memory");
    done_ = true;
    return false;
  }
  std::memcpy(batch->data(), carry_.data(), have);
  carry_.clear();
  boundaries_.Restart();
  for (;;) {
    if (have == batch->capacity() && !Grow(batch, have)) return false;
    size_t got = 0;
    status_ = file_->Read(batch->capacity() - have, batch->data() + have, &got);
    if (!status_.ok()) {
      done_ = true;
      // The entities read whole before the failure go on as a block; the
      // failure is what the next call brings.
      const size_t boundary = have > 0 ? boundaries_.LastBefore(batch->data(), have) : 0;
      if (boundary == 0) return false;
      pending_failure_ = status_;
      status_ = Status::Ok();
      batch->set_size(boundary);
      batch->last = false;
      batch->bytes_read = bytes_read_ - (have - boundary);
      return true;
    }
    if (got == 0) {
      // The rest is the last block; an input without a byte has none.
      done_ = true;
      if (bytes_read_ == 0) return false;
      batch->set_size(have);
      batch->last = true;
      batch->bytes_read = bytes_read_;
      return true;
    }
    have += got;
    bytes_read_ += got;
    // Read on until the block is full, so that blocks are of a useful size
    // even from a pipe that brings a little at a time.
    if (have < batch->capacity()) continue;
    const size_t boundary = boundaries_.LastBefore(batch->data(), have);
    if (boundary == 0) continue;
    carry_.assign(batch->data() + boundary, have - boundary);
    batch->set_size(boundary);
    batch->last = false;
    batch->bytes_read = bytes_read_ - carry_.size();
    return true;
  }
}

}  // namespace quillmere
