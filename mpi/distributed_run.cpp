// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpi/distributed_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/cli_app.h"
#include "cli/cli_observer.h"
#include "engine/decide/seen_set.h"
#include "engine/decide/spill_decider.h"
#include "engine/files/path_helpers.h"
#include "engine/files/private_files.h"
#include "engine/run/counts_file.h"
#include "engine/run/output_file.h"
#include "engine/run/processing_run.h"
#include "engine/run/result_names.h"
#include "engine/text/block_source.h"
#include "engine/text/cutting_rules.h"
#include "engine/text/key_hash.h"
#include "engine/text/text_codec.h"
#include "engine/text/unit_batch.h"
#include "engine/varint.h"
#include "mpi/job_files.h"
#include "mpi/owned_counts.h"
#include "mpi/wire.h"

namespace quillmere {
namespace {

constexpr size_t kBlockBytes = size_t{1} << 20;
// Keys sent in one exchange, from one rank to all: enough that a round's
// latency is small beside its bytes, little enough for any budget.
constexpr size_t kRoundBytes = size_t{8} << 20;
// A rank's rendered pieces of results stay in memory up to this, then go
// to a file of its own.
constexpr size_t kSpoolMemory = size_t{64} << 20;
constexpr const char* kStdinName = "-";
// Standard output's pieces and the counts go to rank 0 in messages of this
// size.
constexpr size_t kChunkBytes = size_t{4} << 20;
__extension__ typedef unsigned __int128 Wide;

// ---- MPI ----------------------------------------------------------------

class Comm {
  static constexpr int kChunkTag = 1;

 public:
  explicit Comm(MPI_Comm c) : c_(c) {
    MPI_Comm_rank(c_, &rank_);
    MPI_Comm_size(c_, &size_);
  }
  int rank() const { return rank_; }
  int size() const { return size_; }
  bool root() const { return rank_ == 0; }

  void Bcast(std::string* s) const {
    uint64_t n = s->size();
    MPI_Bcast(&n, 1, MPI_UINT64_T, 0, c_);
    s->resize(static_cast<size_t>(n));
    for (uint64_t at = 0; at < n;) {
      const int chunk = static_cast<int>(std::min<uint64_t>(n - at, INT_MAX / 2));
      MPI_Bcast(s->data() + at, chunk, MPI_BYTE, 0, c_);
      at += static_cast<uint64_t>(chunk);
    }
  }
  // Rank 0's value, on every rank.
  uint64_t Share(uint64_t v) const {
    MPI_Bcast(&v, 1, MPI_UINT64_T, 0, c_);
    return v;
  }
  uint64_t Sum(uint64_t v) const {
    uint64_t out = 0;
    MPI_Allreduce(&v, &out, 1, MPI_UINT64_T, MPI_SUM, c_);
    return out;
  }
  bool Any(bool v) const {
    int in = v ? 1 : 0, out = 0;
    MPI_Allreduce(&in, &out, 1, MPI_INT, MPI_LOR, c_);
    return out != 0;
  }
  // Every rank's vector, of the same length on every rank, one after the
  // other in rank order.
  std::vector<uint64_t> Allgather(const std::vector<uint64_t>& mine) const {
    std::vector<uint64_t> all(mine.size() * static_cast<size_t>(size_));
    MPI_Allgather(mine.data(), static_cast<int>(mine.size()), MPI_UINT64_T, all.data(),
                  static_cast<int>(mine.size()), MPI_UINT64_T, c_);
    return all;
  }
  // Every rank's bytes at rank 0, in rank order (empty elsewhere).
  std::vector<std::string> Gather(const std::string& mine) const {
    uint64_t n = mine.size();
    std::vector<uint64_t> sizes(static_cast<size_t>(size_));
    MPI_Gather(&n, 1, MPI_UINT64_T, sizes.data(), 1, MPI_UINT64_T, 0, c_);
    std::vector<std::string> all;
    if (root()) {
      all.resize(static_cast<size_t>(size_));
      all[0] = mine;
      for (int r = 1; r < size_; ++r) {
        all[static_cast<size_t>(r)].resize(static_cast<size_t>(sizes[static_cast<size_t>(r)]));
        Recv(r, &all[static_cast<size_t>(r)]);
      }
    } else {
      Send(0, mine);
    }
    return all;
  }
  // Bytes from every rank to every rank: out[r] goes to rank r, in[r] comes
  // from rank r. In rounds that keep MPI's int counts in range.
  void Exchange(const std::vector<std::string>& out, std::vector<std::string>* in) const {
    const size_t n = static_cast<size_t>(size_);
    std::vector<uint64_t> sizes(n), incoming(n);
    for (size_t r = 0; r < n; ++r) sizes[r] = out[r].size();
    MPI_Alltoall(sizes.data(), 1, MPI_UINT64_T, incoming.data(), 1, MPI_UINT64_T, c_);
    // The receiving strings and the buffers keep their memory from call
    // to call: rounds of the same size then cost no fresh pages.
    in->resize(n);
    for (size_t r = 0; r < n; ++r) (*in)[r].resize(static_cast<size_t>(incoming[r]));
    const uint64_t cap = static_cast<uint64_t>(INT_MAX) / (2 * n);
    std::vector<uint64_t> sent(n, 0), got(n, 0);
    std::string& send_buffer = send_buffer_;
    std::string& recv_buffer = recv_buffer_;
    for (;;) {
      std::vector<int> send_counts(n), send_displs(n), recv_counts(n), recv_displs(n);
      send_buffer.clear();
      uint64_t recv_total = 0;
      bool more = false;
      for (size_t r = 0; r < n; ++r) {
        const uint64_t s = std::min(cap, sizes[r] - sent[r]);
        send_displs[r] = static_cast<int>(send_buffer.size());
        send_counts[r] = static_cast<int>(s);
        send_buffer.append(out[r], static_cast<size_t>(sent[r]), static_cast<size_t>(s));
        const uint64_t g = std::min(cap, incoming[r] - got[r]);
        recv_displs[r] = static_cast<int>(recv_total);
        recv_counts[r] = static_cast<int>(g);
        recv_total += g;
        more = more || sizes[r] - sent[r] > s || incoming[r] - got[r] > g;
      }
      recv_buffer.resize(static_cast<size_t>(recv_total));
      MPI_Alltoallv(send_buffer.data(), send_counts.data(), send_displs.data(), MPI_BYTE,
                    recv_buffer.data(), recv_counts.data(), recv_displs.data(), MPI_BYTE, c_);
      for (size_t r = 0; r < n; ++r) {
        std::memcpy((*in)[r].data() + got[r], recv_buffer.data() + recv_displs[r],
                    static_cast<size_t>(recv_counts[r]));
        got[r] += static_cast<uint64_t>(recv_counts[r]);
        sent[r] += static_cast<uint64_t>(send_counts[r]);
      }
      if (!Any(more)) break;
    }
  }
  void Send(int to, std::string_view bytes) const {
    for (size_t at = 0; at < bytes.size();) {
      const int chunk = static_cast<int>(std::min<size_t>(bytes.size() - at, INT_MAX / 2));
      MPI_Send(bytes.data() + at, chunk, MPI_BYTE, to, 0, c_);
      at += static_cast<size_t>(chunk);
    }
  }
  // Receives exactly out->size() bytes from `from`.
  void Recv(int from, std::string* out) const {
    for (size_t at = 0; at < out->size();) {
      const int chunk = static_cast<int>(std::min<size_t>(out->size() - at, INT_MAX / 2));
      MPI_Recv(out->data() + at, chunk, MPI_BYTE, from, 0, c_, MPI_STATUS_IGNORE);
      at += static_cast<size_t>(chunk);
    }
  }
  void Barrier() const { MPI_Barrier(c_); }
  // One message of at most INT_MAX bytes, and its receipt, whatever its
  // size.
  void SendChunk(int to, std::string_view bytes) const {
    MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, to, kChunkTag, c_);
  }
  void RecvChunk(int from, std::string* out) const {
    MPI_Status status;
    MPI_Probe(from, kChunkTag, c_, &status);
    int size = 0;
    MPI_Get_count(&status, MPI_BYTE, &size);
    out->resize(static_cast<size_t>(size));
    MPI_Recv(out->data(), size, MPI_BYTE, from, kChunkTag, c_, MPI_STATUS_IGNORE);
  }

