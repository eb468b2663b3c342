// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/entity_splitter.h"

#include <algorithm>
#include <cstring>

namespace quillmere {

std::string SeparatorFor(SeparatorMode mode, std::string_view custom_text) {
  switch (mode) {
    case SeparatorMode::kLines:
      return {};
    case SeparatorMode::kTabs:
      return "\t";
    case SeparatorMode::kSpaces:
      return " ";
    case SeparatorMode::kCustom: {
      size_t first = custom_text.find_first_not_of(' ');
      if (first == std::string_view::npos) return {};
      size_t last = custom_text.find_last_not_of(' ');
      return std::string(custom_text.substr(first, last - first + 1));
    }
  }
  return {};
}

EntityReader::EntityReader(SequentialFile* file, SeparatorMode mode, std::string separator,
                           size_t block_size)
    : file_(file),
      lines_(mode == SeparatorMode::kLines),
      separator_(std::move(separator)),
      block_size_(block_size < 16 ? 16 : block_size) {
  buffer_.resize(block_size_);
}

bool EntityReader::Fill() {
  // Keep the unfinished entity, drop what was handed out already.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    scan_from_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() - end_ < block_size_ / 2) buffer_.resize(buffer_.size() * 2);
  size_t got = 0;
  status_ = file_->Read(buffer_.size() - end_, buffer_.data() + end_, &got);
  if (!status_.ok()) return false;
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ += got;
  bytes_read_ += got;
  return true;
}

bool EntityReader::FindSeparator(size_t* at) {
  const char* base = buffer_.data();
  if (lines_) {
    const void* hit = std::memchr(base + scan_from_, '\n', end_ - scan_from_);
    if (hit == nullptr) {
      scan_from_ = end_;
      return false;
    }
    *at = static_cast<const char*>(hit) - base;
    return true;
  }
  size_t len = separator_.size();
  if (len == 1) {
    const void* hit = std::memchr(base + scan_from_, separator_[0], end_ - scan_from_);
    if (hit == nullptr) {
      scan_from_ = end_;
      return false;
    }
    *at = static_cast<const char*>(hit) - base;
    return true;
  }
  if (end_ - scan_from_ >= len) {
    const void* hit = memmem(base + scan_from_, end_ - scan_from_, separator_.data(), len);
    if (hit != nullptr) {
      *at = static_cast<const char*>(hit) - base;
      return true;
    }
  }
  // A separator may straddle the end of what has been read so far.
  if (end_ - scan_from_ >= len) scan_from_ = end_ - (len - 1);
  return false;
}

bool EntityReader::TakeBuffered(std::string_view* entity) {
  size_t at;
  if ((!lines_ && separator_.empty()) || !FindSeparator(&at)) return false;
  size_t stop = at;
  size_t sep_len = lines_ ? 1 : separator_.size();
  if (lines_ && stop > begin_ && buffer_[stop - 1] == '\r') --stop;
  *entity = std::string_view(buffer_.data() + begin_, stop - begin_);
  begin_ = at + sep_len;
  scan_from_ = begin_;
  return true;
}

bool EntityReader::Next(std::string_view* entity) {
  if (finished_) return false;
  for (;;) {
    if (TakeBuffered(entity)) return true;
    if (eof_) break;
    if (!Fill()) {
      if (!status_.ok()) {
        finished_ = true;
        return false;
      }
    }
  }
  finished_ = true;
  if (bytes_read_ == 0) return false;
  // What follows the last separator: always an entity outside lines mode
  // (possibly empty); in lines mode only when a last line lacks its end.
  if (lines_ && begin_ == end_) return false;
  *entity = std::string_view(buffer_.data() + begin_, end_ - begin_);
  begin_ = end_;
  return true;
}

bool CutAtLineBreaks(std::string_view entity, std::string* scratch,
                     std::vector<std::string_view>* pieces) {
  pieces->clear();
  if (entity.find_first_of("\r\n") == std::string_view::npos) return false;
  // The replacements (CR LF -> CR twice, then LF -> CR) only ever join a CR
  // with the LF right after it, so each run of CR and LF characters turns
  // into some number k of CRs on its own, and the text between runs is
  // never touched: the pieces are the texts between the runs, with k - 1
  // empty pieces for a run of k. A run is usually one or two characters.
  std::string& run = *scratch;
  size_t start = 0;
  size_t i = 0;
  const size_t n = entity.size();
  while (i < n) {
    char c = entity[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    size_t run_end = i;
    while (run_end < n && (entity[run_end] == '\r' || entity[run_end] == '\n')) ++run_end;
    run.assign(entity.substr(i, run_end - i));
    for (int pass = 0; pass < 2; ++pass) {
      size_t out = 0;
      for (size_t r = 0; r < run.size(); ++r) {
        bool joins = run[r] == '\r' && r + 1 < run.size() && run[r + 1] == '\n';
        run[out++] = run[r];
        if (joins) ++r;
      }
      run.resize(out);
    }
    pieces->push_back(entity.substr(start, i - start));
    for (size_t k = 1; k < run.size(); ++k) pieces->push_back(entity.substr(run_end, 0));
    start = i = run_end;
  }
  pieces->push_back(entity.substr(start));
  return true;
}

}  // namespace quillmere
