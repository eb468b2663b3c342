// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpi/results.h"

#include <iterator>
#include <set>

#include "engine/files/path_helpers.h"
#include "engine/files/private_files.h"
#include "engine/run/input_probe.h"
#include "engine/run/output_file.h"
#include "engine/run/result_commit.h"

namespace quillmere {
namespace {

Status NamedBy(const Status& s, const std::string& name) { return s.ok() ? s : s.WithPath(name); }

// An output the ranks wrote into a private file, as PlaceOutput puts it
// in place.
class PartFileOutput final : public FinishedOutput {
 public:
  // `temp`: the private file ("" when there is none); `made`: something
  // was written to it. It takes the whole mode of `in_place` when given,
  // else the permissions a copy of `input` would have.
  PartFileOutput(Job* job, std::string temp, bool made, std::string final_name, std::string input,
                 std::string in_place, std::set<std::string>* folders)
      : job_(job),
        temp_(std::move(temp)),
        made_(made),
        final_(std::move(final_name)),
        input_(std::move(input)),
        in_place_(std::move(in_place)),
        folders_(folders) {}

  bool made() const override { return made_; }
  bool whole() const override { return whole_; }
  bool written_through() const override { return written_through_; }
  std::string backup() const override { return backup_; }
  void Drop() override {
    if (!temp_.empty()) job_->files.Remove(temp_);
  }

  Status PutAt(const std::string& path) override {
    Env* env = job_->env;
    whole_ = false;
    std::string to = path;
    if (path == final_) {
      const ResultTarget target = ResolveResultTarget(env, path);
      if (target.how == ResultTarget::How::kRefuse) return NotAFileFor(path);
      if (target.how == ResultTarget::How::kWriteThrough) {
        written_through_ = true;
        Status s = CopyThrough(env, temp_, target.path);
        job_->files.Remove(temp_);
        return NamedBy(s, path);
      }
      to = target.path;
    }
    // Readable by others only now that it is whole: as the input in place
    // (its mode, owner and group), else as a copy of the input would be.
    if (!in_place_.empty()) {
      (void)env->CopyPermissions(in_place_, temp_);
    } else {
      (void)env->DerivePermissions({input_}, temp_);
    }
    // In place, the input goes to its backup name first, when one is
    // asked for.
    Status s = ReplaceKeepingBackup(env, temp_, to,
                                    in_place_.empty() ? Backup() : job_->options.backup, &backup_);
    if (!s.ok()) {
      whole_ = true;
      return s.path() == to ? s.WithPath(path) : s;
    }
    job_->files.Forget(temp_);
    folders_->insert(GetFolderPath(to));
    return Status::Ok();
  }