 private:
  MPI_Comm c_;
  int rank_ = 0, size_ = 1;
  mutable std::string send_buffer_, recv_buffer_;
};

// ---- The plan: what every rank must know of the files ------------------

enum class FileState : uint8_t {
  kProcess,     // read, decided and written
  kRepeat,      // listed before: not processed again
  kOpenFailed,  // could not be opened (`error` says why, when it is told)
  kTestFailed,  // a read failed before two entities were found
  kSkipped,     // fewer than two entities
};

struct FilePlan {
  std::string listed;  // as listed
  std::string path;    // where it is read (standard input: a copy)
  bool reference = false;
  FileState state = FileState::kProcess;
  Status error;  // an open or read failure to tell
  TextEncoding encoding = TextEncoding::kBytes;
  uint64_t size = 0;
  std::string stamp;
  bool splittable = false;
  uint64_t start = 0;   // of its bytes among those of all processed files
  uint64_t tested = 0;  // bytes read to find two entities, for a file skipped
  std::string eol;      // written after each entity of its results
};

void PutStatus(Wire* w, const Status& s) {
  w->U64(static_cast<uint64_t>(s.code()));
  w->Str(s.message());
  w->Str(s.path());
  w->U64(static_cast<uint64_t>(s.error_number()));
}
Status GetStatus(WireReader* r) {
  const auto code = static_cast<Status::Code>(r->U64());
  std::string message = r->Str();
  std::string path = r->Str();
  const int err = static_cast<int>(r->U64());
  return code == Status::Code::kOk ? Status::Ok()
                                   : Status::Error(code, std::move(message), std::move(path), err);
}

std::string EncodePlan(const std::vector<FilePlan>& files) {
  Wire w;
  w.U64(files.size());
  for (const FilePlan& f : files) {
    w.Str(f.listed);
    w.Str(f.path);
    w.U64(f.reference);
    w.U64(static_cast<uint64_t>(f.state));
    PutStatus(&w, f.error);
    w.U64(static_cast<uint64_t>(f.encoding));
    w.U64(f.size);
    w.Str(f.stamp);
    w.U64(f.splittable);
    w.U64(f.tested);
    w.Str(f.eol);
  }
  return w.Take();
}

std::vector<FilePlan> DecodePlan(const std::string& bytes) {
  WireReader r(bytes);
  std::vector<FilePlan> files(static_cast<size_t>(r.U64()));
  for (FilePlan& f : files) {
    f.listed = r.Str();
    f.path = r.Str();
    f.reference = r.U64() != 0;
    f.state = static_cast<FileState>(r.U64());
    f.error = GetStatus(&r);
    f.encoding = static_cast<TextEncoding>(r.U64());
    f.size = r.U64();
    f.stamp = r.Str();
    f.splittable = r.U64() != 0;
    f.tested = r.U64();
    f.eol = r.Str();
  }
  return files;
}

// A separator can be found from any point of a text only when no proper
// start of it is also its end: "ab" can, ";;" cannot (in ";;;" where the
// entity ends depends on where the scan began).
bool FoundFromAnywhere(std::string_view separator) {
  if (separator.empty()) return false;
  for (size_t k = 1; k < separator.size(); ++k) {
    if (separator.substr(0, k) == separator.substr(separator.size() - k)) return false;
  }
  return true;
}

// ---- Reading pieces -----------------------------------------------------

// Bytes [begin, end) of a file, read with pread.
class RangeFile final : public SequentialFile {
 public:
  RangeFile(int fd, uint64_t begin, uint64_t end, std::string path)
      : fd_(fd), at_(begin), end_(end), path_(std::move(path)) {}
  ~RangeFile() override { ::close(fd_); }
  Status Read(size_t n, char* scratch, size_t* read) override {
    *read = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n, end_ - at_));
    while (*read < want) {
      const ssize_t got = ::pread(fd_, scratch + *read, want - *read, static_cast<off_t>(at_));
      if (got < 0) {
        if (errno == EINTR) continue;
        return Status::FromErrno(errno, path_);
      }
      if (got == 0) break;  // the file shrank: what is there is all
      *read += static_cast<size_t>(got);
      at_ += static_cast<uint64_t>(got);
    }
    return Status::Ok();
  }

 private:
  int fd_;
  uint64_t at_, end_;
  std::string path_;
};

// `name` names the file in failures: the name the user listed.
Status OpenRange(const std::string& path, uint64_t begin, uint64_t end, const std::string& name,
                 std::unique_ptr<SequentialFile>* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, name);
  *out = std::make_unique<RangeFile>(fd, begin, end, name);
  return Status::Ok();
}

// The first entity boundary at or after `x` in the file: the end of the
// first separator that ends there or later, or the file's end. Only for
// separators found from anywhere (or LF, in lines mode).
Status BoundaryAtOrAfter(const std::string& path, std::string_view separator, uint64_t x,
                         uint64_t signature, uint64_t size, uint64_t* boundary) {
  if (x >= size) {
    *boundary = size;
    return Status::Ok();
  }
  const uint64_t len = separator.size();
  uint64_t from = std::max<uint64_t>(x >= len ? x - len : 0, signature);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, path);
  std::string buffer(size_t{1} << 16, '\0');
  while (from < size) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(from));
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Status::FromErrno(err, path);
    }
    if (got == 0) break;
    const std::string_view text(buffer.data(), static_cast<size_t>(got));
    const size_t hit = text.find(separator);
    if (hit != std::string_view::npos) {
      ::close(fd);
      *boundary = std::min(size, from + hit + len);
      return Status::Ok();
    }
    if (static_cast<uint64_t>(got) < len) break;
    from += static_cast<uint64_t>(got) - (len - 1);
  }
  ::close(fd);
  *boundary = size;
  return Status::Ok();
}

struct Piece {
  size_t file = 0;
  uint64_t begin = 0, end = 0;
  bool last = false;  // ends the file
  // Units this piece sent to each owner, in the deciding pass.
  std::vector<uint64_t> per_owner;
};

// A piece read block by block and cut, a block at a time.
class PieceReader {
 public:
  PieceReader(const FilePlan& f, const Piece& p, SeparatorMode mode, const std::string& separator)
      : last_(p.last) {
    std::unique_ptr<SequentialFile> raw;
    status_ = OpenRange(f.path, p.begin, p.end, f.listed, &raw);
    if (!status_.ok()) return;
    if (p.begin == 0) {
      OpenedText text;
      status_ = OpenText(std::move(raw), &text);
      if (!status_.ok()) return;
      file_ = std::move(text.file);
    } else {
      file_ = std::move(raw);
    }
    source_ = std::make_unique<BlockSource>(file_.get(), mode, separator, kBlockBytes);
  }
  // The next block's units; false at the end of the piece or on a failure.
  bool Next(const CutOptions& cut, UnitBatch* batch) {
    if (source_ == nullptr || !source_->Next(batch)) return false;
    batch->Cut(cut, batch->last && last_);
    batch->bytes_read = source_->bytes_read();
    return true;
  }
  // The first failure to open or read.
  Status status() const { return source_ == nullptr ? status_ : source_->status(); }

 private:
  bool last_;
  Status status_;
  std::unique_ptr<SequentialFile> file_;
  std::unique_ptr<BlockSource> source_;
};

// Reads a piece block by block and cuts it; `visit(batch)` for each block.
// Returns the first read failure.
template <typename Visit>
Status ReadPiece(const FilePlan& f, const Piece& p, SeparatorMode mode,
                 const std::string& separator, const CutOptions& cut, const Visit& visit) {
  PieceReader reader(f, p, mode, separator);
  UnitBatch batch;
  while (reader.Next(cut, &batch)) visit(batch);
  return reader.status();
}

size_t OwnerOf(uint64_t hash, int ranks) {
  // Mixed again, so that the owner does not follow the bits the seen set
  // uses for its partitions and tags.
  uint64_t h = hash * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  return static_cast<size_t>((static_cast<Wide>(h) * static_cast<unsigned>(ranks)) >> 64);
}

// Bytes kept for later (a piece of a result, keys waiting for their turn),
// in memory up to `memory` bytes, past that in a private file of the rank's
// own.
class Spool {
 public:
  Spool(Env* env, std::string folder, JobFiles* job, size_t memory = kSpoolMemory)
      : env_(env), folder_(std::move(folder)), job_(job), memory_limit_(memory) {}
  ~Spool() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) job_->Remove(path_);
  }
  Status Append(std::string_view bytes) {
    size_ += bytes.size();
    memory_.append(bytes);
    if (memory_.size() < memory_limit_) return Status::Ok();
    return Flush();
  }
  uint64_t size() const { return size_; }
  // Up to `most` bytes from `at` into *out (empty at the end).
  Status ReadAt(uint64_t at, size_t most, std::string* out) {
    out->clear();
    if (at < on_disk_) {
      out->resize(static_cast<size_t>(std::min<uint64_t>(most, on_disk_ - at)));
      for (;;) {
        const ssize_t got = ::pread(fd_, out->data(), out->size(), static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return Status::FromErrno(got < 0 ? errno : EIO, folder_);
        out->resize(static_cast<size_t>(got));
        return Status::Ok();
      }
    }
    const uint64_t in_memory = at - on_disk_;
    if (in_memory < memory_.size()) {
      out->assign(memory_, static_cast<size_t>(in_memory),
                  std::min<size_t>(most, memory_.size() - static_cast<size_t>(in_memory)));
    }
    return Status::Ok();
  }
  // Calls out(bytes) with everything, in order.
  template <typename Out>
  Status ForEach(const Out& out) {
    if (fd_ >= 0) {
      std::string buffer(std::min(memory_limit_, size_t{4} << 20), '\0');
      for (uint64_t at = 0; at < on_disk_;) {
        const ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return Status::FromErrno(got < 0 ? errno : EIO, folder_);
        Status s = out(std::string_view(buffer.data(), static_cast<size_t>(got)));
        if (!s.ok()) return s;
        at += static_cast<uint64_t>(got);
      }
    }
    return memory_.empty() ? Status::Ok() : out(std::string_view(memory_));
  }

 private:
  Status Flush() {
    if (fd_ < 0) {
      RemoveLeftovers(env_, folder_);
      path_ = job_->NewPrivateFile(folder_, PrivateKind::kSpill, "spool", &fd_);
      if (fd_ < 0) return Status::FromErrno(errno, folder_);
    }
    Status s = WriteAllAt(fd_, memory_, on_disk_, folder_);
    on_disk_ += memory_.size();
    memory_.clear();
    return s;
  }

  Env* env_;
  std::string folder_;
  JobFiles* job_;
  size_t memory_limit_;
  std::string memory_;
  std::string path_;
  int fd_ = -1;
  uint64_t on_disk_ = 0;
  uint64_t size_ = 0;
};

// ---- Owners: first occurrences of the keys of their hashes -------------

// Decisions, two bits a unit.
enum : uint8_t { kRemoved = 0, kKept = 1, kInBase = 2, kPending = 3 };

class Owner {
 public:
  // `share`: the bytes of input whose keys this owner may expect, which
  // sizes the seen set's partitions as on one machine. `counts` (null
  // without --counts) hears the units marked for counting in deciding pass
  // `pass`.
  Owner(Env* env, std::string temp_folder, JobFiles* job, uint64_t budget, int sources,
        uint64_t share, OwnedCounts* counts, uint64_t pass)
      : env_(env),
        temp_folder_(std::move(temp_folder)),
        job_(job),
        budget_(budget),
        sources_(static_cast<size_t>(sources)),
        set_(std::make_unique<SeenSet>(SeenSet::PartitionBitsFor(share))),
        counts_(counts),
        pass_(pass) {}

  // The keys of the next phase come: references (their keys are the base)
  // or inputs (each unit gets a decision).
  void StartPhase(bool references) {
    references_ = references;
    next_source_ = 0;
    for (Source& s : sources_) s = Source();
  }

