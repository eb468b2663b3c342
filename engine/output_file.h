// SPDX-License-Identifier: GPL-3.0-or-later
// One result file of a run, written through a large buffer into a fresh
// temporary file beside its final place and put there by an atomic rename
// only once it is complete and durable. Until then whatever was at the final
// path stays untouched. In stream mode it writes to a caller's sink instead.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/textfile/env.h"

namespace quillmere {

// "list.txt" -> "list_temp.txt", then "list_temp1.txt", ... (attempt 0, 1,
// ...); the name is built from the file name alone so that a "." in a folder
// name never moves the file into another folder.
std::string TempPathFor(const std::string& path, int attempt);
// "list.txt" -> "list1.txt"; applied again to "list1.txt" with 2 gives
// "list12.txt". Names without an extension get the number at the end.
std::string NumberedPath(const std::string& path, int k);

class OutputFile {
 public:
  // File mode: the result goes to final_path at Commit().
  OutputFile(Env* env, std::string final_path);
  // Stream mode: bytes go to sink (not owned); Commit() flushes.
  explicit OutputFile(WritableFile* sink);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends the entity and the line end. After the first failure every
  // further call does nothing and returns false; status() tells why. The
  // temporary file is created by the first call.
  bool Append(std::string_view entity, std::string_view eol);
  // Writes out the buffer, makes the file durable and renames it to
  // `final_path` (which the caller may have changed since construction, see
  // set_final_path). Creates an empty file when nothing was appended.
  Status Commit();
  // Removes the temporary file, if any; the final path is left as it was.
  void Discard();

  bool failed() const { return !status_.ok(); }
  const Status& status() const { return status_; }
  bool created() const { return file_ != nullptr || sink_ != nullptr; }
  const std::string& temp_path() const { return temp_path_; }
  const std::string& final_path() const { return final_path_; }
  // Writes out the buffer and makes the temporary file complete and durable
  // without putting it in place (creating an empty one when nothing was
  // appended). Commit() does this first.
  Status Finish();
  // Renames the finished temporary file to `path`: after Finish(), or when
  // the first choice of name in Commit() could not be replaced.
  Status CommitTo(const std::string& path);
  // Permission bits to give the file before it is put in place.
  void set_permissions_from(std::string path) { permissions_from_ = std::move(path); }

  static constexpr size_t kBufferSize = size_t{4} << 20;

 private:
  bool Create();
  Status Named(Status s) const;
  bool Flush();

  Env* env_ = nullptr;
  std::string final_path_;
  std::string temp_path_;
  std::string permissions_from_;
  std::unique_ptr<WritableFile> file_;
  WritableFile* sink_ = nullptr;
  std::string buffer_;
  Status status_;
  bool finished_ = false;
  bool durable_ = false;
};

}  // namespace quillmere
