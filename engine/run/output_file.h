// SPDX-License-Identifier: GPL-3.0-or-later
// One result file of a run, written through a large buffer into a fresh
// private file beside its final place and put there by an atomic rename only
// once it is complete and durable. Until then whatever was at the final path
// stays untouched. In stream mode it writes to a caller's sink instead.
//
// The file being written is hidden and named as the program's own (see
// private_files.h); only its owner may read it until, just before the
// rename, it gets its final permissions. Failures are told under the final
// name, the one the user knows.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/env.h"
#include "engine/run/run_options.h"
#include "engine/text/text_codec.h"

namespace quillmere {

// "list.txt" -> "list1.txt"; applied again to "list1.txt" with 2 gives
// "list12.txt". Names without an extension get the number at the end. The
// number goes into the file name alone, so that a "." in a folder name never
// moves the file into another folder.
std::string NumberedPath(const std::string& path, int k);

// Where a result named `path` goes. A symbolic link stays a link: the result
// replaces the file it names (as editors and `sed -i --follow-symlinks`
// do). A character device or a FIFO (/dev/null, a pipe) is written
// through, never replaced. Any other special file is refused.
struct ResultTarget {
  enum class How { kReplace, kWriteThrough, kRefuse };
  How how = How::kReplace;
  std::string path;  // kReplace: the name renamed over; else `path` itself
};
ResultTarget ResolveResultTarget(Env* env, const std::string& path);

// The name the file at `target` is kept under when it is replaced
// (Backup): its name and the suffix, or the next number after the highest
// NAME.~N~ beside it.
std::string BackupNameFor(Env* env, const std::string& target, const Backup& backup);

// Renames the finished file `temp` over `target`. With a backup, the file at
// `target` first goes to its backup name (a rename in its folder, no copy),
// and goes back should the second rename fail: either step may fail and
// nothing is lost. *made is the backup's name ("" when none was made).
Status ReplaceKeepingBackup(Env* env, const std::string& temp, const std::string& target,
                            const Backup& backup, std::string* made);

// Copies the whole of the finished file `from` into the device or FIFO `to`
// (ResultTarget::How::kWriteThrough), for a result that was written apart.
Status CopyThrough(Env* env, const std::string& from, const std::string& to);

// The failure of a result whose name is a special file that is neither
// written through nor replaced.
Status NotAFileFor(const std::string& path);

class OutputFile {
 public:
  // File mode: the result goes to final_path at Commit(), in `encoding`
  // (its signature first, UTF-16 converted from the UTF-8 appended).
  OutputFile(Env* env, std::string final_path, TextEncoding encoding = TextEncoding::kBytes);
  // Stream mode: bytes go to sink (not owned) as appended; Commit() flushes.
  explicit OutputFile(WritableFile* sink);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends the entity and the line end. After the first failure every
  // further call does nothing and returns false; status() tells why. The
  // file is created by the first call.
  bool Append(std::string_view entity, std::string_view eol);
  // Writes out the buffer: nothing more can be appended (creates a file
  // holding only the signature when nothing was appended). In stream mode,
  // flushes.
  Status Seal();
  // Seal(), then makes the file complete and durable without putting it in
  // place. Commit() does this first. After Seal() it may run on another
  // thread, the only one to touch the file until it returns.
  Status Finish();
  // After Seal(): the file being written, to be made durable together with
  // others (see Env::SyncTogether); nullptr when there is none to sync.
  WritableFile* sealed_file() { return status_.ok() && !durable_ ? file_.get() : nullptr; }
  // The outcome of syncing sealed_file() elsewhere: the file is then closed
  // and durable, or failed.
  Status Synced(const Status& sync);
  // Finish(), then CommitTo(final_path()).
  Status Commit();
  // Gives the finished file its final permissions and renames it to `path`
  // (to the file a link names, when `path` is final_path() and a link);
  // with `sync_folder`, makes the rename durable too (the caller may sync
  // the folder once for many renames instead). A result written through
  // (a device, a FIFO) is simply complete.
  Status CommitTo(const std::string& path, bool sync_folder = true);
  // Removes the file being written, if any; the final path is left as it was
  // (what went through to a device or a FIFO is gone already).
  void Discard();

  bool failed() const { return !status_.ok(); }
  const Status& status() const { return status_; }
  bool created() const { return file_ != nullptr || sink_ != nullptr; }
  const std::string& final_path() const { return final_path_; }
  // The result takes the whole mode, owner and group of `path` (a file
  // rewritten in place keeps who may read and own it).
  void set_permissions_from(std::string path) { permissions_from_ = std::move(path); }
  // The result takes the permission bits common to `inputs`, less the
  // umask, as a copy would (its entities are theirs). Without either call,
  // those of a new file.
  void derive_permissions_from(std::vector<std::string> inputs) {
    derived_from_ = std::move(inputs);
  }
  // Written through to a device or a FIFO, known once created.
  bool written_through() const { return stream_; }
  // In place: the file replaced at final_path() is kept under its backup
  // name (ReplaceKeepingBackup); backup_made() names it once committed.
  void set_backup(Backup backup) { backup_ = std::move(backup); }
  const std::string& backup_made() const { return backup_made_; }

  static constexpr size_t kBufferSize = size_t{4} << 20;

 private:
  bool Create();
  bool Flush();
  Status Named(Status s) const;

  Env* env_ = nullptr;
  std::string final_path_;
  TextEncoding encoding_ = TextEncoding::kBytes;
  std::string temp_path_;
  std::string target_;  // what the rename replaces: final_path_ or the file its link names
  std::string permissions_from_;
  std::vector<std::string> derived_from_;
  Backup backup_;
  std::string backup_made_;
  bool stream_ = false;
  std::unique_ptr<WritableFile> file_;
  WritableFile* sink_ = nullptr;
  std::string buffer_;
  Status status_;
  bool finished_ = false;
  bool durable_ = false;
};

}  // namespace quillmere
