// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/status.h"

#include <cerrno>
#include <system_error>

namespace quillmere {

Status Status::FromErrno(int err, std::string path) {
  Status s = FromErrnoValue(err, std::move(path));
  s.errno_ = err;
  return s;
}

Status Status::FromErrnoValue(int err, std::string path) {
  switch (err) {
    case ENOENT:
      return Status(Code::kNotFound, "File not found", std::move(path));
    case ENOTDIR:
      return Status(Code::kNotFound, "Path not found", std::move(path));
    case EACCES:
    case EPERM:
    case EROFS:
      return Status(Code::kPermissionDenied, "Permission denied", std::move(path));
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Status(Code::kNoSpace, "Disk full", std::move(path));
    case EIO:
      return Status(Code::kIoError, "Device I/O error", std::move(path));
    case EISDIR:
      return Status(Code::kIsFolder, "Path/File access error", std::move(path));
    case EEXIST:
      return Status(Code::kAlreadyExists, "File already exists", std::move(path));
    case EINVAL:
    case ENAMETOOLONG:
      return Status(Code::kInvalidArgument, std::generic_category().message(err), std::move(path));
    case 0:
      // A caller that reaches here has seen a failure without an errno; it
      // must not turn into something that reads like success.
      return Status(Code::kIoError, "Unknown error", std::move(path));
    default:
      // strerror() is not thread-safe; the category's message is.
      return Status(Code::kIoError, std::generic_category().message(err), std::move(path));
  }
}

std::string Status::SystemMessage() const {
  // strerror() is not thread-safe; the category's message is.
  return errno_ != 0 ? std::generic_category().message(errno_) : message_;
}

std::string Status::ToString() const {
  if (ok()) return "OK";
  if (path_.empty()) return message_;
  return message_ + ": " + path_;
}

}  // namespace quillmere