  // A round's bytes from `source`; `last`: its final ones in this phase.
  // Sources are decided in rank order, which is input order: the bytes of
  // a source whose turn has not come are kept until it comes.
  Status Receive(size_t source, std::string_view bytes, bool last) {
    Source& s = sources_[source];
    if (source == next_source_) {
      Status st = CatchUp(&s);
      if (st.ok()) st = Decide(bytes, &s);
      if (!st.ok()) return st;
    } else if (!bytes.empty() && budget_ == 0) {
      s.chunks.emplace_back(bytes);
    } else if (!bytes.empty()) {
      // Within a budget: kept, each chunk after its length, within a share
      // of the budget in memory and on disk past it.
      if (s.waiting == nullptr) {
        const size_t memory = static_cast<size_t>(
            std::max<uint64_t>(budget_ / 16 / std::max<size_t>(1, sources_.size() - 1), 64 << 10));
        s.waiting = std::make_unique<Spool>(env_, temp_folder_, job_, memory);
      }
      const uint64_t length = bytes.size();
      char head[8];
      std::memcpy(head, &length, sizeof head);
      Status st = s.waiting->Append(std::string_view(head, sizeof head));
      if (st.ok()) st = s.waiting->Append(bytes);
      if (!st.ok()) return st;
    }
    s.complete = last;
    while (next_source_ < sources_.size() && sources_[next_source_].complete) {
      if (++next_source_ == sources_.size()) break;
      Status st = CatchUp(&sources_[next_source_]);
      if (!st.ok()) return st;
    }
    return Status::Ok();
  }

  // After the phase: the base is set once the references are in.
  Status EndPhase() {
    if (references_) {
      if (spill_ == nullptr) {
        set_->SetBase();
      } else {
        reference_end_ = position_;
        all_base_ = true;
      }
      return Status::Ok();
    }
    if (spill_ != nullptr) {
      spill_->SetBaseEnd(reference_end_);
      // The keys in memory have decided what they could: their memory goes
      // to the decision on disk.
      set_.reset();
      Status s = spill_->Resolve(nullptr, nullptr);
      if (!s.ok()) return s;
      for (Source& src : sources_) {
        for (size_t j = 0; j < src.codes.size(); ++j) {
          if (src.codes.Get(j) != kPending) continue;
          const uint64_t position = src.first_position + j;
          src.codes.Set(j, spill_->Kept(position)     ? kKept
                           : spill_->InBase(position) ? kInBase
                                                      : kRemoved);
        }
      }
      spill_.reset();
    }
    set_.reset();
    return Status::Ok();
  }

  // The decisions for `source`'s units, in the order it sent them, packed
  // four to a byte.
  std::string Answers(size_t source) const { return sources_[source].codes.bytes; }

 private:
  // Decisions, four to a byte, the first in the low bits.
  struct Codes {
    std::string bytes;
    size_t count = 0;
    size_t size() const { return count; }
    void Push(uint8_t code) {
      if (count % 4 == 0) bytes.push_back('\0');
      bytes.back() = static_cast<char>(bytes.back() | (code << (2 * (count % 4))));
      ++count;
    }
    uint8_t Get(size_t j) const {
      return static_cast<uint8_t>((static_cast<uint8_t>(bytes[j / 4]) >> (2 * (j % 4))) & 3);
    }
    void Set(size_t j, uint8_t code) {
      const int shift = static_cast<int>(2 * (j % 4));
      const auto byte = static_cast<uint8_t>(bytes[j / 4]);
      bytes[j / 4] = static_cast<char>((byte & ~(3 << shift)) | (code << shift));
    }
  };

  struct Source {
    // Keys waiting for the sources before it: in memory without a budget,
    // else in a spool.
    std::vector<std::string> chunks;
    std::unique_ptr<Spool> waiting;
    bool complete = false;
    bool started = false;
    uint64_t first_position = 0;
    uint64_t ordinal = 0;  // of the last unit, among the source's in the phase
    Codes codes;
  };

  // The source's turn has come: what it sent before is decided.
  Status CatchUp(Source* next) {
    if (!next->started) {
      next->started = true;
      next->first_position = position_;
    }
    for (std::string& chunk : next->chunks) {
      Status st = Decide(chunk, next);
      if (!st.ok()) return st;
      std::string().swap(chunk);
    }
    next->chunks.clear();
    if (next->waiting == nullptr) return Status::Ok();
    std::unique_ptr<Spool> waiting = std::move(next->waiting);
    std::string head, chunk;
    for (uint64_t at = 0; at < waiting->size();) {
      uint64_t length = 0;
      Status st = ReadExactly(waiting.get(), at, sizeof length, &head);
      if (st.ok()) {
        std::memcpy(&length, head.data(), sizeof length);
        st = ReadExactly(waiting.get(), at + sizeof length, static_cast<size_t>(length), &chunk);
      }
      if (st.ok()) st = Decide(chunk, next);
      if (!st.ok()) return st;
      at += sizeof length + length;
    }
    return Status::Ok();
  }

  static Status ReadExactly(Spool* spool, uint64_t at, size_t size, std::string* out) {
    out->clear();
    std::string part;
    while (out->size() < size) {
      Status st = spool->ReadAt(at + out->size(), size - out->size(), &part);
      if (!st.ok()) return st;
      if (part.empty())
        return Status::Error(Status::Code::kIoError, "Damaged message between ranks");
      out->append(part);
    }
    return Status::Ok();
  }

  Status Decide(std::string_view chunk, Source* src) {
    const char* p = chunk.data();
    const char* end = p + chunk.size();
    const Status damaged = Status::Error(Status::Code::kIoError, "Damaged message between ranks");
    // Units are taken a group at a time, so that the memory of the keys'
    // slots is asked for ahead of their turn.
    while (p < end) {
      size_t count = 0;
      for (; count < kGroup && p < end; ++count) {
        Parsed& u = group_[count];
        // With counts: the ordinal's step, whether the unit is counted and
        // whether its text (when it differs from the key) follows the key.
        u.head = 0;
        if (counts_ != nullptr) {
          if (!GetVarint(&p, end, &u.head)) return damaged;
          src->ordinal += u.head >> 2;
          u.ordinal = src->ordinal;
        }
        uint64_t length = 0;
        if (!GetVarint(&p, end, &length) || static_cast<uint64_t>(end - p) < length) {
          return damaged;
        }
        u.key = std::string_view(p, static_cast<size_t>(length));
        p += length;
        u.text = u.key;
        if ((u.head & 1) != 0) {
          if (!GetVarint(&p, end, &length) || static_cast<uint64_t>(end - p) < length) {
            return damaged;
          }
          u.text = std::string_view(p, static_cast<size_t>(length));
          p += length;
        }
        u.hash = KeyHash(u.key);
      }
      if (spill_ == nullptr) {
        for (size_t j = 0; j < std::min(count, kSlotAhead); ++j) {
          set_->PrefetchSlot(set_->PartitionOf(group_[j].hash), group_[j].hash);
        }
      }
      for (size_t j = 0; j < count; ++j) {
        if (spill_ == nullptr) {
          if (j + kSlotAhead < count) {
            const uint64_t h = group_[j + kSlotAhead].hash;
            set_->PrefetchSlot(set_->PartitionOf(h), h);
          }
          if (j + kKeyAhead < count) {
            const uint64_t h = group_[j + kKeyAhead].hash;
            set_->PrefetchKey(set_->PartitionOf(h), h);
          }
        }
        Status s = DecideOne(group_[j], src);
        if (!s.ok()) return s;
      }
    }
    return Status::Ok();
  }

  struct Parsed {
    std::string_view key, text;
    uint64_t hash = 0, head = 0, ordinal = 0;
  };

  Status DecideOne(const Parsed& u, Source* src) {
    const uint64_t position = position_++;
    uint8_t code = kRemoved;
    if (spill_ == nullptr) {
      const SeenSet::Outcome outcome = set_->Insert(u.key, u.hash);
      if (outcome == SeenSet::Outcome::kFull ||
          (budget_ > 0 && set_->MemoryBytes() > budget_ * 7 / 10)) {
        Status s = StartSpilling();
        if (!s.ok()) return s;
      }
      if (outcome == SeenSet::Outcome::kFull) {
        code = AddToDisk(u.key, u.hash, position);
      } else {
        code = outcome == SeenSet::Outcome::kNew          ? kKept
               : outcome == SeenSet::Outcome::kSeenInBase ? kInBase
                                                          : kRemoved;
      }
    } else {
      code = AddToDisk(u.key, u.hash, position);
    }
    if (!spill_status_.ok()) return spill_status_;
    if (!references_) src->codes.Push(code);
    if ((u.head & 2) != 0) {
      counts_->Add(pass_, static_cast<uint64_t>(src - sources_.data()), u.ordinal, u.text, u.hash,
                   references_);
    }
    return Status::Ok();
  }

  Status StartSpilling() {
    if (spill_ != nullptr) return Status::Ok();
    mark_ = set_->GetMark();
    const uint64_t in_memory = set_->MemoryBytes();
    const uint64_t room = budget_ * 95 / 100 > in_memory ? budget_ * 95 / 100 - in_memory : 0;
    const uint64_t spill_budget =
        std::max<uint64_t>(std::min<uint64_t>(budget_ * 9 / 10, room * 4), uint64_t{4} << 20);
    RemoveLeftovers(env_, temp_folder_);
    spill_ = std::make_unique<SpillDecider>(env_, temp_folder_, static_cast<size_t>(spill_budget));
    if (references_) all_base_ = true;
    return Status::Ok();
  }

  // A unit once the seen keys have outgrown the budget: decided now when
  // its key is in memory, else on disk later.
  uint8_t AddToDisk(std::string_view key, uint64_t hash, uint64_t position) {
    const SeenSet::Found found = set_->Find(key, hash, mark_);
    if (found == SeenSet::Found::kBase || (found != SeenSet::Found::kNo && all_base_)) {
      return kInBase;
    }
    if (found != SeenSet::Found::kNo) return kRemoved;
    Status s = spill_->Add(position, key, hash);
    if (!s.ok() && spill_status_.ok()) spill_status_ = s;
    return kPending;
  }

  Env* env_;
  std::string temp_folder_;
  JobFiles* job_;
  uint64_t budget_;
  std::vector<Source> sources_;
  size_t next_source_ = 0;
  bool references_ = false;
  uint64_t position_ = 0;
  uint64_t reference_end_ = 0;
  // The keys in memory are all of references: the switch to disk came
  // while they were read.
  bool all_base_ = false;
  std::unique_ptr<SeenSet> set_;
  SeenSet::Mark mark_;
  std::unique_ptr<SpillDecider> spill_;
  Status spill_status_;
  OwnedCounts* counts_;
  uint64_t pass_;
  static constexpr size_t kGroup = 256, kSlotAhead = 16, kKeyAhead = 8;
  Parsed group_[kGroup];
};

