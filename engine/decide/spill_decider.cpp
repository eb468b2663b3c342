// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decide/spill_decider.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "engine/decide/spill_parts.h"
#include "engine/files/private_files.h"

namespace quillmere {

using namespace spill_parts;

// A spill file being written.
struct SpillDecider::Spill {
  std::string path;
  std::unique_ptr<WritableFile> file;
  uint64_t records = 0;
  uint64_t key_bytes = 0;
  uint64_t bytes = 0;
  uint64_t last_position = 0;
  size_t buffered = 0;
};

// A spill file written in full, waiting to be resolved.
struct SpillDecider::Pending {
  std::string path;
  uint64_t records = 0;
  uint64_t key_bytes = 0;
  uint64_t bytes = 0;
  int level = 0;
};

// The memory of a pass over the spill files, shared out of `memory` bytes:
// a read buffer, what the write buffers of a split may take, and the rest
// for the table's block.
struct SpillDecider::Workspace {
  Workspace(size_t memory, const std::atomic<bool>* stop_flag)
      : read_bytes(Clamp(memory / 32, kMinReadBuffer, kMaxReadBuffer)),
        split_bytes(Clamp(memory / 16, kMinSplitBytes, kMaxSplitBytes)),
        set_bytes(memory > read_bytes + split_bytes + kMinSetBytes
                      ? std::min(memory - read_bytes - split_bytes, kMaxSetBytes)
                      : kMinSetBytes),
        read_owner(std::make_unique_for_overwrite<char[]>(read_bytes)),
        set_owner(std::make_unique_for_overwrite<char[]>(set_bytes)),
        read_buffer(read_owner.get()),
        set_block(set_owner.get()),
        stop(stop_flag) {}

  size_t read_bytes;
  size_t split_bytes;
  size_t set_bytes;
  std::unique_ptr<char[]> read_owner;
  std::unique_ptr<char[]> set_owner;
  char* read_buffer;
  char* set_block;
  const std::atomic<bool>* stop;
};

// A group of spill files of one level, each with a write buffer; a file is
// created when its buffer first fills, so that a group never holds empty
// files.
class SpillDecider::SpillWriter {
 public:
  SpillWriter(SpillDecider* owner, int level, size_t files, size_t buffer_bytes)
      : owner_(owner),
        level_(level),
        buffer_bytes_(buffer_bytes),
        buffers_(std::make_unique_for_overwrite<char[]>(files * buffer_bytes)),
        spills_(files) {}

  size_t files() const { return spills_.size(); }

  Status Write(size_t index, uint64_t position, std::string_view key, bool marked = false) {
    Spill& spill = spills_[index];
    char* buffer = buffers_.get() + index * buffer_bytes_;
    if (spill.buffered + kMaxHeader + key.size() > buffer_bytes_) {
      Status s = Flush(index);
      if (!s.ok()) return s;
    }
    char header[kMaxHeader];
    char* end = PutVarint(PutVarint(header, position - spill.last_position),
                          uint64_t{key.size()} * 2 + (marked ? 1 : 0));
    size_t header_size = static_cast<size_t>(end - header);
    if (kMaxHeader + key.size() <= buffer_bytes_) {
      std::memcpy(buffer + spill.buffered, header, header_size);
      std::memcpy(buffer + spill.buffered + header_size, key.data(), key.size());
      spill.buffered += header_size + key.size();
    } else {
      // The buffer is empty now; a key larger than it goes straight out.
      Status s = Open(&spill);
      if (s.ok()) s = spill.file->Append({header, header_size});
      if (s.ok()) s = spill.file->Append(key);
      if (!s.ok()) return s;
    }
    spill.last_position = position;
    ++spill.records;
    spill.key_bytes += key.size();
    spill.bytes += header_size + key.size();
    owner_->spilled_bytes_ += header_size + key.size();
    return Status::Ok();
  }

