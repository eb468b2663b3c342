// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/output_file.h"

#include <string_view>
#include <vector>

#include "engine/files/path_helpers.h"
#include "engine/files/private_files.h"

namespace quillmere {

// The number goes before the last dot only when that dot lies inside the file name. For "a.b/list"
// the only dot is in the folder, so k=3 gives "a.b/list3". For ".hidden" the dot is at the name's
// start, so k=2 gives ".hidden2".
std::string NumberedPath(const std::string& path, int k) {
  size_t name_start = path.rfind(kPathSeparator);
  name_start = name_start == std::string::npos ? 0 : name_start + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name_start) return path + std::to_string(k);
  return path.substr(0, dot) + std::to_string(k) + path.substr(dot);
}

// When the path cannot be examined, for instance because nothing is there yet, the target stays
// kReplace at the path as given. A link whose resolution fails also keeps the listed path.
ResultTarget ResolveResultTarget(Env* env, const std::string& path) {
  ResultTarget target;
  target.path = path;
  FileInfo info;
  if (!env->GetFileInfo(path, &info).ok()) return target;
  // Streams are tested before kind, so a FIFO or character device is written through rather than
  // refused as kOther.
  if (info.stream) {
    target.how = ResultTarget::How::kWriteThrough;
  } else if (info.kind == FileKind::kOther) {
    target.how = ResultTarget::How::kRefuse;
  } else if (info.is_link && info.kind == FileKind::kRegular) {
    std::string resolved;
    if (env->ResolvePath(path, &resolved).ok()) target.path = std::move(resolved);
  }
  return target;
}

// An unreadable folder leaves `entries` empty, so the highest number stays 0. Beside "out.txt.~3~"
// and "out.txt.~12~", the result is "out.txt.~13~".
std::string BackupNameFor(Env* env, const std::string& target, const Backup& backup) {
  if (backup.mode == BackupMode::kSimple) return target + backup.suffix;
  // The highest N of NAME.~N~ beside it.
  const std::string folder = GetFolderPath(target);
  const std::string prefix = GetFileName(target) + ".~";
  std::vector<DirEntry> entries;
  (void)env->GetChildren(folder.empty() ? "." : folder, &entries);
  uint64_t highest = 0;
  for (const DirEntry& e : entries) {
    // A candidate needs the prefix, at least one character after it, and a closing '~'.
    if (e.name.size() <= prefix.size() + 1 || e.name.compare(0, prefix.size(), prefix) != 0 ||
        e.name.back() != '~') {
      continue;
    }
    const std::string_view digits(e.name.data() + prefix.size(), e.name.size() - prefix.size() - 1);
    uint64_t n = 0;
    // Fewer than 19 digits keeps n*10 within uint64_t. A non-digit still folds into n, but
    // `number` turns false and the value is dropped.
    bool number = !digits.empty() && digits.size() < 19;
    for (char c : digits) {
      number = number && c >= '0' && c <= '9';
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number && n > highest) highest = n;
  }
  // kExisting falls back to the simple suffix until a numbered backup exists.
  if (backup.mode == BackupMode::kExisting && highest == 0) return target + backup.suffix;
  return target + ".~" + std::to_string(highest + 1) + "~";
}

Status ReplaceKeepingBackup(Env* env, const std::string& temp, const std::string& target,
                            const Backup& backup, std::string* made) {
  made->clear();
  // Only a regular file at the target is backed up; with nothing there, the temp file simply takes
  // the name.
  if (backup.mode != BackupMode::kNone && env->GetFileKind(target) == FileKind::kRegular) {
    const std::string name = BackupNameFor(env, target, backup);
    Status s = env->RenameFile(target, name);
    // A failed backup rename is told under the backup's name, and the target is left untouched.
    if (!s.ok()) return s.WithPath(name);
    *made = name;
  }
  Status s = env->RenameFile(temp, target);
  if (s.ok()) return s;
  if (!made->empty()) {
    // The old file goes back under its own name.
    (void)env->RenameFile(*made, target);
    made->clear();
  }
  return s.WithPath(target);
}