// ---- Rendered pieces of results ----------------------------------------

// What a rank learned of a file in the writing pass.
struct PieceResult {
  uint64_t entities = 0, kept = 0, removed = 0, by_reference = 0, bytes = 0;
  Status failure;
};

// An error as the run on one machine reports it, for the messages.
ErrorReport Report(const Status& s) {
  ErrorReport r;
  r.status = s;
  r.description = s.path().empty() ? s.message() : s.path() + ": " + s.message();
  return r;
}

// ---- The run --------------------------------------------------------------

class DistributedRun {
 public:
  DistributedRun(const CliOptions& c, const MpiStreams& streams, MPI_Comm comm, Env* env)
      : c_(c), streams_(streams), comm_(comm), env_(env) {}

  int Go();

 private:
  // Rank 0: the checks of the command line, the plan of every file.
  int Prepare(std::string* plan);
  void PlanFile(FilePlan* f);
  void AssignPieces();
  // Reads every piece of the phase and has the owners decide its keys.
  // False when a read failed (the files are in failed_now_).
  Status DecidePhase(bool references, Owner* owner);
  Status Decide();
  // Writes the results of the files from `from` on; the first file whose
  // result failed, or files_.size().
  size_t Write(size_t from);
  void NameResults(size_t from);
  // Rank 0: the results from `from` to `stop` put in place in list order;
  // the first file that failed, or files_.size().
  uint64_t Commit(size_t from, size_t stop, const std::vector<std::string>& told);
  Status PutInPlace(size_t i);
  // Puts the finished private file `temp` at `path` (see ResolveResultTarget)
  // with its final permissions: those of `in_place` whole when set, else
  // derived from `inputs`; adds the folder to sync to `folders`.
  Status Place(const std::string& temp, const std::string& path,
               const std::vector<std::string>& inputs, const std::string& in_place,
               std::set<std::string>* folders);
  void Remember(const std::string& path);
  // Rank 0, in stream mode: kept (0) or removed (1) bytes, in order.
  void StreamOut(size_t which, std::string_view bytes);

  int Ranks() const { return comm_.size(); }
  // The inputs as listed, standard input left out: what a file made of all
  // their entities takes its permissions from.
  std::vector<std::string> ListedInputs() const {
    std::vector<std::string> inputs;
    for (const FilePlan& f : files_) {
      if (!f.reference && f.listed != kStdinName) inputs.push_back(f.listed);
    }
    return inputs;
  }
  // The keys a rank sends in one exchange: they are held a few times over
  // (read, sent, received), so a sixteenth of --memory, within 64 KB and
  // kRoundBytes.
  size_t RoundBytes() const {
    if (options_.memory_budget == 0) return kRoundBytes;
    return static_cast<size_t>(
        std::clamp<uint64_t>(options_.memory_budget / 16, uint64_t{64} << 10, kRoundBytes));
  }
  bool IsInput(size_t i) const { return !files_[i].reference; }
  bool Decided(size_t i) const {
    return files_[i].state == FileState::kProcess && excluded_.count(i) == 0;
  }
  std::string TempFolder() const { return c_.temp_dir.empty() ? SystemTempFolder() : c_.temp_dir; }

  const CliOptions& c_;
  const MpiStreams& streams_;
  Comm comm_;
  Env* env_;
  RunOptions options_;
  std::string separator_;
  CutOptions cut_;
  JobFiles job_;

  std::vector<FilePlan> files_;        // references first, then the inputs
  std::vector<Piece> pieces_;          // this rank's, in input order
  std::set<size_t> excluded_;          // read but failed: they count for nothing
  std::set<size_t> failed_now_;        // files whose reading failed in this deciding pass
  std::map<size_t, Status> failures_;  // rank 0: why each excluded file failed
  // Per owner: the decisions for this rank's units, in the order sent.
  std::vector<std::string> answers_;

  // --counts: the counts of the keys this rank owns; the deciding pass
  // (passes after the first decide again without files that failed); the
  // first input whose units are counted in this pass (those before it are
  // in place, counted in an earlier pass).
  std::unique_ptr<OwnedCounts> counts_;
  uint64_t pass_ = 0;
  size_t counted_from_ = 0;
  // Rank 0: how writing the counts file went.
  Status counts_status_;
  bool counts_saturated_ = false;
  // This pass's counted units of the inputs before `failed` count; the
  // others are counted again in the next pass.
  void KeepCountsBefore(size_t failed);
  // Rank 0 writes the counts file from every rank's counts, in order.
  void WriteCounts();

  // Rank 0: names and results, per input file.
  struct Result {
    std::string output, removed;                // final paths
    std::string wanted_output, wanted_removed;  // the names they would have but for protection
    bool overwriting = false;
    uint64_t other_names = 0;  // hard links of an input rewritten in place
    std::string kept_temp, removed_temp;
    std::vector<RunNotice> notices;
    FileResult result;
    bool done = false;
  };
  std::vector<Result> results_;
  std::map<size_t, size_t> repeat_of_;  // rank 0: a file listed again, and its first place
  // Listed files, the counts file and results put in place are kept from
  // being replaced; names chosen by files not yet in place are theirs.
  ResultNames names_{env_};
  bool names_protected_ = false;
  std::unordered_set<std::string> cleared_;  // folders cleared of leftovers
  std::map<size_t, Status> create_failure_;  // results whose private files failed
  OutputFile* removed_out_ = nullptr;        // --removed-file, in stream mode
  Status stream_failure_;
};

// ---- Preparing ------------------------------------------------------------

int DistributedRun::Prepare(std::string* plan) {
  std::ostream& err = *streams_.err;
  const std::string problem = PrepareRunOptions(c_, env_, &options_);
  if (!problem.empty()) {
    err << "quillmere-mpi: " << problem << '\n';
    return kExitNothingRan;
  }
  std::vector<std::string> all = options_.references;
  all.insert(all.end(), c_.files.begin(), c_.files.end());
  files_.resize(all.size());
  std::unordered_map<std::string, size_t> identities;
  for (size_t i = 0; i < all.size(); ++i) {
    FilePlan& f = files_[i];
    f.listed = all[i];
    f.path = all[i];
    f.reference = i < options_.references.size();
    auto [first, fresh] = identities.emplace(env_->FileIdentity(f.listed), i);
    if (!fresh) {
      f.state = FileState::kRepeat;
      repeat_of_[i] = first->second;
      continue;
    }
    PlanFile(&f);
  }
  *plan = EncodePlan(files_);
  return -1;
}

void DistributedRun::PlanFile(FilePlan* f) {
  const bool lines = options_.separator_mode == SeparatorMode::kLines;
  if (f->listed == kStdinName) {
    // Read once, into a private file of rank 0 that only rank 0 reads.
    const std::string folder = TempFolder();
    int fd = -1;
    f->path = job_.NewPrivateFile(folder, PrivateKind::kSpill, "stdin", &fd);
    if (fd < 0) {
      f->state = FileState::kOpenFailed;
      f->error = Status::FromErrno(errno, folder);
      return;
    }
    std::string buffer(size_t{1} << 20, '\0');
    uint64_t at = 0;
    for (;;) {
      size_t got = 0;
      Status s = streams_.stdin_file->Read(buffer.size(), buffer.data(), &got);
      if (!s.ok()) {
        f->state = FileState::kTestFailed;
        f->error = s;
        ::close(fd);
        return;
      }
      if (got == 0) break;
      s = WriteAllAt(fd, std::string_view(buffer.data(), got), at, folder);
      if (!s.ok()) {
        f->state = FileState::kTestFailed;
        f->error = s;
        ::close(fd);
        return;
      }
      at += got;
    }
    ::close(fd);
  } else {
    const FileKind kind = env_->GetFileKind(f->listed);
    if (kind == FileKind::kMissing) {
      // As the run on one machine tells it (Run::OpenInput).
      f->state = FileState::kOpenFailed;
      std::unique_ptr<SequentialFile> probe;
      Status open_status = env_->NewSequentialFile(f->listed, &probe);
      const bool absent = open_status.ok() || open_status.error_number() == ENOENT;
      if (absent) open_status = Status::FromErrno(ENOENT, f->listed);
      if (!absent || lines || f->reference) f->error = open_status;
      return;
    }
    if (kind == FileKind::kFolder) {
      f->state = FileState::kOpenFailed;
      f->error = Status::FromErrno(EISDIR, f->listed);
      return;
    }
    if (kind == FileKind::kOther) {
      f->state = FileState::kOpenFailed;
      f->error = Status::Error(Status::Code::kNotAFile, "Bad file mode", f->listed);
      return;
    }
    (void)env_->GetFileStamp(f->listed, &f->stamp);
  }
  struct stat st;
  if (::stat(f->path.c_str(), &st) != 0) {
    f->state = FileState::kOpenFailed;
    f->error = Status::FromErrno(errno, f->listed);
    return;
  }
  f->size = static_cast<uint64_t>(st.st_size);
  std::unique_ptr<SequentialFile> raw;
  Status s = OpenRange(f->path, 0, f->size, f->listed, &raw);
  if (!s.ok()) {
    f->state = FileState::kOpenFailed;
    f->error = s;
    return;
  }
  OpenedText text;
  s = OpenText(std::move(raw), &text);
  if (!s.ok()) {
    f->state = FileState::kTestFailed;
    f->error = s;
    return;
  }
  f->encoding = text.encoding;
  // Two entities, as the run on one machine counts them; a reference
  // serves however few it holds.
  BlockSource source(text.file.get(), options_.separator_mode, separator_, kBlockBytes);
  UnitBatch batch;
  size_t entities = 0;
  std::string_view line_end;
  while (entities < 2 && source.Next(&batch)) {
    if (line_end.empty()) line_end = FirstLineEnd(std::string_view(batch.data(), batch.size()));
    batch.Cut(cut_, batch.last);
    entities += batch.entities;
  }
  f->eol = ResultLineEnd(options_, line_end);
  f->tested = source.bytes_read();
  if (!source.status().ok()) {
    f->state = FileState::kTestFailed;
    f->error = source.status();
    return;
  }
  if (entities < 2 && !f->reference) {
    f->state = FileState::kSkipped;
    return;
  }
  const std::string_view sep = lines ? std::string_view("\n") : std::string_view(separator_);
  f->splittable =
      f->listed != kStdinName && f->encoding != TextEncoding::kUtf16Le && FoundFromAnywhere(sep);
}

