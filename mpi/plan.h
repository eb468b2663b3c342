// SPDX-License-Identifier: GPL-3.0-or-later
// The plan of a job: what every rank must know of the listed files before
// any of them is read for deciding. Rank 0 makes it (PlanFiles) and sends
// it to the others (messages.h): each file is probed and tested for two
// entities as the run on one machine does it (engine/run/input_probe.h),
// and a file that can be cut anywhere (splittable) is read by several
// ranks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/files/env.h"
#include "engine/run/run_options.h"
#include "engine/status.h"
#include "engine/text/text_codec.h"
#include "engine/text/unit_batch.h"
#include "mpi/job_files.h"

namespace quillmere {

inline constexpr const char* kStdinName = "-";

// What the job does with a listed file, as rank 0 planned it.
enum class FileFate : uint8_t {
  kProcess,     // read, decided and written
  kRepeat,      // listed before: not processed again
  kOpenFailed,  // could not be opened (`error` says why, when it is told)
  kTestFailed,  // a read failed before two entities were found
  kSkipped,     // fewer than two entities
};

struct FilePlan {
  std::string listed;  // as listed
  std::string path;    // where it is read (standard input: a copy)
  bool reference = false;
  FileFate fate = FileFate::kProcess;
  Status error;  // an open or read failure to tell
  TextEncoding encoding = TextEncoding::kBytes;
  uint64_t size = 0;
  std::string stamp;  // its size and time when planned, to find a change
  bool splittable = false;
  uint64_t start = 0;   // of its bytes among those of all processed files
  uint64_t tested = 0;  // bytes read to find two entities, for a file skipped
  std::string eol;      // written after each entity of its results (ResultLineEnd)
};

// What planning needs of the job.
struct PlanInputs {
  Env* env;
  const RunOptions* options;  // checked, with the references
  const CutOptions* cut;
  const std::string* separator;
  SequentialFile* stdin_file;  // "-"
  JobFiles* job_files;         // standard input's copy is the job's own
  std::string temp_folder;     // where that copy goes
};

// Rank 0: the plan of every listed file, the references first, then the
// inputs. A file listed again (by any name) is a repeat: (*repeat_of)[i]
// is its first listing.
std::vector<FilePlan> PlanFiles(const PlanInputs& in, const std::vector<std::string>& inputs,
                                std::map<size_t, size_t>* repeat_of);

}  // namespace quillmere