 private:
  Job* job_;
  std::string temp_;
  bool made_;
  std::string final_;
  std::string input_;
  std::string in_place_;
  std::set<std::string>* folders_;
  bool whole_ = false;
  bool written_through_ = false;
  std::string backup_;
};

}  // namespace

JobResults::JobResults(Job* job) : job_(job), results_(job->plan.size()), names_(job->env) {}

void JobResults::Name(size_t from) {
  const std::vector<FilePlan>& plan = job_->plan;
  if (!names_protected_) {
    for (const FilePlan& f : plan) names_.Protect(f.listed);
    if (!job_->options.counts_path.empty()) names_.Protect(job_->options.counts_path);
    names_protected_ = true;
  }
  for (size_t i = from; i < plan.size(); ++i) names_.Unclaim(results_[i].paths);
  for (size_t i = from; i < plan.size(); ++i) {
    Result& r = results_[i];
    r = Result();
    if (plan[i].reference || plan[i].fate == FileFate::kRepeat) continue;
    r.paths = names_.ChooseFor(job_->options, plan[i].listed);
    const std::string& result = r.paths.path[OutputKind::kKept];
    if (result.empty()) continue;
    const std::string folder = GetFolderPath(result);
    if (cleared_.insert(folder).second) RemoveLeftovers(job_->env, folder);
  }
}

Status JobResults::MakePartFile(const std::string& final_path, TextEncoding encoding,
                                std::string* temp) {
  // Beside what it will replace: the file a link names, or, for a device
  // or a FIFO, the name itself (copied through at the end).
  const ResultTarget target = ResolveResultTarget(job_->env, final_path);
  if (target.how == ResultTarget::How::kRefuse) return NotAFileFor(final_path);
  std::unique_ptr<WritableFile> file;
  Status s = job_->files.NewPrivateFile(GetFolderPath(target.path), PrivateKind::kPart,
                                        GetFileName(final_path), temp, &file);
  if (s.ok()) s = file->Append(SignatureOf(encoding));
  if (s.ok()) s = file->Close();
  return NamedBy(s, final_path);
}

PartFiles JobResults::MakePartFiles(size_t from) {
  PartFiles parts;
  for (size_t i = from; i < job_->plan.size(); ++i) {
    Result& r = results_[i];
    if (!job_->stream() && job_->IsInput(i) && job_->Decided(i)) {
      // The result's first, as the run on one machine creates them.
      Status s;
      for (auto it = std::rbegin(kOutputKindRows); it != std::rend(kOutputKindRows) && s.ok();
           ++it) {
        if (!Makes(job_->options, *it)) continue;
        s = MakePartFile(r.paths.path[it->kind], job_->plan[i].encoding, &r.temps[it->kind]);
      }
      if (!s.ok()) {
        r.result.outcome = FileOutcome::kFailed;
        create_failures_[i] = s;
      }
    }
    parts.push_back(r.temps);
  }
  return parts;
}

void JobResults::SumReports(const std::vector<std::string>& told, std::vector<PieceReport>* sums,
                            std::map<size_t, Status>* failures) {
  for (const std::string& bytes : told) {
    std::vector<PieceReport> pieces;
    std::vector<WriteFailure> writes;
    if (!DecodePieceReports(bytes, &pieces, &writes)) {
      // Nothing of a damaged report can be trusted: the first file still
      // to commit fails, and the rest is decided again without it.
      for (size_t i = 0; i < job_->plan.size(); ++i) {
        if (job_->IsInput(i) && job_->Decided(i) &&
            !results_[i].paths.path[OutputKind::kKept].empty()) {
          failures->emplace(i, DamagedMessage());
          break;
        }
      }
      continue;
    }
    for (const PieceReport& p : pieces) {
      PieceReport& sum = (*sums)[p.file];
      sum.entities += p.entities;
      sum.kept += p.kept;
      sum.removed += p.removed;
      sum.by_reference += p.by_reference;
      sum.bytes += p.bytes;
      if (!p.failure.ok()) failures->emplace(p.file, p.failure);
    }
    for (const WriteFailure& w : writes) {
      // Told as the run on one machine tells a result it cannot write:
      // under the result's name.
      failures->emplace(w.file, NamedBy(w.failure, results_[w.file].paths.path[w.kind]));
    }
  }
  for (auto& [file, status] : create_failures_) failures->emplace(file, status);
  create_failures_.clear();
}

std::optional<size_t> JobResults::Commit(size_t from, size_t stop,
                                         const std::vector<std::string>& told,
                                         std::map<size_t, Status>* all_failures) {
  const std::vector<FilePlan>& plan = job_->plan;
  std::vector<PieceReport> sums(plan.size());
  std::map<size_t, Status> failures;
  SumReports(told, &sums, &failures);
  for (size_t i = from; i < plan.size(); ++i) {
    if (!job_->IsInput(i) || !job_->Decided(i)) continue;
    Result& r = results_[i];
    if (i >= stop && failures.count(i) == 0) {
      Drop(&r);
      continue;
    }
    FileResult& fr = r.result;
    fr.input = plan[i].listed;
    fr.entities = sums[i].entities;
    fr.kept = sums[i].kept;
    fr.removed_count = sums[i].removed;
    fr.removed_by_reference = sums[i].by_reference;
    fr.bytes = sums[i].bytes;
    Status failure = failures.count(i) > 0 ? failures[i] : Status::Ok();
    if (failure.ok() && r.paths.overwriting && !plan[i].stamp.empty()) {
      // Someone else changed the input while it was read: a result of the
      // bytes read must not replace what they wrote.
      std::string now;
      if (!job_->env->GetFileStamp(plan[i].listed, &now).ok()) now = "missing";
      if (now != plan[i].stamp) failure = ChangedWhileRead(plan[i].listed);
    }
    if (failure.ok() && !job_->stream()) failure = PutInPlace(i);
    if (failure.ok()) {
      fr.outcome = FileOutcome::kWritten;
      continue;
    }
    Drop(&r);
    fr.outcome = FileOutcome::kFailed;
    fr.written = PerKind<std::string>();
    all_failures->emplace(i, failure);
    // The files after it go again without its entities.
    for (size_t j = i + 1; j < plan.size(); ++j) Drop(&results_[j]);
    return i;
  }
  return std::nullopt;
}

Status JobResults::PutInPlace(size_t i) {
  Result& r = results_[i];
  FileResult& fr = r.result;
  const std::string& listed = job_->plan[i].listed;
  PerKind<bool> made;
  made[OutputKind::kKept] = fr.kept > 0;
  made[OutputKind::kRemoved] = fr.removed_count > 0;
  std::set<std::string> folders;
  Status failure;
  for (const OutputKindRow& row : kOutputKindRows) {
    std::string& temp = r.temps[row.kind];
    // A result in place takes the input's whole mode; the others, the
    // permissions a copy of the input would have.
    PartFileOutput output(job_, temp, made[row.kind], r.paths.path[row.kind], listed,
                          r.paths.InPlace(row.kind) ? listed : std::string(), &folders);
    const PlacedOutput placed =
        PlaceOutput(job_->env, &names_, row, r.paths, listed, temp.empty() ? nullptr : &output);
    r.notices.insert(r.notices.end(), placed.notices.begin(), placed.notices.end());
    if (!placed.failure.ok()) {
      failure = placed.failure;
      break;
    }
    fr.written[row.kind] = placed.path;
    // Put in place or dropped: no longer the job's to remove.
    temp.clear();
  }
  for (const std::string& folder : folders) (void)job_->env->SyncFolder(folder);
  return failure;
}

void JobResults::Drop(Result* r) {
  for (const OutputKindRow& row : kOutputKindRows) {
    std::string& temp = r->temps[row.kind];
    if (!temp.empty()) job_->files.Remove(temp);
    temp.clear();
  }
}

}  // namespace quillmere