void DistributedRun::AssignPieces() {
  // Every processed file's bytes in list order; rank r reads those in the
  // r-th equal share, cut at entity boundaries, and a file that cannot be
  // cut anywhere whole by the rank where it starts.
  uint64_t total = 0;
  for (size_t i = 0; i < files_.size(); ++i) {
    if (!Decided(i)) continue;
    files_[i].start = total;
    total += files_[i].size;
  }
  const uint64_t n = static_cast<uint64_t>(Ranks());
  const uint64_t r = static_cast<uint64_t>(comm_.rank());
  auto share_start = [&](uint64_t k) {
    return static_cast<uint64_t>((static_cast<Wide>(total) * k) / n);
  };
  const uint64_t lo = share_start(r), hi = share_start(r + 1);
  const bool lines = options_.separator_mode == SeparatorMode::kLines;
  const std::string sep = lines ? std::string("\n") : separator_;
  pieces_.clear();
  for (size_t i = 0; i < files_.size(); ++i) {
    if (!Decided(i)) continue;
    const FilePlan& f = files_[i];
    const uint64_t s = f.start, e = f.start + f.size;
    if (!f.splittable) {
      if (s >= lo && (s < hi || (r + 1 == n && s == hi))) pieces_.push_back({i, 0, f.size, true});
      continue;
    }
    if (e <= lo || s >= hi) continue;
    const uint64_t signature = SignatureOf(f.encoding).size();
    uint64_t a = std::max(s, lo) - s, b = std::min(e, hi) - s;
    Status st;
    if (a > 0) st = BoundaryAtOrAfter(f.path, sep, a, signature, f.size, &a);
    if (st.ok() && b < f.size) st = BoundaryAtOrAfter(f.path, sep, b, signature, f.size, &b);
    if (!st.ok()) {
      // Told as the file's read failure in the deciding pass.
      pieces_.push_back({i, 0, 0, false});
      pieces_.back().per_owner.assign(1, UINT64_MAX);
      continue;
    }
    if (a < b) pieces_.push_back({i, a, b, b == f.size});
  }
}

// ---- Deciding -------------------------------------------------------------

Status DistributedRun::DecidePhase(bool references, Owner* owner) {
  const size_t n = static_cast<size_t>(Ranks());
  owner->StartPhase(references);
  std::vector<std::string> out(n);
  size_t next = 0;
  bool reading_done = false;
  // Within a phase the pieces come in input order: the references, then
  // the inputs.
  auto in_phase = [&](const Piece& p) { return files_[p.file].reference == references; };
  std::vector<std::pair<size_t, Status>> failed;
  Status phase_status;
  // With counts, each unit's ordinal among this rank's in the phase, sent
  // as the step from the last one sent to the same owner.
  const bool counting = counts_ != nullptr;
  uint64_t ordinal = 0;
  std::vector<uint64_t> last_ordinal(n, 0);
  // Each owner's bytes start with one byte: whether they are this rank's
  // last in the phase. Buffers keep their memory from round to round.
  for (std::string& o : out) o.assign(1, '\0');
  std::vector<std::string> in;
  std::unique_ptr<PieceReader> reader;
  Piece* piece = nullptr;
  UnitBatch batch;
  const size_t round_bytes = RoundBytes();
  for (;;) {
    size_t bytes = 0;
    // A round ends after the block that fills it: a long piece makes many
    // rounds.
    while (!reading_done && bytes < round_bytes) {
      if (reader == nullptr) {
        while (next < pieces_.size() && !in_phase(pieces_[next])) ++next;
        if (next >= pieces_.size()) {
          reading_done = true;
          break;
        }
        piece = &pieces_[next++];
        const bool broken = !piece->per_owner.empty() && piece->per_owner[0] == UINT64_MAX;
        piece->per_owner.assign(n, 0);
        if (broken) {
          failed.emplace_back(piece->file, Status::FromErrno(EIO, files_[piece->file].listed));
          continue;
        }
        reader = std::make_unique<PieceReader>(files_[piece->file], *piece, options_.separator_mode,
                                               separator_);
      }
      if (!reader->Next(cut_, &batch)) {
        Status s = reader->status();
        if (!s.ok()) failed.emplace_back(piece->file, s);
        reader.reset();
        continue;
      }
      Piece& p = *piece;
      const bool counted = counting && (references ? pass_ == 0 : p.file >= counted_from_);
      for (size_t u = 0; u < batch.units.size(); ++u) {
        const std::string_view key = batch.Key(u);
        const size_t o = OwnerOf(batch.units[u].hash, Ranks());
        char head[3 * kMaxVarintLength];
        char* end = head;
        std::string_view text;
        bool has_text = false;
        if (counting) {
          text = batch.Text(u);
          has_text = text != key;
          end = PutVarint(
              end, ((ordinal - last_ordinal[o]) << 2) | (counted ? 2 : 0) | (has_text ? 1 : 0));
          last_ordinal[o] = ordinal++;
        }
        end = PutVarint(end, key.size());
        const size_t before = out[o].size();
        out[o].append(head, static_cast<size_t>(end - head));
        out[o].append(key);
        if (has_text) {
          end = PutVarint(head, text.size());
          out[o].append(head, static_cast<size_t>(end - head));
          out[o].append(text);
        }
        bytes += out[o].size() - before;
        ++p.per_owner[o];
      }
    }
    for (std::string& o : out) o[0] = reading_done ? 1 : 0;
    comm_.Exchange(out, &in);
    for (std::string& o : out) o.resize(1);
    for (size_t src = 0; src < n; ++src) {
      const bool last = !in[src].empty() && in[src][0] == 1;
      const std::string_view keys =
          std::string_view(in[src]).substr(std::min<size_t>(1, in[src].size()));
      if (phase_status.ok()) phase_status = owner->Receive(src, keys, last);
    }
    if (!comm_.Any(!reading_done)) break;
  }
  if (phase_status.ok()) phase_status = owner->EndPhase();
  // Failures: every rank learns which files could not be read, rank 0
  // why.
  std::vector<uint64_t> mine(files_.size(), 0);
  Wire why;
  for (const auto& [f, st] : failed) {
    mine[f] = 1;
    why.U64(f);
    PutStatus(&why, st);
  }
  std::vector<uint64_t> all = comm_.Allgather(mine);
  for (size_t r = 0; r < n; ++r) {
    for (size_t i = 0; i < files_.size(); ++i) {
      if (all[r * files_.size() + i] != 0) failed_now_.insert(i);
    }
  }
  for (const std::string& told : comm_.Gather(why.Take())) {
    WireReader r(told);
    while (!r.done()) {
      const size_t f = static_cast<size_t>(r.U64());
      Status st = GetStatus(&r);
      failures_.emplace(f, std::move(st));
    }
  }
  // An owner that could not decide (its disk full, say) ends the job.
  const bool owner_failed = comm_.Any(!phase_status.ok());
  if (owner_failed) {
    return phase_status.ok() ? Status::Error(Status::Code::kIoError, "Another rank failed")
                             : phase_status;
  }
  return Status::Ok();
}

Status DistributedRun::Decide() {
  uint64_t total = 0;
  for (size_t i = 0; i < files_.size(); ++i) {
    if (Decided(i)) total += files_[i].size;
  }
  Owner owner(env_, TempFolder(), &job_, options_.memory_budget, Ranks(),
              total / static_cast<uint64_t>(Ranks()), counts_.get(), pass_);
  failed_now_.clear();
  Status s = DecidePhase(true, &owner);
  if (!s.ok()) return s;
  s = DecidePhase(false, &owner);
  if (!s.ok()) return s;
  // The decisions go back to the ranks that read the units.
  std::vector<std::string> out(static_cast<size_t>(Ranks()));
  for (size_t src = 0; src < out.size(); ++src) out[src] = owner.Answers(src);
  comm_.Exchange(out, &answers_);
  return Status::Ok();
}

// ---- Writing ---------------------------------------------------------------

void DistributedRun::NameResults(size_t from) {
  // Names as the run on one machine chooses them (ResultNames): files from
  // `from` on are named again, their earlier choices given up.
  if (!names_protected_) {
    for (const FilePlan& f : files_) names_.Protect(f.listed);
    if (!options_.counts_path.empty()) names_.Protect(options_.counts_path);
    names_protected_ = true;
  }
  for (size_t i = from; i < files_.size(); ++i) {
    const Result& old = results_[i];
    if (!old.output.empty()) names_.Unclaim(old.output);
    if (!old.removed.empty()) names_.Unclaim(old.removed);
  }
  for (size_t i = from; i < files_.size(); ++i) {
    const FilePlan& f = files_[i];
    Result& r = results_[i];
    r = Result();
    if (f.reference || f.state == FileState::kRepeat) continue;
    if (options_.output_mode == OutputMode::kStream) continue;
    r.output = FirstResultName(options_, f.listed);
    r.overwriting = env_->SameFile(r.output, f.listed);
    if (r.overwriting) {
      r.output = f.listed;
      FileInfo info;
      if (env_->GetFileInfo(f.listed, &info).ok() && info.links > 1) {
        r.other_names = info.links - 1;
      }
    }
    r.wanted_output = r.output;
    if (!r.overwriting) r.output = names_.ChooseFree(r.output);
    r.wanted_removed = RemovedDuplicatesName(r.output);
    r.removed = names_.ChooseFree(r.wanted_removed);
    names_.Claim(r.output);
    names_.Claim(r.removed);
    if (cleared_.insert(GetFolderPath(r.output)).second) {
      RemoveLeftovers(env_, GetFolderPath(r.output));
    }
  }
}

