// SPDX-License-Identifier: GPL-3.0-or-later
// The files a rank of a job makes for itself (results being written,
// spilled keys, a copy of standard input): created private and under the
// program's own hidden names, and removed when the rank ends, also when the
// job is ended by a signal (a rank that died makes mpirun stop the others).
#pragma once

#include <string>
#include <string_view>

#include "engine/files/private_files.h"
#include "engine/status.h"

namespace quillmere {

class JobFiles {
 public:
  JobFiles();
  // Removes every file still registered.
  ~JobFiles();
  JobFiles(const JobFiles&) = delete;
  JobFiles& operator=(const JobFiles&) = delete;

  // Creates a fresh private file in `folder` ("" or ending in "/" or a
  // plain folder name) and opens it for writing into *fd; returns its path.
  // *fd is -1 (and errno set) when it cannot be created.
  std::string NewPrivateFile(const std::string& folder, PrivateKind kind, std::string_view label,
                             int* fd);
  // Registers a file made elsewhere (by another rank, say) for removal.
  void Register(const std::string& path);
  // The file is no longer the job's: it was renamed into place.
  void Forget(const std::string& path);
  // Removes the file and forgets it.
  void Remove(const std::string& path);
};

// Writes all of `bytes` at `offset`; a failure is named by `path`.
Status WriteAllAt(int fd, std::string_view bytes, uint64_t offset, const std::string& path);

}  // namespace quillmere