Status CopyThrough(Env* env, const std::string& from, const std::string& to) {
  std::unique_ptr<SequentialFile> in;
  std::unique_ptr<WritableFile> out;
  Status s = env->NewSequentialFile(from, &in);
  if (s.ok()) s = env->NewStreamFile(to, &out);
  // One 1 MiB buffer is reused. The loop ends at the first failure or when a read returns 0 bytes,
  // and Close runs only after success.
  std::string buffer(size_t{1} << 20, '\0');
  while (s.ok()) {
    size_t got = 0;
    s = in->Read(buffer.size(), buffer.data(), &got);
    if (!s.ok() || got == 0) break;
    s = out->Append(std::string_view(buffer.data(), got));
  }
  if (s.ok()) s = out->Close();
  return s;
}

Status NotAFileFor(const std::string& path) {
  return Status::Error(Status::Code::kNotAFile, "Not a regular file, not replaced", path);
}

OutputFile::OutputFile(Env* env, std::string final_path, TextEncoding encoding)
    : env_(env), final_path_(std::move(final_path)), encoding_(encoding) {}

OutputFile::OutputFile(WritableFile* sink) : sink_(sink) {}

OutputFile::~OutputFile() {
  // Sink mode owns no file. Otherwise an uncommitted temp file is removed.
  if (sink_ == nullptr && !finished_) Discard();
}

Status OutputFile::Named(Status s) const {
  // The file being written is the program's own business: a failure is told
  // under the name the user knows.
  if (s.ok() || sink_ != nullptr) return s;
  return s.WithPath(final_path_);
}

// Called lazily by the first Append or Seal, so an output never appended to or sealed creates no
// file.
bool OutputFile::Create() {
  const ResultTarget target = ResolveResultTarget(env_, final_path_);
  if (target.how == ResultTarget::How::kRefuse) {
    status_ = NotAFileFor(final_path_);
    return false;
  }
  if (target.how == ResultTarget::How::kWriteThrough) {
    Status s = env_->NewStreamFile(target.path, &file_);
    if (!s.ok()) {
      status_ = Named(s);
      return false;
    }
    stream_ = true;
    buffer_.append(SignatureOf(encoding_));
    return true;
  }
  // The temp file goes in the folder of the resolved target, so the final rename stays within one
  // folder.
  target_ = target.path;
  const std::string folder = GetFolderPath(target_);
  const std::string name = GetFileName(final_path_);
  // Names are fresh every time; one taken meanwhile (or a dangling link
  // holding it) is passed over, never reused.
  constexpr int kAttempts = 100;
  // Each attempt asks PrivateFileName for a new candidate. Only kAlreadyExists retries, and any
  // other failure ends creation.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate = folder + PrivateFileName(PrivateKind::kPart, name);
    Status s = env_->NewExclusiveFile(candidate, &file_);
    if (s.ok()) {
      temp_path_ = std::move(candidate);
      buffer_.reserve(kBufferSize);
      buffer_.append(SignatureOf(encoding_));
      return true;
    }
    if (s.code() == Status::Code::kAlreadyExists) continue;
    status_ = Named(s);
    return false;
  }
  status_ = Status::Error(Status::Code::kIoError, "No free temporary name", final_path_);
  return false;
}

bool OutputFile::Flush() {
  if (buffer_.empty()) return true;
  WritableFile* out = sink_ != nullptr ? sink_ : file_.get();
  // The buffer is cleared even when the write fails; status_ then holds the failure, and later
  // Appends return false.
  status_ = Named(out->Append(buffer_));
  buffer_.clear();
  return status_.ok();
}