  // Writes out every buffer and closes every file; the files that hold
  // records join `out`, in the group's order.
  Status Finish(std::vector<Pending>* out) {
    for (size_t i = 0; i < spills_.size(); ++i) {
      Status s = Flush(i);
      Spill& spill = spills_[i];
      if (s.ok() && spill.file != nullptr) s = spill.file->Close();
      if (!s.ok()) return s;
      spill.file.reset();
      if (spill.records > 0) {
        out->push_back(
            Pending{std::move(spill.path), spill.records, spill.key_bytes, spill.bytes, level_});
      }
    }
    return Status::Ok();
  }

 private:
  Status Open(Spill* spill) {
    if (spill->file != nullptr) return Status::Ok();
    return owner_->CreateSpillFile(level_, &spill->path, &spill->file);
  }

  Status Flush(size_t index) {
    Spill& spill = spills_[index];
    if (spill.buffered == 0) return Status::Ok();
    Status s = Open(&spill);
    if (!s.ok()) return s;
    s = spill.file->Append({buffers_.get() + index * buffer_bytes_, spill.buffered});
    spill.buffered = 0;
    return s;
  }

  SpillDecider* owner_;
  int level_;
  size_t buffer_bytes_;
  std::unique_ptr<char[]> buffers_;
  std::vector<Spill> spills_;
};

SpillDecider::SpillDecider(Env* env, std::string temp_folder, size_t memory_budget,
                           SplitHash split_hash)
    : env_(env),
      folder_(std::move(temp_folder)),
      budget_(memory_budget),
      split_hash_(split_hash != nullptr ? split_hash : &DefaultSplitHash) {}

SpillDecider::~SpillDecider() {
  top_.reset();
  while (!live_files_.empty()) {
    std::string path = live_files_.back();
    live_files_.pop_back();
    (void)env_->RemoveFile(path);
  }
}

Status SpillDecider::CreateSpillFile(int level, std::string* path,
                                     std::unique_ptr<WritableFile>* file) {
  std::string prefix = folder_;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  // A name that exists may be a file of the user's or of another run in the
  // same folder: never reuse it, take the next one.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate =
        prefix + PrivateFileName(PrivateKind::kSpill,
                                 std::to_string(serial_++) + "-" + std::to_string(level));
    Status s = env_->NewExclusiveFile(candidate, file);
    if (s.ok()) {
      live_files_.push_back(candidate);
      *path = std::move(candidate);
      return s;
    }
    if (s.code() != Status::Code::kAlreadyExists) return s;
  }
  return Status::Error(Status::Code::kIoError, "No free name for a spill file", folder_);
}

void SpillDecider::RemoveSpillFile(const std::string& path) {
  Status s = env_->RemoveFile(path);
  // A file that cannot be removed now is tried again by the destructor.
  if (!s.ok() && s.code() != Status::Code::kNotFound) return;
  auto it = std::find(live_files_.begin(), live_files_.end(), path);
  if (it != live_files_.end()) live_files_.erase(it);
}

Status SpillDecider::Fail(Status s) {
  // Spill files are the program's own business: a failure is told under
  // the folder they go to, which the user chose or knows.
  if (status_.ok()) {
    status_ = s.code() == Status::Code::kStopped || s.path().empty()
                  ? std::move(s)
                  : s.WithPath(folder_.empty() ? "." : folder_);
  }
  top_.reset();
  kept_.reset();
  base_hits_.reset();
  resolved_ = false;
  // Removing at once rather than at destruction gives the space back to a
  // full disk while the caller reports the failure.
  std::vector<std::string> files = live_files_;
  for (const std::string& path : files) RemoveSpillFile(path);
  return status_;
}