size_t DistributedRun::Write(size_t from) {
  const size_t n = static_cast<size_t>(Ranks());
  const size_t count = files_.size();
  const bool stream = options_.output_mode == OutputMode::kStream;
  // Rank 0 names the results and makes their private files, with the
  // signature of the input's encoding first; the ranks write the rest.
  std::string made;
  if (comm_.root()) {
    NameResults(from);
    Wire w;
    for (size_t i = from; i < count; ++i) {
      Result& r = results_[i];
      if (!stream && IsInput(i) && Decided(i)) {
        const std::string_view signature = SignatureOf(files_[i].encoding);
        auto make = [&](const std::string& final_path, std::string* temp) {
          // Beside what it will replace: the file a link names, or, for a
          // device or a FIFO, the name itself (copied through at the end).
          const ResultTarget target = ResolveResultTarget(env_, final_path);
          if (target.how == ResultTarget::How::kRefuse) return NotAFileFor(final_path);
          int fd = -1;
          *temp = job_.NewPrivateFile(GetFolderPath(target.path), PrivateKind::kPart,
                                      GetFileName(final_path), &fd);
          if (fd < 0) return Status::FromErrno(errno, final_path);
          Status s = WriteAllAt(fd, signature, 0, final_path);
          ::close(fd);
          return s;
        };
        Status s = make(r.output, &r.kept_temp);
        if (s.ok() && c_.save_removed) s = make(r.removed, &r.removed_temp);
        if (!s.ok()) r.result.outcome = FileOutcome::kFailed, create_failure_[i] = s;
      }
      w.Str(r.kept_temp);
      w.Str(r.removed_temp);
    }
    made = w.Take();
  }
  comm_.Bcast(&made);
  std::vector<std::string> kept_temp(count), removed_temp(count);
  {
    WireReader r(made);
    for (size_t i = from; i < count; ++i) {
      kept_temp[i] = r.Str();
      removed_temp[i] = r.Str();
    }
  }

  // Each rank renders its pieces of the results, in memory or spooled.
  std::vector<size_t> cursor(n, 0);
  auto answer = [&](size_t owner) {
    const size_t j = cursor[owner]++;
    const std::string& a = answers_[owner];
    return j / 4 < a.size() ? static_cast<uint8_t>((a[j / 4] >> (2 * (j % 4))) & 3)
                            : uint8_t{kRemoved};
  };
  struct Rendered {
    size_t file;
    std::unique_ptr<Spool> kept, removed;
    PieceResult result;
  };
  std::vector<Rendered> rendered;
  const std::string spool_folder = TempFolder();
  // The rendered pieces wait for their offsets together: their memory is
  // shared out (a quarter of --memory, else 512 MB), each piece's on disk
  // past its part.
  const uint64_t allowance =
      options_.memory_budget > 0 ? options_.memory_budget / 4 : uint64_t{512} << 20;
  const size_t spool_memory = static_cast<size_t>(std::clamp<uint64_t>(
      allowance / (2 * std::max<size_t>(1, pieces_.size())), 64 << 10, kSpoolMemory));
  for (const Piece& p : pieces_) {
    if (!IsInput(p.file)) continue;
    if (p.file < from) {
      for (size_t o = 0; o < n; ++o) cursor[o] += static_cast<size_t>(p.per_owner[o]);
      continue;
    }
    const FilePlan& f = files_[p.file];
    rendered.push_back({p.file, std::make_unique<Spool>(env_, spool_folder, &job_, spool_memory),
                        std::make_unique<Spool>(env_, spool_folder, &job_, spool_memory),
                        PieceResult()});
    Rendered& out = rendered.back();
    std::vector<uint64_t> seen(n, 0);
    std::string text;
    Status failure;
    uint64_t bytes = 0;
    Status s =
        ReadPiece(f, p, options_.separator_mode, separator_, cut_, [&](const UnitBatch& batch) {
          out.result.entities += batch.units.size();
          bytes = batch.bytes_read;
          for (size_t u = 0; u < batch.units.size(); ++u) {
            const size_t o = OwnerOf(batch.units[u].hash, Ranks());
            if (++seen[o] > p.per_owner[o]) continue;  // the file grew: told below
            const uint8_t code = answer(o);
            const bool kept = code == kKept;
            if (kept) {
              ++out.result.kept;
            } else {
              ++out.result.removed;
              if (code == kInBase) ++out.result.by_reference;
              if (!c_.save_removed) continue;
            }
            text.clear();
            // Standard output is one stream of UTF-8 for all files.
            if (f.encoding == TextEncoding::kUtf16Le && !stream) {
              AppendUtf16Le(batch.Text(u), &text);
              AppendUtf16Le(f.eol, &text);
            } else {
              text.append(batch.Text(u));
              text.append(f.eol);
            }
            Status a = (kept ? out.kept : out.removed)->Append(text);
            if (!a.ok() && failure.ok()) failure = a;
          }
        });
    // Units the deciding pass did not see, or did and this one does not:
    // the file changed between the two readings.
    if (s.ok() && seen != p.per_owner)
      s = Status::Error(Status::Code::kIoError, "The file was changed while it was read", f.listed);
    for (size_t o = 0; o < n; ++o) {
      if (seen[o] < p.per_owner[o]) cursor[o] += static_cast<size_t>(p.per_owner[o] - seen[o]);
    }
    out.result.bytes = bytes;
    out.result.failure = !s.ok() ? s : failure;
  }

  // Where each piece goes: after the signature and the pieces of the ranks
  // before it.
  std::vector<uint64_t> sizes(2 * count, 0), failed(count, 0);
  for (const Rendered& r : rendered) {
    sizes[2 * r.file] += r.kept->size();
    sizes[2 * r.file + 1] += r.removed->size();
    if (!r.result.failure.ok()) failed[r.file] = 1;
  }
  const std::vector<uint64_t> all_sizes = comm_.Allgather(sizes);
  const std::vector<uint64_t> all_failed = comm_.Allgather(failed);
  uint64_t create_failed = 0;
  if (comm_.root()) {
    for (size_t i = from; i < count; ++i) {
      if (create_failure_.count(i) > 0) {
        create_failed = i + 1;
        break;
      }
    }
  }
  create_failed = comm_.Share(create_failed);
  // The results of files from the first failure on are not written: they
  // are decided again without that file's entities.
  size_t stop = count;
  for (size_t i = from; i < count; ++i) {
    bool bad = create_failed == i + 1;
    for (size_t r = 0; r < n; ++r) bad = bad || all_failed[r * count + i] != 0;
    if (bad) {
      stop = i;
      break;
    }
  }
  const uint64_t me = static_cast<uint64_t>(comm_.rank());
  auto offset_of = [&](size_t file, size_t which) {
    uint64_t at = SignatureOf(files_[file].encoding).size();
    for (uint64_t r = 0; r < me; ++r) at += all_sizes[r * 2 * count + 2 * file + which];
    return at;
  };
  std::vector<std::pair<size_t, Status>> write_failures;
  if (!stream) {
    for (Rendered& r : rendered) {
      if (r.file >= stop) continue;
      for (size_t which = 0; which < 2; ++which) {
        Spool& spool = which == 0 ? *r.kept : *r.removed;
        const std::string& temp = which == 0 ? kept_temp[r.file] : removed_temp[r.file];
        if (spool.size() == 0 || temp.empty()) continue;
        const std::string& final_name = files_[r.file].listed;
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CLOEXEC);
        Status s = fd < 0 ? Status::FromErrno(errno, final_name) : Status::Ok();
        uint64_t at = offset_of(r.file, which);
        if (s.ok()) {
          s = spool.ForEach([&](std::string_view bytes) {
            Status w = WriteAllAt(fd, bytes, at, temp);
            at += bytes.size();
            return w;
          });
        }
        // Durable before rank 0 puts it in place.
        if (s.ok() && ::fsync(fd) != 0) s = Status::FromErrno(errno, temp);
        if (fd >= 0) ::close(fd);
        if (!s.ok()) write_failures.emplace_back(r.file * 2 + which, s);
      }
    }
  } else {
    // Standard output and the removed file are rank 0's: the pieces go
    // there in order.
    for (size_t i = from; i < stop; ++i) {
      if (!IsInput(i) || !Decided(i)) continue;
      for (size_t r = 0; r < n; ++r) {
        const uint64_t kept_bytes = all_sizes[r * 2 * count + 2 * i];
        const uint64_t removed_bytes = all_sizes[r * 2 * count + 2 * i + 1];
        if (kept_bytes == 0 && removed_bytes == 0) continue;
        for (size_t which = 0; which < 2; ++which) {
          const uint64_t bytes = which == 0 ? kept_bytes : removed_bytes;
          if (bytes == 0) continue;
          if (static_cast<int>(r) == comm_.rank()) {
            for (Rendered& mine : rendered) {
              if (mine.file != i) continue;
              Spool& spool = which == 0 ? *mine.kept : *mine.removed;
              const Status sent = spool.ForEach([&](std::string_view b) {
                if (comm_.root()) {
                  StreamOut(which, b);
                } else {
                  // In messages of their own sizes: rank 0 takes each
                  // as it comes, whatever the spool's parts were.
                  for (size_t at = 0; at < b.size(); at += kChunkBytes) {
                    comm_.SendChunk(0, b.substr(at, kChunkBytes));
                  }
                }
                return Status::Ok();
              });
              if (sent.ok()) continue;
              if (comm_.root()) {
                if (stream_failure_.ok()) stream_failure_ = sent;
              } else {
                // An empty message: what is missing will not come.
                comm_.SendChunk(0, std::string_view());
              }
            }
          } else if (comm_.root()) {
            std::string chunk;
            for (uint64_t got = 0; got < bytes;) {
              comm_.RecvChunk(static_cast<int>(r), &chunk);
              if (chunk.empty()) {
                if (stream_failure_.ok()) {
                  stream_failure_ =
                      Status::Error(Status::Code::kIoError, "Damaged message between ranks");
                }
                break;
              }
              StreamOut(which, chunk);
              got += chunk.size();
            }
          }
        }
      }
    }
  }
  // Everything about the pieces, to rank 0.
  Wire w;
  for (const Rendered& r : rendered) {
    w.U64(r.file);
    w.U64(r.result.entities);
    w.U64(r.result.kept);
    w.U64(r.result.removed);
    w.U64(r.result.by_reference);
    w.U64(r.result.bytes);
    PutStatus(&w, r.result.failure);
  }
  w.U64(UINT64_MAX);
  for (const auto& [which, st] : write_failures) {
    w.U64(which);
    PutStatus(&w, st);
  }
  const std::vector<std::string> told = comm_.Gather(w.Take());
  rendered.clear();
  uint64_t first_failed = count;
  if (comm_.root()) first_failed = Commit(from, stop, told);
  return static_cast<size_t>(comm_.Share(first_failed));
}

