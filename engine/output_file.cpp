// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output_file.h"

#include "engine/textfile/path_helpers.h"

namespace quillmere {
namespace {

// Splits the file-name part of a path at its last "." (not a leading one).
void SplitName(const std::string& path, std::string* head, std::string* ext) {
  size_t name_start = path.rfind(kPathSeparator);
  name_start = name_start == std::string::npos ? 0 : name_start + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name_start) {
    *head = path;
    ext->clear();
  } else {
    *head = path.substr(0, dot);
    *ext = path.substr(dot);
  }
}

}  // namespace

Status OutputFile::Named(Status s) const {
  // The temporary file is the program's own business: a failure is told
  // under the name the user knows.
  if (s.ok() || sink_ != nullptr) return s;
  return Status::Error(s.code(), s.message(), final_path_);
}

std::string TempPathFor(const std::string& path, int attempt) {
  std::string head, ext;
  SplitName(path, &head, &ext);
  head += "_temp";
  if (attempt > 0) head += std::to_string(attempt);
  return head + ext;
}

std::string NumberedPath(const std::string& path, int k) {
  std::string head, ext;
  SplitName(path, &head, &ext);
  return head + std::to_string(k) + ext;
}

OutputFile::OutputFile(Env* env, std::string final_path)
    : env_(env), final_path_(std::move(final_path)) {}

OutputFile::OutputFile(WritableFile* sink) : sink_(sink) {}

OutputFile::~OutputFile() {
  if (sink_ == nullptr && !finished_) Discard();
}

bool OutputFile::Create() {
  // A name that already exists may be a file of the user's: never reuse it.
  constexpr int kAttempts = 1000;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate = TempPathFor(final_path_, attempt);
    if (env_->GetFileKind(candidate) != FileKind::kMissing) continue;
    Status s = env_->NewExclusiveFile(candidate, &file_);
    if (s.ok()) {
      temp_path_ = candidate;
      return true;
    }
    // Somebody took the name between the test and the creation, or a
    // dangling link holds it: try on.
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
  status_ = Named(out->Append(buffer_));
  buffer_.clear();
  return status_.ok();
}

bool OutputFile::Append(std::string_view entity, std::string_view eol) {
  if (!status_.ok()) return false;
  if (sink_ == nullptr && file_ == nullptr) {
    if (!Create()) return false;
    buffer_.reserve(kBufferSize);
  }
  if (buffer_.size() + entity.size() + eol.size() > kBufferSize) {
    if (!Flush()) return false;
    if (entity.size() + eol.size() > kBufferSize) {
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

Status OutputFile::Finish() {
  if (!status_.ok() || durable_) return status_;
  if (sink_ != nullptr) {
    Flush();
    return status_;
  }
  if (file_ == nullptr && !Create()) return status_;
  if (!Flush()) return status_;
  status_ = Named(file_->Sync());
  if (status_.ok()) status_ = Named(file_->Close());
  if (status_.ok() && !permissions_from_.empty()) {
    // Best effort: a file rewritten in place keeps who may read it.
    (void)env_->CopyPermissions(permissions_from_, temp_path_);
  }
  durable_ = status_.ok();
  return status_;
}

Status OutputFile::Commit() {
  Status s = Finish();
  if (!s.ok() || sink_ != nullptr) return s;
  return CommitTo(final_path_);
}

Status OutputFile::CommitTo(const std::string& path) {
  if (sink_ != nullptr) return status_;
  if (!status_.ok()) return status_;
  Status s = env_->RenameFile(temp_path_, path);
  if (!s.ok()) return Status::Error(s.code(), s.message(), path);
  final_path_ = path;
  finished_ = true;
  file_.reset();
  (void)env_->SyncFolder(GetFolderPath(path));
  return Status::Ok();
}

void OutputFile::Discard() {
  if (sink_ != nullptr || finished_) return;
  file_.reset();
  if (!temp_path_.empty()) (void)env_->RemoveFile(temp_path_);
  temp_path_.clear();
  finished_ = true;
}

}  // namespace quillmere