Status SpillDecider::Add(uint64_t position, std::string_view key, uint64_t hash, bool marked) {
  if (!status_.ok()) return status_;
  if (resolve_started_) {
    return Status::Error(Status::Code::kInvalidArgument, "Unit added after the decision");
  }
  if (recorded_ > 0 && position <= last_position_) {
    return Status::Error(Status::Code::kInvalidArgument, "Unit positions must rise");
  }
  if (top_ == nullptr) {
    size_t share = add_share_ > 0 ? add_share_ : budget_ / 4;
    size_t files = kMinTopFiles;
    while (files < kMaxTopFiles && (files * 2) * kTopFileBuffer <= share) files *= 2;
    size_t buffer = Clamp(share / files, kMinWriteBuffer, kMaxWriteBuffer);
    try {
      top_ = std::make_unique<SpillWriter>(this, 0, files, buffer);
    } catch (const std::bad_alloc&) {
      return Fail(OutOfMemory());
    }
    first_position_ = position;
  }
  Status s = top_->Write(Bucket(hash, top_->files()), position, key, marked);
  if (!s.ok()) return Fail(std::move(s));
  last_position_ = position;
  ++recorded_;
  return Status::Ok();
}

void SpillDecider::Exclude(uint64_t first, uint64_t last) {
  if (first > last) return;
  excluded_.push_back({first, last});
  std::sort(excluded_.begin(), excluded_.end());
  resolved_ = false;
}

void SpillDecider::ExcludeMarked() {
  marked_excluded_ = true;
  resolved_ = false;
}

bool SpillDecider::Excluded(uint64_t position) const {
  auto it = std::upper_bound(excluded_.begin(), excluded_.end(),
                             std::pair<uint64_t, uint64_t>{position, UINT64_MAX});
  return it != excluded_.begin() && std::prev(it)->second >= position;
}

Status SpillDecider::Resolve(const std::atomic<bool>* stop,
                             const std::function<void(int)>& progress) {
  if (!status_.ok()) return status_;
  resolve_started_ = true;
  resolved_ = false;
  Status s;
  try {
    s = ResolveAll(stop, progress);
  } catch (const std::bad_alloc&) {
    s = OutOfMemory();
  }
  if (!s.ok()) return Fail(std::move(s));
  resolved_ = true;
  return s;
}

Status SpillDecider::ResolveAll(const std::atomic<bool>* stop,
                                const std::function<void(int)>& progress) {
  if (top_ != nullptr) {
    Status s = top_->Finish(&top_files_);
    if (!s.ok()) return s;
    // The write buffers go before the table comes, so that the two never
    // count against the budget together.
    top_.reset();
  }
  // The first files stay until the decider goes: a later Exclude decides
  // them again.
  const std::vector<Pending>& top = top_files_;

  uint64_t words = ((last_position_ - first_position_) >> 6) + 1;
  kept_.reset();
  kept_.reset(new uint64_t[words]());
  size_t bitmap_bytes = static_cast<size_t>(words * sizeof(uint64_t));
  base_hits_.reset();
  if (base_end_ > first_position_) {
    base_hits_.reset(new uint64_t[words]());
    bitmap_bytes *= 2;
  }
  const Workspace work(budget_ > bitmap_bytes ? budget_ - bitmap_bytes : 0, stop);

  uint64_t total = 0;
  for (const Pending& p : top) total += p.bytes;
  int shown = -1;
  auto show = [&](uint64_t done) {
    if (!progress) return;
    // 100 only at the very end: splits of the last file may still follow.
    int percent = total == 0 ? 0 : static_cast<int>(std::min<uint64_t>(99, done * 100 / total));
    if (percent > shown) {
      shown = percent;
      progress(percent);
    }
  };
  show(0);

  uint64_t done = 0;
  std::vector<Pending> pending;
  for (const Pending& first : top) {
    uint64_t first_bytes = first.bytes;
    pending.push_back(first);
    // Splits are resolved before the next top file, newest first, so that
    // the disk holds little more than what Add wrote.
    while (!pending.empty()) {
      Pending file = std::move(pending.back());
      pending.pop_back();
      auto on_read = [&](uint64_t bytes) {
        if (file.level == 0) show(done + bytes);
      };
      Status s = ResolveFile(file, work, &pending, on_read);
      if (!s.ok()) return s;
    }
    done += first_bytes;
    show(done);
  }
  if (progress) progress(100);
  return Status::Ok();
}

