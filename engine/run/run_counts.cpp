// SPDX-License-Identifier: GPL-3.0-or-later
// Counts of the entities kept: every unit of the references and of the files
// that get results goes to disk as it is written, and after the run the
// units are counted key by key there (SpillDecider::Count), exactly, in
// the order of the keys' first units, whatever the size of the input.
#include <unistd.h>

#include <algorithm>

#include "engine/files/machine.h"
#include "engine/files/path_helpers.h"
#include "engine/files/private_files.h"
#include "engine/run/counts_file.h"
#include "engine/run/run.h"

namespace quillmere {
namespace {

constexpr size_t kCountWriteBuffers = size_t{16} << 20;

void AppendEscaped(std::string_view text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '\t':
        out->append("\\t");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\\':
        out->append("\\\\");
        break;
      default:
        out->push_back(c);
    }
  }
}

}  // namespace

void RenderCountsLine(uint64_t count, std::string_view text, std::string* line) {
  *line = std::to_string(count);
  line->push_back('\t');
  AppendEscaped(text, line);
}

uint64_t CountingBudget(uint64_t memory_budget) {
  if (memory_budget > 0) return std::max<uint64_t>(memory_budget / 2, uint64_t{4} << 20);
  // Without a budget, the counting takes an eighth of the machine, at most
  // a gigabyte: more only saves a few passes over the disk.
  uint64_t physical = PhysicalMemoryBytes();
  if (physical == 0) physical = uint64_t{1} << 30;
  return std::clamp<uint64_t>(physical / 8, uint64_t{64} << 20, uint64_t{1} << 30);
}

void Run::CountUnits(const FileState& f, const UnitBatch& batch, size_t from) {
  if (!counter_failure_.ok()) return;
  if (counter_ == nullptr) {
    // Beside the counts file, unless that is a device or a FIFO (/dev is
    // no place for them).
    std::string folder = options_.temp_folder;
    if (folder.empty() &&
        ResolveResultTarget(env_, options_.counts_path).how != ResultTarget::How::kReplace) {
      folder = SystemTempFolder();
    } else if (folder.empty()) {
      folder = GetFolderPath(options_.counts_path);
      if (folder.empty()) folder.push_back('.');
    }
    ClearLeftovers(folder);
    counter_ = std::make_unique<SpillDecider>(
        env_, folder, static_cast<size_t>(CountingBudget(options_.memory_budget)),
        options_.spill_hash);
    // The run's own work needs the memory while it goes on: the units go
    // to disk through small buffers, and the budget is the counting's
    // once the seen entities are let go.
    counter_->SetAddShare(kCountWriteBuffers);
  }
  const bool reference = IsReference(f);
  for (size_t i = from; i < batch.units.size(); ++i) {
    Status s =
        counter_->Add(batch.first_position + i, batch.Text(i), batch.units[i].hash, reference);
    if (!s.ok()) {
      counter_failure_ = s;
      return;
    }
  }
}

void Run::ForgetCounts(const FileState& f) {
  // A file that gets no result counts for nothing.
  if (counter_ != nullptr && f.end_position > f.start_position) {
    counter_->Exclude(f.start_position, f.end_position - 1);
  }
}

void Run::WriteCounts() {
  OutputFile out(env_, options_.counts_path);
  out.derive_permissions_from(std::vector<std::string>(
      inputs_.begin() + static_cast<ptrdiff_t>(reference_count_), inputs_.end()));
  Status s = counter_failure_;
  bool saturated = false;
  if (s.ok() && counter_ != nullptr) {
    std::string line;
    KeyScratch key_scratch;
    SpillDecider::KeyOf key_of;
    if (!cut_.key.identity()) {
      key_of = [&](std::string_view text, std::string* scratch) {
        return cut_.key.KeyOf(text, scratch, &key_scratch);
      };
    }
    s = counter_->Count(stop_, key_of,
                        [&](uint64_t, uint64_t count, bool at_limit, std::string_view text) {
                          saturated = saturated || at_limit;
                          RenderCountsLine(count, text, &line);
                          if (!out.Append(line, "\n")) return out.status();
                          return Status::Ok();
                        });
  }
  if (s.ok()) s = out.Commit();
  counter_.reset();
  if (!s.ok()) {
    if (s.code() == Status::Code::kStopped) {
      summary_.stopped = true;
      return;
    }
    // Told under the name the user knows.
    Error(s.WithPath(options_.counts_path), kWholeSteps.write_output);
    ++summary_.failed;
    return;
  }
  if (saturated) {
    RunNotice notice;
    notice.kind = RunNotice::Kind::kCountsSaturated;
    notice.wanted = options_.counts_path;
    observer_->OnNotice(notice);
  }
}

}  // namespace quillmere
