// SPDX-License-Identifier: GPL-3.0-or-later
// The files a rank of a job makes for itself (results being written,
// spilled keys, a copy of standard input): created private and under the
// program's own hidden names, and removed when the rank ends, also when the
// job is ended by a signal (a rank that died makes mpirun stop the others).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/files/env.h"
#include "engine/files/private_files.h"
#include "engine/status.h"

namespace quillmere {

// The files are made, written and removed through `env`; only the signal
// handler, which may not call it, removes them with unlink(2) itself.
class JobFiles {
 public:
  explicit JobFiles(Env* env);
  // Removes every file still registered.
  ~JobFiles();
  JobFiles(const JobFiles&) = delete;
  JobFiles& operator=(const JobFiles&) = delete;

  // Creates a fresh private file in `folder` ("" or ending in "/" or a
  // plain folder name), registers it and opens it for writing into *file;
  // *path is its path. Fails as Env::NewExclusiveFile does.
  Status NewPrivateFile(const std::string& folder, PrivateKind kind, std::string_view label,
                        std::string* path, std::unique_ptr<WritableFile>* file);
  // Registers a file made elsewhere (by another rank, say) for removal.
  void Register(const std::string& path);
  // The file is no longer the job's: it was renamed into place.
  void Forget(const std::string& path);
  // Removes the file and forgets it.
  void Remove(const std::string& path);

 private:
  Env* env_;
};

}  // namespace quillmere