Status SpillDecider::ResolveFile(const Pending& file, const Workspace& work,
                                 std::vector<Pending>* pending,
                                 const std::function<void(uint64_t)>& on_read) {
  std::unique_ptr<SequentialFile> in;
  Status s = env_->NewSequentialFile(file.path, &in);
  if (!s.ok()) return s;
  RecordReader reader(in.get(), work.read_buffer, work.read_bytes, file.path);
  KeyTable table;
  table.Reset(work.set_block, work.set_bytes, file.records, file.key_bytes);
  std::unique_ptr<SpillWriter> split;
  const uint64_t span = last_position_ - first_position_;

  uint64_t position = 0;
  // The arena's end after the last unit of the base: the keys below it
  // came from the base. The base's units come first in every file.
  size_t base_mark = 0;
  auto note_base_hit = [&](uint64_t index) {
    if (base_hits_ != nullptr && position >= base_end_ && table.last_seen() < base_mark) {
      base_hits_[index >> 6] |= uint64_t{1} << (index & 63);
    }
  };
  std::vector<Record> batch;
  uint64_t hashes[kBatch];
  for (uint64_t done = 0; done < file.records; done += batch.size()) {
    if (work.stop != nullptr && work.stop->load(std::memory_order_relaxed)) {
      return Status::Stopped();
    }
    on_read(reader.consumed());
    s = reader.NextBatch(static_cast<size_t>(std::min<uint64_t>(kBatch, file.records - done)),
                         &batch);
    if (!s.ok()) return s;
    // The table is larger than the caches once a file is large: load the
    // slots of the whole batch at once rather than wait for each in turn.
    for (size_t j = 0; j < batch.size(); ++j) {
      hashes[j] = split_hash_(batch[j].key, kTableLevel);
      table.PrefetchSlot(hashes[j]);
    }
    for (size_t j = 0; j < batch.size(); ++j) {
      std::string_view key = batch[j].key;
      uint64_t hash = hashes[j];
      position += batch[j].delta;
      uint64_t index = position - first_position_;
      // A damaged file must not make the bitmap write out of its bounds.
      if (position < first_position_ || index > span) {
        return Status::Error(Status::Code::kIoError, "Spill file damaged", file.path);
      }
      // Units of an excluded file count for nothing; units whose key the
      // interrupted file decided are duplicates while that file stands.
      if (!excluded_.empty() && Excluded(position)) continue;
      if (batch[j].marked && !marked_excluded_) continue;
      if (split == nullptr) {
        KeyTable::Outcome outcome = table.Insert(key, hash);
        if (position < base_end_) base_mark = table.arena_used();
        if (outcome == KeyTable::Outcome::kNew) {
          kept_[index >> 6] |= uint64_t{1} << (index & 63);
          continue;
        }
        if (outcome == KeyTable::Outcome::kSeen) {
          note_base_hit(index);
          continue;
        }
        // The table is full. Its keys' later units are still decided here;
        // the units of other keys go to smaller files, enough of them for
        // each to fit in one pass when every unit left is a new key.
        uint64_t rest = file.records - done - j;
        uint64_t per_pass = std::max<uint64_t>(1, table.size());
        size_t most = Clamp(work.split_bytes / kMinWriteBuffer, size_t{2}, kMaxSplitFiles);
        size_t files = static_cast<size_t>(
            std::min<uint64_t>(most, std::max<uint64_t>(2, (rest + per_pass - 1) / per_pass + 1)));
        split = std::make_unique<SpillWriter>(this, file.level + 1, files,
                                              std::min(work.split_bytes / files, kMaxWriteBuffer));
      } else if (table.Contains(key, hash)) {
        note_base_hit(index);
        continue;
      }
      s = split->Write(Bucket(split_hash_(key, file.level + 1), split->files()), position, key);
      if (!s.ok()) return s;
    }
  }
  s = reader.CheckEnd();
  if (!s.ok()) return s;
  on_read(reader.consumed());
  in.reset();
  if (file.level > 0) RemoveSpillFile(file.path);
  if (split != nullptr) return split->Finish(pending);
  return Status::Ok();
}