void DistributedRun::StreamOut(size_t which, std::string_view bytes) {
  if (which == 0) {
    if (stream_failure_.ok()) stream_failure_ = streams_.stdout_file->Append(bytes);
  } else if (removed_out_ != nullptr) {
    (void)removed_out_->Append(bytes, std::string_view());
  }
}

uint64_t DistributedRun::Commit(size_t from, size_t stop, const std::vector<std::string>& told) {
  const size_t count = files_.size();
  std::vector<PieceResult> sums(count);
  std::map<size_t, Status> failures;
  for (const std::string& bytes : told) {
    WireReader r(bytes);
    for (;;) {
      const uint64_t file = r.U64();
      if (file == UINT64_MAX || r.done()) break;
      PieceResult& sum = sums[file];
      sum.entities += r.U64();
      sum.kept += r.U64();
      sum.removed += r.U64();
      sum.by_reference += r.U64();
      sum.bytes += r.U64();
      Status st = GetStatus(&r);
      if (!st.ok() && failures.count(file) == 0) failures.emplace(file, st);
    }
    while (!r.done()) {
      const uint64_t which = r.U64();
      Status st = GetStatus(&r);
      const size_t file = static_cast<size_t>(which / 2);
      if (failures.count(file) == 0) {
        // Told as the run on one machine tells a result it cannot write:
        // under the result's name.
        const Result& res = results_[file];
        const std::string& name = which % 2 == 0 ? res.output : res.removed;
        failures.emplace(file, st.WithPath(name));
      }
    }
  }
  for (auto& [file, st] : create_failure_) {
    if (failures.count(file) == 0) failures.emplace(file, st);
  }
  create_failure_.clear();
  const bool stream = options_.output_mode == OutputMode::kStream;
  auto discard = [&](Result& r) {
    if (!r.kept_temp.empty()) job_.Remove(r.kept_temp);
    if (!r.removed_temp.empty()) job_.Remove(r.removed_temp);
    r.kept_temp.clear();
    r.removed_temp.clear();
  };
  for (size_t i = from; i < count; ++i) {
    if (!IsInput(i) || !Decided(i)) continue;
    Result& r = results_[i];
    if (i >= stop && failures.count(i) == 0) {
      discard(r);
      continue;
    }
    FileResult& fr = r.result;
    fr.input = files_[i].listed;
    fr.entities = sums[i].entities;
    fr.kept = sums[i].kept;
    fr.removed_count = sums[i].removed;
    fr.removed_by_reference = sums[i].by_reference;
    fr.bytes = sums[i].bytes;
    Status failure = failures.count(i) > 0 ? failures[i] : Status::Ok();
    if (failure.ok() && r.overwriting && !files_[i].stamp.empty()) {
      std::string now;
      if (!env_->GetFileStamp(files_[i].listed, &now).ok()) now = "missing";
      if (now != files_[i].stamp) {
        failure = Status::Error(Status::Code::kIoError, "The file was changed while it was read",
                                files_[i].listed);
      }
    }
    if (failure.ok() && !stream) failure = PutInPlace(i);
    if (!failure.ok()) {
      discard(r);
      fr.outcome = FileOutcome::kFailed;
      fr.written[OutputKind::kKept].clear();
      fr.written[OutputKind::kRemoved].clear();
      failures_.emplace(i, failure);
      r.done = true;
      // The files after it go again without its entities.
      for (size_t j = i + 1; j < count; ++j) discard(results_[j]);
      return i;
    }
    fr.outcome = FileOutcome::kWritten;
    r.done = true;
  }
  return count;
}

Status DistributedRun::PutInPlace(size_t i) {
  Result& r = results_[i];
  FileResult& fr = r.result;
  const std::string& listed = files_[i].listed;
  std::set<std::string> folders;
  // The removed duplicates first: should the result then fail to replace
  // the input, the input still holds everything.
  if (!r.removed_temp.empty()) {
    if (fr.removed_count > 0) {
      Status s = Place(r.removed_temp, r.removed, {listed}, std::string(), &folders);
      if (!s.ok()) return s;
      r.removed_temp.clear();
      fr.written[OutputKind::kRemoved] = r.removed;
      if (r.removed != r.wanted_removed) {
        r.notices.push_back(
            RunNotice::OtherName(r.wanted_removed, r.removed, OutputKind::kRemoved, listed));
      }
    } else {
      job_.Remove(r.removed_temp);
      r.removed_temp.clear();
    }
  }
  if (fr.written[OutputKind::kRemoved].empty() &&
      env_->GetFileKind(r.removed) == FileKind::kRegular) {
    DeleteFileForce(env_, r.removed);
  }
  if (!r.overwriting && fr.kept == 0) {
    // Nothing kept: no result, and an older one is stale.
    job_.Remove(r.kept_temp);
    r.kept_temp.clear();
    if (env_->GetFileKind(r.output) == FileKind::kRegular) DeleteFileForce(env_, r.output);
  } else {
    Status s =
        Place(r.kept_temp, r.output, {listed}, r.overwriting ? listed : std::string(), &folders);
    if (!s.ok()) return s;
    r.kept_temp.clear();
    fr.written[OutputKind::kKept] = r.output;
    if (!r.overwriting && r.output != r.wanted_output) {
      r.notices.push_back(
          RunNotice::OtherName(r.wanted_output, r.output, OutputKind::kKept, listed));
    }
    if (r.overwriting && r.other_names > 0 &&
        ResolveResultTarget(env_, r.output).how == ResultTarget::How::kReplace) {
      RunNotice notice;
      notice.kind = RunNotice::Kind::kOtherNamesKept;
      notice.wanted = listed;
      notice.other_names = r.other_names;
      r.notices.push_back(notice);
    }
  }
  for (const std::string& folder : folders) (void)env_->SyncFolder(folder);
  return Status::Ok();
}

Status DistributedRun::Place(const std::string& temp, const std::string& path,
                             const std::vector<std::string>& inputs, const std::string& in_place,
                             std::set<std::string>* folders) {
  const ResultTarget target = ResolveResultTarget(env_, path);
  if (target.how == ResultTarget::How::kRefuse) return NotAFileFor(path);
  if (target.how == ResultTarget::How::kWriteThrough) {
    Status s = CopyThrough(env_, temp, target.path);
    job_.Remove(temp);
    return s.ok() ? s : s.WithPath(path);
  }
  // Readable by others only now that it is whole: as the input in place
  // (its mode, owner and group), else as a copy of the input would be.
  if (!in_place.empty()) {
    (void)env_->CopyPermissions(in_place, temp);
  } else {
    (void)env_->DerivePermissions(inputs, temp);
  }
  std::string backup;
  Status s = ReplaceKeepingBackup(env_, temp, target.path,
                                  in_place.empty() ? Backup() : options_.backup, &backup);
  if (!s.ok()) return s.path() == target.path ? s.WithPath(path) : s;
  job_.Forget(temp);
  Remember(path);
  if (!backup.empty()) Remember(backup);
  folders->insert(GetFolderPath(target.path));
  return Status::Ok();
}

void DistributedRun::Remember(const std::string& path) { names_.RememberWritten(path); }

// ---- The whole run --------------------------------------------------------

// ---- Counts ----------------------------------------------------------------

void DistributedRun::KeepCountsBefore(size_t failed) {
  const size_t n = static_cast<size_t>(Ranks());
  std::vector<uint64_t> mine(n, 0);
  for (const Piece& p : pieces_) {
    if (!IsInput(p.file) || p.file < counted_from_ || p.file >= failed) continue;
    for (size_t o = 0; o < p.per_owner.size() && o < n; ++o) mine[o] += p.per_owner[o];
  }
  const std::vector<uint64_t> all = comm_.Allgather(mine);
  std::vector<uint64_t> keep(n);
  for (size_t src = 0; src < n; ++src) keep[src] = all[src * n + static_cast<size_t>(comm_.rank())];
  counts_->KeepOnly(pass_, keep);
}

