// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpi/communicator.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace quillmere {
namespace {

// The largest part of a message sent in one call.
constexpr uint64_t kCallBytes = INT_MAX / 2;
// The tag of the exchange's messages: apart from the chunks' kinds (1 to
// 3) and the gathers' (0). Messages between two ranks with one tag arrive
// in the order sent.
constexpr int kExchangeTag = 16;

}  // namespace

// Caches this rank's number and the communicator's size once, so rank(), size() and root() later
// answer without an MPI call.
Communicator::Communicator(MPI_Comm comm) : comm_(comm) {
  MPI_Comm_rank(comm_, &rank_);
  MPI_Comm_size(comm_, &size_);
}

// Rank 0's length goes out first so every other rank can resize its string before the bytes
// arrive. The bytes then go in calls of at most kCallBytes, because MPI counts are int:
// 3,000,000,000 bytes go as 1,073,741,823, 1,073,741,823 and 852,516,354.
void Communicator::Bcast(std::string* bytes) const {
  uint64_t n = bytes->size();
  MPI_Bcast(&n, 1, MPI_UINT64_T, 0, comm_);
  bytes->resize(static_cast<size_t>(n));
  for (uint64_t at = 0; at < n;) {
    const int chunk = static_cast<int>(std::min<uint64_t>(n - at, kCallBytes));
    MPI_Bcast(bytes->data() + at, chunk, MPI_BYTE, 0, comm_);
    at += static_cast<uint64_t>(chunk);
  }
}

// v is passed by value; on rank 0 it comes back unchanged.
uint64_t Communicator::Share(uint64_t v) const {
  MPI_Bcast(&v, 1, MPI_UINT64_T, 0, comm_);
  return v;
}

// The bool travels as an int flag reduced with logical OR, so one true rank makes every rank's
// result true.
bool Communicator::Any(bool v) const {
  int in = v ? 1 : 0, out = 0;
  MPI_Allreduce(&in, &out, 1, MPI_INT, MPI_LOR, comm_);
  return out != 0;
}

// The split by shared memory groups the ranks of one machine, keyed by rank_ to keep their order.
// The group is freed at once. A null group counts as this rank alone.
int Communicator::RanksOnMachine() const {
  MPI_Comm shared = MPI_COMM_NULL;
  MPI_Comm_split_type(comm_, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &shared);
  if (shared == MPI_COMM_NULL) return 1;
  int n = 1;
  MPI_Comm_size(shared, &n);
  MPI_Comm_free(&shared);
  return std::max(1, n);
}

// Each rank sends mine.size() values and receives that many from every rank, so the length must
// match on all ranks; rank r's values start at r * mine.size().
std::vector<uint64_t> Communicator::Allgather(const std::vector<uint64_t>& mine) const {
  std::vector<uint64_t> all(mine.size() * static_cast<size_t>(size_));
  MPI_Allgather(mine.data(), static_cast<int>(mine.size()), MPI_UINT64_T, all.data(),
                static_cast<int>(mine.size()), MPI_UINT64_T, comm_);
  return all;
}