Status SpillDecider::Count(const std::atomic<bool>* stop, KeyOf key_of, const CountSink& emit) {
  if (!status_.ok()) return status_;
  resolve_started_ = true;
  Status s;
  try {
    s = CountAll(stop, key_of, emit);
  } catch (const std::bad_alloc&) {
    s = OutOfMemory();
  }
  if (!s.ok()) return Fail(std::move(s));
  return s;
}

Status SpillDecider::CountAll(const std::atomic<bool>* stop, KeyOf key_of, const CountSink& emit) {
  if (top_ != nullptr) {
    Status s = top_->Finish(&top_files_);
    if (!s.ok()) return s;
    top_.reset();
  }
  auto work = std::make_unique<Workspace>(budget_, stop);
  std::vector<std::string> runs;
  std::vector<Pending> pending;
  for (const Pending& first : top_files_) {
    pending.push_back(first);
    while (!pending.empty()) {
      Pending file = std::move(pending.back());
      pending.pop_back();
      Status s = CountFile(file, *work, key_of, &pending, &runs);
      if (!s.ok()) return s;
      RemoveSpillFile(file.path);
    }
  }
  top_files_.clear();
  // The table's memory goes to the merge's read buffers.
  work.reset();
  return MergeRuns(
      runs, std::max<size_t>(4096, std::min<size_t>(kMaxReadBuffer, budget_ / (runs.size() + 1))),
      emit);
}

Status SpillDecider::CountFile(const Pending& file, const Workspace& work, KeyOf key_of,
                               std::vector<Pending>* pending, std::vector<std::string>* runs) {
  std::unique_ptr<SequentialFile> in;
  Status s = env_->NewSequentialFile(file.path, &in);
  if (!s.ok()) return s;
  RecordReader reader(in.get(), work.read_buffer, work.read_bytes, file.path);
  CountTable table;
  table.Reset(work.set_block, work.set_bytes, file.records, file.key_bytes);
  std::unique_ptr<SpillWriter> split;
  uint64_t position = 0;
  std::vector<Record> batch;
  std::string scratch;
  for (uint64_t done = 0; done < file.records; done += batch.size()) {
    if (work.stop != nullptr && work.stop->load(std::memory_order_relaxed)) {
      return Status::Stopped();
    }
    s = reader.NextBatch(static_cast<size_t>(std::min<uint64_t>(kBatch, file.records - done)),
                         &batch);
    if (!s.ok()) return s;
    for (size_t j = 0; j < batch.size(); ++j) {
      position += batch[j].delta;
      if (!excluded_.empty() && Excluded(position)) continue;
      const std::string_view text = batch[j].key;
      scratch.clear();
      const std::string_view key = key_of != nullptr ? key_of(text, &scratch) : text;
      const uint64_t hash = split_hash_(key, kTableLevel);
      if (split == nullptr) {
        if (table.Add(key, text, hash, position, batch[j].marked)) continue;
        size_t most = Clamp(work.split_bytes / kMinWriteBuffer, size_t{2}, kMaxSplitFiles);
        split = std::make_unique<SpillWriter>(this, file.level + 1, most,
                                              std::min(work.split_bytes / most, kMaxWriteBuffer));
      } else if (table.Contains(key, hash)) {
        (void)table.Add(key, text, hash, position, batch[j].marked);
        continue;
      }
      s = split->Write(Bucket(split_hash_(key, file.level + 1), split->files()), position, text,
                       batch[j].marked);
      if (!s.ok()) return s;
    }
  }
  s = reader.CheckEnd();
  if (!s.ok()) return s;
  in.reset();
  // The counts of this file's keys, in the order of their first units.
  std::string path;
  std::unique_ptr<WritableFile> out;
  s = CreateSpillFile(-1, &path, &out);
  if (!s.ok()) return s;
  runs->push_back(path);
  std::string buffer;
  s = table.ForEach([&](uint64_t first, uint32_t count, bool marked, std::string_view text) {
    if (marked) return Status::Ok();
    char head[3 * kMaxVarintLength];
    char* end = PutVarint(PutVarint(PutVarint(head, first), count), text.size());
    buffer.append(head, static_cast<size_t>(end - head));
    buffer.append(text);
    if (buffer.size() < kMaxWriteBuffer) return Status::Ok();
    Status w = out->Append(buffer);
    buffer.clear();
    return w;
  });
  if (s.ok()) s = out->Append(buffer);
  if (s.ok()) s = out->Close();
  if (!s.ok()) return s;
  if (split != nullptr) return split->Finish(pending);
  return Status::Ok();
}

