// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpi/pieces.h"

#include <algorithm>

#include "engine/text/entity_bounds.h"
#include "engine/text/text_codec.h"

namespace quillmere {
namespace {

__extension__ typedef unsigned __int128 Wide;

Status NamedBy(const Status& s, const std::string& name) { return s.ok() ? s : s.WithPath(name); }

// Bytes [begin, end) of a file read at offsets, as a file read from front
// to back. Failures are named by the file as listed.
class RangeFile final : public SequentialFile {
 public:
  RangeFile(std::unique_ptr<RandomAccessFile> file, uint64_t begin, uint64_t end, std::string name)
      : file_(std::move(file)), at_(begin), end_(end), name_(std::move(name)) {}
  Status Read(size_t n, char* scratch, size_t* read) override {
    *read = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n, end_ - at_));
    while (*read < want) {
      size_t got = 0;
      Status s = file_->Read(at_, want - *read, scratch + *read, &got);
      if (!s.ok()) return NamedBy(s, name_);
      if (got == 0) break;  // the file shrank: what is there is all
      *read += got;
      at_ += got;
    }
    return Status::Ok();
  }

 private:
  std::unique_ptr<RandomAccessFile> file_;
  uint64_t at_, end_;
  std::string name_;
};

// The first entity boundary at or after `x` in the file: the end of the
// first boundary text that ends there or later, or the file's end. Only
// for boundary texts found from anywhere.
Status BoundaryAtOrAfter(Env* env, const FilePlan& f, const BoundaryScanner& scanner, uint64_t x,
                         uint64_t* boundary) {
  *boundary = f.size;
  if (x >= f.size) return Status::Ok();
  const uint64_t len = scanner.boundary().size();
  const uint64_t signature = SignatureOf(f.encoding).size();
  uint64_t from = std::max<uint64_t>(x >= len ? x - len : 0, signature);
  std::unique_ptr<RandomAccessFile> file;
  Status s = env->NewRandomAccessFile(f.path, &file);
  if (!s.ok()) return NamedBy(s, f.listed);
  std::string buffer(size_t{1} << 16, '\0');
  while (from < f.size) {
    size_t got = 0;
    s = file->Read(from, buffer.size(), buffer.data(), &got);
    if (!s.ok()) return NamedBy(s, f.listed);
    if (got == 0) break;
    const size_t hit = scanner.FirstEnd(std::string_view(buffer.data(), got));
    if (hit != std::string_view::npos) {
      *boundary = std::min(f.size, from + hit);
      return Status::Ok();
    }
    if (got < len) break;
    // A boundary text may straddle the end of what was read.
    from += got - (len - 1);
  }
  return Status::Ok();
}

}  // namespace

std::vector<Piece> AssignPieces(Env* env, std::vector<FilePlan>* files,
                                const std::vector<bool>& decided, int rank, int ranks,
                                const std::string& boundary) {
  uint64_t total = 0;
  for (size_t i = 0; i < files->size(); ++i) {
    if (!decided[i]) continue;
    (*files)[i].start = total;
    total += (*files)[i].size;
  }
  const uint64_t n = static_cast<uint64_t>(ranks);
  const uint64_t r = static_cast<uint64_t>(rank);
  auto share_start = [&](uint64_t k) {
    return static_cast<uint64_t>((static_cast<Wide>(total) * k) / n);
  };
  // Rank r reads the bytes of the r-th equal share of them all.
  const uint64_t lo = share_start(r), hi = share_start(r + 1);
  const BoundaryScanner scanner(boundary);
  std::vector<Piece> pieces;
  for (size_t i = 0; i < files->size(); ++i) {
    if (!decided[i]) continue;
    const FilePlan& f = (*files)[i];
    const uint64_t s = f.start, e = f.start + f.size;
    Piece p;
    p.file = i;
    if (!f.splittable) {
      // Whole, by the rank whose share it starts in.
      if (s >= lo && (s < hi || (r + 1 == n && s == hi))) {
        p.end = f.size;
        p.last = true;
        pieces.push_back(std::move(p));
      }
      continue;
    }
    if (e <= lo || s >= hi) continue;
    uint64_t a = std::max(s, lo) - s, b = std::min(e, hi) - s;
    if (a > 0) p.bounds_failure = BoundaryAtOrAfter(env, f, scanner, a, &a);
    if (p.bounds_failure.ok() && b < f.size) {
      p.bounds_failure = BoundaryAtOrAfter(env, f, scanner, b, &b);
    }
    if (!p.bounds_failure.ok()) {
      pieces.push_back(std::move(p));
      continue;
    }
    p.begin = a;
    p.end = b;
    p.last = b == f.size;
    if (a < b) pieces.push_back(std::move(p));
  }
  return pieces;
}

PieceReader::PieceReader(Env* env, const FilePlan& f, const Piece& p, const CutOptions& cut,
                         uint64_t entity_limit)
    : last_(p.last), listed_(f.listed) {
  std::unique_ptr<RandomAccessFile> file;
  status_ = NamedBy(env->NewRandomAccessFile(f.path, &file), f.listed);
  if (!status_.ok()) return;
  auto range = std::make_unique<RangeFile>(std::move(file), p.begin, p.end, f.listed);
  if (p.begin == 0) {
    // The file's first piece: its signature tells its encoding.
    OpenedText text;
    status_ = OpenText(std::move(range), &text);
    if (!status_.ok()) return;
    file_ = std::move(text.file);
  } else {
    file_ = std::move(range);
  }
  CutOptions piece_cut = cut;
  if (p.begin != 0) {
    // Only the file's first piece holds its header.
    KeyOptions key = cut.key.options();
    key.header = false;
    piece_cut.key = KeyRule(std::move(key));
  }
  source_ = std::make_unique<BlockSource>(file_.get(), piece_cut, kBlockBytes);
  source_->set_entity_limit(entity_limit);
}

bool PieceReader::Next(const CutOptions& cut, UnitBatch* batch) {
  if (!Read(batch)) return false;
  Cut(cut, batch);
  return true;
}

bool PieceReader::Read(UnitBatch* batch) {
  if (source_ == nullptr || !source_->Next(batch)) return false;
  batch->bytes_read = source_->bytes_read();
  return true;
}

void PieceReader::Cut(const CutOptions& cut, UnitBatch* batch) const {
  batch->Cut(cut, batch->last && last_);
}

}  // namespace quillmere