void DistributedRun::WriteCounts() {
  // Every rank's counts, in the order of their first units, as records:
  // pass, source, ordinal, count, text.
  Spool mine(env_, TempFolder(), &job_);
  Status s = counts_->Emit([&](const OwnedCounts::Entry& e) {
    Wire w;
    w.U64(e.pass);
    w.U64(e.source);
    w.U64(e.ordinal);
    w.U64(e.count);
    w.Str(e.text);
    return mine.Append(w.Take());
  });
  Wire why;
  PutStatus(&why, s);
  const std::vector<std::string> told = comm_.Gather(why.Take());
  const bool failed = comm_.Any(!s.ok());
  if (failed) {
    if (comm_.root()) {
      for (const std::string& t : told) {
        WireReader r(t);
        Status st = GetStatus(&r);
        if (!st.ok()) {
          counts_status_ = st;
          break;
        }
      }
    }
    return;
  }
  if (!comm_.root()) {
    // To rank 0 in chunks, an empty one last.
    Status sent = mine.ForEach([&](std::string_view bytes) {
      for (size_t at = 0; at < bytes.size(); at += kChunkBytes) {
        comm_.SendChunk(0, bytes.substr(at, kChunkBytes));
      }
      return Status::Ok();
    });
    // A record cut short: rank 0 tells the counts file damaged.
    if (!sent.ok()) comm_.SendChunk(0, std::string_view("\x80", 1));
    comm_.SendChunk(0, std::string_view());
    return;
  }
  // Rank 0 merges the ranks' records by the place of the first unit.
  struct Stream {
    std::string data;
    size_t begin = 0;
    uint64_t read = 0;  // of rank 0's own spool
    bool end = false;
    uint64_t pass = 0, source = 0, ordinal = 0, count = 0;
    std::string_view text;
  };
  const size_t n = static_cast<size_t>(Ranks());
  std::vector<Stream> streams(n);
  Status merge;
  auto next = [&](size_t r) -> bool {
    Stream& st = streams[r];
    for (;;) {
      const char* p = st.data.data() + st.begin;
      const char* limit = st.data.data() + st.data.size();
      uint64_t length = 0;
      if (GetVarint(&p, limit, &st.pass) && GetVarint(&p, limit, &st.source) &&
          GetVarint(&p, limit, &st.ordinal) && GetVarint(&p, limit, &st.count) &&
          GetVarint(&p, limit, &length) && static_cast<uint64_t>(limit - p) >= length) {
        st.text = std::string_view(p, static_cast<size_t>(length));
        st.begin = static_cast<size_t>(p + length - st.data.data());
        return true;
      }
      if (st.end) {
        if (st.begin != st.data.size() && merge.ok()) {
          merge = Status::Error(Status::Code::kIoError, "Damaged message between ranks");
        }
        return false;
      }
      st.data.erase(0, st.begin);
      st.begin = 0;
      std::string chunk;
      if (r == 0) {
        Status got = mine.ReadAt(st.read, kChunkBytes, &chunk);
        if (!got.ok() && merge.ok()) merge = got;
        st.read += chunk.size();
      } else {
        comm_.RecvChunk(static_cast<int>(r), &chunk);
      }
      if (chunk.empty()) st.end = true;
      st.data.append(chunk);
    }
  };
  auto later = [&](size_t a, size_t b) {
    const Stream& x = streams[a];
    const Stream& y = streams[b];
    return std::tie(x.pass, x.source, x.ordinal) > std::tie(y.pass, y.source, y.ordinal);
  };
  std::vector<size_t> heap;
  for (size_t r = 0; r < n; ++r) {
    if (next(r)) heap.push_back(r);
  }
  std::make_heap(heap.begin(), heap.end(), later);
  OutputFile out(env_, options_.counts_path);
  out.derive_permissions_from(ListedInputs());
  std::string line;
  // On a failure the other ranks' records are still taken, so that none
  // waits on rank 0.
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const size_t r = heap.back();
    const Stream& st = streams[r];
    if (merge.ok()) {
      counts_saturated_ = counts_saturated_ || st.count >= UINT32_MAX;
      RenderCountsLine(st.count, st.text, &line);
      if (!out.Append(line, "\n")) merge = out.status();
    }
    if (next(r)) {
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
    }
  }
  if (merge.ok()) merge = out.Commit();
  counts_status_ = merge;
}

int DistributedRun::Go() {
  separator_ = SeparatorFor(c_.separator_mode, c_.separator);
  cut_.mode = c_.separator_mode;
  cut_.separator = separator_;
  cut_.cut_line_breaks = c_.separator_mode != SeparatorMode::kLines && c_.ignore_line_breaks;
  cut_.ignore_case = c_.ignore_case;

  // Rank 0 checks what the command line checks and plans the files; every
  // rank gets the plan, or the exit code of a run that cannot start.
  std::string plan;
  uint64_t early = UINT64_MAX;
  if (comm_.root()) {
    const int code = Prepare(&plan);
    if (code >= 0) early = static_cast<uint64_t>(code);
  }
  early = comm_.Share(early);
  if (early != UINT64_MAX) return static_cast<int>(early);
  comm_.Bcast(&plan);
  if (!comm_.root()) {
    // What rank 0 checked and expanded, from the plan.
    options_ = ToRunOptions(c_);
    options_.counts_path = c_.counts_file;
    files_ = DecodePlan(plan);
    options_.references.clear();
    for (const FilePlan& f : files_) {
      if (f.reference) options_.references.push_back(f.path);
    }
  }
  results_.assign(files_.size(), Result());
  const auto started = std::chrono::steady_clock::now();
  CliObserver observer("quillmere-mpi", *streams_.err, c_, nullptr, nullptr);
  std::unique_ptr<OutputFile> removed_out;
  if (comm_.root() && options_.output_mode == OutputMode::kStream && c_.save_removed) {
    removed_out = std::make_unique<OutputFile>(env_, c_.removed_file);
    removed_out->derive_permissions_from(ListedInputs());
    removed_out_ = removed_out.get();
  }

  // A reference that cannot be read: nothing runs.
  for (const FilePlan& f : files_) {
    if (!f.reference || f.state == FileState::kRepeat || f.state == FileState::kProcess) continue;
    if (comm_.root()) {
      if (!f.error.ok()) observer.OnError(Report(f.error));
      observer.OnRunRefused(RunRefusal::kNoReference);
    }
    return kExitNothingRan;
  }
  if (files_.size() == options_.references.size()) {
    if (comm_.root()) observer.OnRunRefused(RunRefusal::kNoFiles);
    return kExitNothingRan;
  }
  if (options_.output_mode == OutputMode::kFolder &&
      env_->GetFileKind(options_.output_folder) != FileKind::kFolder) {
    if (comm_.root()) observer.OnRunRefused(RunRefusal::kNoOutputFolder);
    return kExitNothingRan;
  }

  size_t from = options_.references.size();
  if (!options_.counts_path.empty()) {
    counts_ = std::make_unique<OwnedCounts>(env_, TempFolder(),
                                            CountingBudget(options_.memory_budget), c_.ignore_case);
  }
  Status fatal;
  for (;; ++pass_) {
    AssignPieces();
    counted_from_ = from;
    fatal = Decide();
    if (!fatal.ok()) break;
    if (!failed_now_.empty()) {
      if (counts_ != nullptr) counts_->DropPass(pass_);
      // A file that could not be read counts for nothing: the rest is
      // decided again without it. A reference stops the run.
      bool reference = false;
      for (size_t i : failed_now_) {
        excluded_.insert(i);
        reference = reference || files_[i].reference;
      }
      if (reference) {
        if (comm_.root()) {
          for (size_t i : failed_now_) {
            if (files_[i].reference && failures_.count(i) > 0) {
              observer.OnError(Report(failures_[i]));
            }
          }
          observer.OnRunRefused(RunRefusal::kNoReference);
        }
        return kExitNothingRan;
      }
      continue;
    }
    const size_t failed = Write(from);
    if (failed >= files_.size()) break;
    if (counts_ != nullptr) KeepCountsBefore(failed);
    excluded_.insert(failed);
    from = failed + 1;
  }
  if (counts_ != nullptr && fatal.ok()) WriteCounts();
  counts_.reset();

  // What the run tells, file by file, in list order.
  RunSummary summary;
  summary.ran = true;
  int code = kExitOk;
  if (comm_.root()) {
    const size_t references = options_.references.size();
    const int inputs = static_cast<int>(files_.size() - references);
    for (size_t i = references; i < files_.size(); ++i) {
      const FilePlan& f = files_[i];
      Result& r = results_[i];
      FileResult fr = r.result;
      fr.input = f.listed;
      if (f.state == FileState::kRepeat) {
        const std::string& first = files_[repeat_of_[i]].listed;
        observer.OnNotice(RunNotice::ListedTwice(
            f.listed, first, ListedAsOtherName(env_, options_, first, f.listed)));
        fr.outcome = FileOutcome::kRepeat;
      } else {
        observer.OnFileStarted(static_cast<int>(i - references) + 1, inputs, f.listed);
        for (const RunNotice& notice : r.notices) observer.OnNotice(notice);
        if (f.state != FileState::kProcess) {
          if (!f.error.ok()) observer.OnError(Report(f.error));
          fr = FileResult();
          fr.input = f.listed;
          fr.outcome = FileOutcome::kSkipped;
          fr.bytes = f.tested;
          observer.OnFileSkipped(f.listed);
          if (options_.output_mode != OutputMode::kStream) {
            if (!r.overwriting && !r.output.empty() &&
                env_->GetFileKind(r.output) == FileKind::kRegular) {
              DeleteFileForce(env_, r.output);
            }
            if (!r.removed.empty() && env_->GetFileKind(r.removed) == FileKind::kRegular) {
              DeleteFileForce(env_, r.removed);
            }
          }
        } else if (excluded_.count(i) > 0) {
          if (failures_.count(i) > 0) observer.OnError(Report(failures_[i]));
          fr.outcome = FileOutcome::kFailed;
          fr.written[OutputKind::kKept].clear();
          fr.written[OutputKind::kRemoved].clear();
        }
      }
      observer.OnFileFinished(fr);
      summary.Add(std::move(fr));
    }
    if (!stream_failure_.ok()) {
      observer.OnError(Report(stream_failure_));
      ++summary.failed;
    }
    if (!options_.counts_path.empty() && fatal.ok()) {
      if (!counts_status_.ok()) {
        // Told under the name the user knows.
        observer.OnError(Report(counts_status_.WithPath(options_.counts_path)));
        ++summary.failed;
      } else if (counts_saturated_) {
        RunNotice notice;
        notice.kind = RunNotice::Kind::kCountsSaturated;
        notice.wanted = options_.counts_path;
        observer.OnNotice(notice);
      }
    }
    observer.OnRunDone();
    observer.OnRunFinished(summary);
    if (removed_out != nullptr) {
      Status s = removed_out->Commit();
      if (!s.ok()) {
        observer.Tell(s);
        ++summary.failed;
      }
    }
    if (!fatal.ok()) {
      observer.Tell(fatal);
      ++summary.failed;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (c_.stats) {
      *streams_.err << StatsLine(summary, !options_.references.empty(), seconds) << '\n';
    }
    code = ExitCodeOf(summary);
  }
  return static_cast<int>(comm_.Share(static_cast<uint64_t>(code)));
}

}  // namespace

std::string MpiHelpText() {
  std::string text = HelpText();
  for (size_t at; (at = text.find("quillmere-cli")) != std::string::npos;) {
    text.replace(at, 13, "quillmere-mpi");
  }
  const size_t usage_end = text.find('\n');
  text.insert(usage_end + 1,
              "Run under MPI: mpirun -np N quillmere-mpi [OPTION]... FILE...; each rank\n"
              "reads a share of the FILEs and decides the entities of its share of the\n"
              "keys. The FILEs and the results' folders must be readable and writable by\n"
              "every rank; --temp-dir and --memory are each rank's own.\n");
  return text;
}

int RunDistributed(const CliOptions& options, const MpiStreams& streams, MPI_Comm comm, Env* env) {
  DistributedRun run(options, streams, comm, env);
  return run.Go();
}

}  // namespace quillmere