Status SpillDecider::MergeRuns(const std::vector<std::string>& runs, size_t buffer_bytes,
                               const CountSink& emit) {
  struct Run {
    std::unique_ptr<SequentialFile> file;
    std::unique_ptr<char[]> buffer;
    std::string data;  // what was read and not taken yet
    size_t begin = 0;
    bool eof = false;
    uint64_t first = 0, count = 0;
    std::string_view text;
  };
  std::vector<Run> open(runs.size());
  // Reads run r's next entry; false at its end.
  auto next = [&](size_t r, Status* s) -> bool {
    Run& run = open[r];
    for (;;) {
      const char* p = run.data.data() + run.begin;
      const char* limit = run.data.data() + run.data.size();
      uint64_t first, count, length;
      if (GetVarint(&p, limit, &first) && GetVarint(&p, limit, &count) &&
          GetVarint(&p, limit, &length) && static_cast<uint64_t>(limit - p) >= length) {
        run.first = first;
        run.count = count;
        run.text = std::string_view(p, length);
        run.begin = static_cast<size_t>(p + length - run.data.data());
        return true;
      }
      if (run.eof) {
        if (run.begin != run.data.size()) {
          *s = Status::Error(Status::Code::kIoError, "Spill file damaged", runs[r]);
        }
        return false;
      }
      run.data.erase(0, run.begin);
      run.begin = 0;
      size_t got = 0;
      *s = run.file->Read(buffer_bytes, run.buffer.get(), &got);
      if (!s->ok()) return false;
      if (got == 0) run.eof = true;
      run.data.append(run.buffer.get(), got);
    }
  };
  // A heap of the runs by their current entry's first position.
  auto later = [&](size_t a, size_t b) { return open[a].first > open[b].first; };
  std::vector<size_t> heap;
  Status s;
  for (size_t r = 0; r < runs.size(); ++r) {
    s = env_->NewSequentialFile(runs[r], &open[r].file);
    if (!s.ok()) return s;
    open[r].buffer = std::make_unique_for_overwrite<char[]>(buffer_bytes);
    if (next(r, &s)) heap.push_back(r);
    if (!s.ok()) return s;
  }
  std::make_heap(heap.begin(), heap.end(), later);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const size_t r = heap.back();
    const bool saturated = open[r].count >= UINT32_MAX;
    s = emit(open[r].first, open[r].count, saturated, open[r].text);
    if (!s.ok()) return s;
    if (next(r, &s)) {
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      if (!s.ok()) return s;
      heap.pop_back();
      open[r].file.reset();
      RemoveSpillFile(runs[r]);
    }
  }
  return Status::Ok();
}

}  // namespace quillmere
