// SPDX-License-Identifier: GPL-3.0-or-later
// A small result value for engine operations: ok, or a code with a message
// and the path it concerns. No exception crosses the engine's interface.
#pragma once

#include <string>
#include <utility>

namespace quillmere {

class [[nodiscard]] Status {
 public:
  enum class Code {
    kOk = 0,
    kNotFound,
    kPermissionDenied,
    kNoSpace,
    kIoError,
    kIsFolder,
    kNotAFile,
    kInvalidArgument,
    kAlreadyExists,
    kStopped,
  };

  Status() = default;
  static Status Ok() { return Status(); }
  // `errno_value`: the errno the failure came from, when it crosses a
  // process boundary whole (0: none).
  static Status Error(Code code, std::string message, std::string path = {}, int errno_value = 0) {
    Status s(code, std::move(message), std::move(path));
    s.errno_ = errno_value;
    return s;
  }
  // Builds a status from an errno value: the message is the description that
  // users of the original Windows program know ("File not found", "Disk full").
  static Status FromErrno(int err, std::string path);
  static Status Stopped() { return Status(Code::kStopped, "Stopped", {}); }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::string& path() const { return path_; }
  // "message: path", or the message alone when no path is attached.
  std::string ToString() const;
  // The same failure told of another path (the name the user knows).
  Status WithPath(std::string path) const {
    Status s = *this;
    s.path_ = std::move(path);
    return s;
  }
  // The errno value the status was built from; 0 when it came otherwise.
  int error_number() const { return errno_; }
  // The system's own words for the failure (strerror's, "No such file or
  // directory"), as the tools beside the command line say it; the message
  // when the status did not come from an errno value.
  std::string SystemMessage() const;

 private:
  Status(Code code, std::string message, std::string path)
      : code_(code), message_(std::move(message)), path_(std::move(path)) {}
  static Status FromErrnoValue(int err, std::string path);

  Code code_ = Code::kOk;
  std::string message_;
  std::string path_;
  int errno_ = 0;
};

}  // namespace quillmere