bool OutputFile::Append(std::string_view entity, std::string_view eol) {
  if (!status_.ok()) return false;
  if (sink_ == nullptr && file_ == nullptr && !Create()) return false;
  if (encoding_ == TextEncoding::kUtf16Le) {
    // UTF-16 takes two bytes per appended byte as its estimate and has no direct path, so an
    // oversized entity just grows the buffer past kBufferSize.
    if (buffer_.size() + 2 * (entity.size() + eol.size()) > kBufferSize && !Flush()) return false;
    AppendUtf16Le(entity, &buffer_);
    AppendUtf16Le(eol, &buffer_);
    return true;
  }
  if (buffer_.size() + entity.size() + eol.size() > kBufferSize) {
    if (!Flush()) return false;
    // With kBufferSize at 4 MiB, a 5 MiB entity first flushes whatever is pending and is then
    // written straight out.
    if (entity.size() + eol.size() > kBufferSize) {
      // Larger than the buffer: straight out, with no copy of it.
      WritableFile* out = sink_ != nullptr ? sink_ : file_.get();
      status_ = Named(out->Append(entity));
      if (status_.ok()) status_ = Named(out->Append(eol));
      return status_.ok();
    }
  }
  buffer_.append(entity);
  buffer_.append(eol);
  return true;
}

Status OutputFile::Seal() {
  // Once durable, Seal does nothing more. Called before any Append, it still creates a file
  // holding only the signature.
  if (!status_.ok() || durable_) return status_;
  if (sink_ != nullptr) {
    Flush();
    return status_;
  }
  if (file_ == nullptr && !Create()) return status_;
  Flush();
  return status_;
}

Status OutputFile::Finish() {
  // In sink mode, Finish ends after Seal's flush. Otherwise Sync runs unless the output is written
  // through, then Close runs only if Sync succeeded.
  if (!Seal().ok() || durable_ || sink_ != nullptr) return status_;
  // A device or a FIFO has nothing to make durable.
  if (!stream_) status_ = Named(file_->Sync());
  if (status_.ok()) status_ = Named(file_->Close());
  durable_ = status_.ok();
  return status_;
}

Status OutputFile::Synced(const Status& sync) {
  // Used instead of Finish when the sync ran in Env::SyncTogether; it applies that outcome, then
  // closes the file.
  if (!status_.ok() || durable_ || file_ == nullptr) return status_;
  status_ = Named(sync);
  if (status_.ok()) status_ = Named(file_->Close());
  durable_ = status_.ok();
  return status_;
}

Status OutputFile::Commit() {
  Status s = Finish();
  if (!s.ok() || sink_ != nullptr) return s;
  return CommitTo(final_path_);
}

Status OutputFile::CommitTo(const std::string& path, bool sync_folder) {
  if (sink_ != nullptr) return status_;
  if (!status_.ok()) return status_;
  // A write-through output is already in place, so committing only releases the file.
  if (stream_) {
    finished_ = true;
    file_.reset();
    return Status::Ok();
  }
  // Readable by others only now that it holds the whole result. Best
  // effort: a mode that cannot be set leaves the file private.
  if (!permissions_from_.empty()) {
    (void)env_->CopyPermissions(permissions_from_, temp_path_);
  } else if (!derived_from_.empty()) {
    (void)env_->DerivePermissions(derived_from_, temp_path_);
  } else {
    (void)env_->SetNewFilePermissions(temp_path_);
  }
  // Only a commit to final_path_ follows the link to target_ and keeps a backup. Any other path is
  // renamed over directly, without a backup.
  const std::string& to = path == final_path_ ? target_ : path;
  Status s = ReplaceKeepingBackup(env_, temp_path_, to, path == final_path_ ? backup_ : Backup(),
                                  &backup_made_);
  // Told under the name the user knows; a backup that could not be made,
  // under the backup's.
  if (!s.ok()) return s.path() == to ? s.WithPath(path) : s;
  // After success, final_path() reports where the result now lives.
  final_path_ = path;
  finished_ = true;
  file_.reset();
  if (sync_folder) (void)env_->SyncFolder(GetFolderPath(to));
  return Status::Ok();
}

void OutputFile::Discard() {
  // Idempotent: finished_ is set on every path out, so the destructor and repeated calls do
  // nothing more.
  if (sink_ != nullptr || finished_) return;
  file_.reset();
  if (stream_) {
    finished_ = true;
    return;
  }
  if (!temp_path_.empty()) (void)env_->RemoveFile(temp_path_);
  temp_path_.clear();
  finished_ = true;
}

}  // namespace quillmere