// The sizes reach rank 0 first so it can size each string before Recv. Recv reads exactly that
// many bytes with tag 0, piece by piece as Send split them. Rank 0's own part is copied rather
// than sent.
std::vector<std::string> Communicator::Gather(const std::string& mine) const {
  uint64_t n = mine.size();
  std::vector<uint64_t> sizes(static_cast<size_t>(size_));
  MPI_Gather(&n, 1, MPI_UINT64_T, sizes.data(), 1, MPI_UINT64_T, 0, comm_);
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

// Alltoall of the sizes tells each rank how much each other rank will send before any byte moves.
void Communicator::Exchange(std::vector<std::string>* out, std::vector<std::string>* in) const {
  const size_t n = static_cast<size_t>(size_);
  const size_t me = static_cast<size_t>(rank_);
  std::vector<uint64_t> sizes(n), incoming(n);
  for (size_t r = 0; r < n; ++r) sizes[r] = (*out)[r].size();
  MPI_Alltoall(sizes.data(), 1, MPI_UINT64_T, incoming.data(), 1, MPI_UINT64_T, comm_);
  // The receiving strings keep their memory from call to call: rounds of
  // the same size then cost no fresh pages. The rank's own bytes change
  // hands without a copy; the others go straight from the sender's string
  // into the receiver's, in calls that keep MPI's int counts in range.
  in->resize(n);
  (*in)[me].swap((*out)[me]);
  // Every receive is posted before any send, and one Waitall covers them all, so no two ranks wait
  // on each other's sends. Pieces with the same tag from one sender arrive in the order sent, so
  // the piece sent from offset at lands at offset at.
  std::vector<MPI_Request> requests;
  for (size_t r = 0; r < n; ++r) {
    if (r == me) continue;
    std::string& into = (*in)[r];
    into.resize(static_cast<size_t>(incoming[r]));
    for (uint64_t at = 0; at < incoming[r]; at += kCallBytes) {
      requests.emplace_back();
      MPI_Irecv(into.data() + at, static_cast<int>(std::min(kCallBytes, incoming[r] - at)),
                MPI_BYTE, static_cast<int>(r), kExchangeTag, comm_, &requests.back());
    }
  }
  for (size_t r = 0; r < n; ++r) {
    if (r == me) continue;
    const std::string& from = (*out)[r];
    for (uint64_t at = 0; at < sizes[r]; at += kCallBytes) {
      requests.emplace_back();
      MPI_Isend(from.data() + at, static_cast<int>(std::min(kCallBytes, sizes[r] - at)), MPI_BYTE,
                static_cast<int>(r), kExchangeTag, comm_, &requests.back());
    }
  }
  MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
}

// One message, with the kind as its tag; bytes must fit an int count, as kChunkBytes does.
void Communicator::SendChunk(int to, ChunkKind kind, std::string_view bytes) const {
  MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, to, static_cast<int>(kind),
           comm_);
}

// The probe learns the next message's size and tag from `from` before receiving, so the string is
// sized first. Any tag but kBytes or kEnd comes back as kBroken.
ChunkKind Communicator::RecvChunk(int from, std::string* bytes) const {
  MPI_Status status;
  MPI_Probe(from, MPI_ANY_TAG, comm_, &status);
  int size = 0;
  MPI_Get_count(&status, MPI_BYTE, &size);
  bytes->resize(static_cast<size_t>(size));
  MPI_Recv(bytes->data(), size, MPI_BYTE, from, status.MPI_TAG, comm_, MPI_STATUS_IGNORE);
  switch (status.MPI_TAG) {
    case static_cast<int>(ChunkKind::kBytes):
      return ChunkKind::kBytes;
    case static_cast<int>(ChunkKind::kEnd):
      return ChunkKind::kEnd;
    default:
      return ChunkKind::kBroken;
  }
}

// Empty bytes send no message; Recv into an empty string posts none either, so the pair stays
// matched.
void Communicator::Send(int to, std::string_view bytes) const {
  for (size_t at = 0; at < bytes.size();) {
    const int chunk = static_cast<int>(std::min<uint64_t>(bytes.size() - at, kCallBytes));
    MPI_Send(bytes.data() + at, chunk, MPI_BYTE, to, 0, comm_);
    at += static_cast<size_t>(chunk);
  }
}

// out must already hold the expected size; splitting it at kCallBytes, as Send does, makes each
// receive match one sent piece.
void Communicator::Recv(int from, std::string* out) const {
  for (size_t at = 0; at < out->size();) {
    const int chunk = static_cast<int>(std::min<uint64_t>(out->size() - at, kCallBytes));
    MPI_Recv(out->data() + at, chunk, MPI_BYTE, from, 0, comm_, MPI_STATUS_IGNORE);
    at += static_cast<size_t>(chunk);
  }
}

}  // namespace quillmere
