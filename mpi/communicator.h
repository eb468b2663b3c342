// SPDX-License-Identifier: GPL-3.0-or-later
// The ranks of a job as the distributed run talks to them: MPI's calls in
// the few shapes the run needs, with byte counts of any size (MPI counts in
// int) and MPI's types kept out of the rest of the run.
//
// Collective calls must be made by every rank of the communicator, in the
// same order (distributed_run.cpp writes the order down); point-to-point
// calls pair a sender with its receiver. Only the rank's main thread calls
// MPI (MPI_THREAD_FUNNELED); a rank's workers never do.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Point-to-point bytes go in chunks of at most this many bytes, each a
// message of its own.
inline constexpr size_t kChunkBytes = size_t{4} << 20;

// What a chunk says (its MPI tag): bytes, or how the stream of chunks
// ended.
enum class ChunkKind : int {
  kBytes = 1,
  kEnd = 2,     // the stream is whole
  kBroken = 3,  // the sender failed: what is missing will not come
};

class Communicator {
 public:
  explicit Communicator(MPI_Comm comm);

  int rank() const { return rank_; }
  int size() const { return size_; }
  bool root() const { return rank_ == 0; }

  // Collective. Rank 0's bytes, on every rank.
  void Bcast(std::string* bytes) const;
  // Collective. Rank 0's value, on every rank.
  uint64_t Share(uint64_t v) const;
  // Collective. True on every rank when it is true on any.
  bool Any(bool v) const;
  // Collective. How many ranks of the job share this rank's machine (its
  // memory, and so its processors), this one included.
  int RanksOnMachine() const;
  // Collective. Every rank's vector (of the same length on every rank),
  // one after the other in rank order.
  std::vector<uint64_t> Allgather(const std::vector<uint64_t>& mine) const;
  // Collective. Every rank's bytes at rank 0, in rank order (empty on the
  // other ranks).
  std::vector<std::string> Gather(const std::string& mine) const;
  // Collective. Bytes from every rank to every rank: (*out)[r] goes to
  // rank r, (*in)[r] comes from rank r. The rank's own part is swapped
  // from *out into *in (out's string then holds what in's held); the
  // strings keep their memory from call to call.
  void Exchange(std::vector<std::string>* out, std::vector<std::string>* in) const;

  // Point to point: one chunk of at most kChunkBytes (kBytes), or the end
  // of a stream of them, and its receipt whatever its size.
  void SendChunk(int to, ChunkKind kind, std::string_view bytes = std::string_view()) const;
  ChunkKind RecvChunk(int from, std::string* bytes) const;

 private:
  // Point to point, exactly bytes.size() / out->size() bytes.
  void Send(int to, std::string_view bytes) const;
  void Recv(int from, std::string* out) const;

  MPI_Comm comm_;
  int rank_ = 0;
  int size_ = 1;
};

}  // namespace quillmere
