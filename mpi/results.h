// SPDX-License-Identifier: GPL-3.0-or-later
// Rank 0's side of the results: their names, chosen as the run on one
// machine chooses them (ResultNames), their private files, which every rank
// writes its pieces into, and their commit in list order by the engine's
// rules (engine/run/result_commit.h), kind by kind. Rank 0's thread alone.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/run/result_names.h"
#include "engine/run/run_observer.h"
#include "engine/status.h"
#include "mpi/job.h"
#include "mpi/messages.h"

namespace quillmere {

class JobResults {
 public:
  explicit JobResults(Job* job);

  // Per listed file.
  struct Result {
    ResultPaths paths;               // empty for references, repeats and in stream mode
    PerKind<std::string> temps;      // the private files the ranks write into
    std::vector<RunNotice> notices;  // told when the file is
    FileResult result;
  };
  Result& operator[](size_t i) { return results_[i]; }

  // Names the results of the files from `from` on, again: their earlier
  // choices are given up.
  void Name(size_t from);
  // Makes the private files of the results of files [from, end), beside
  // what each will replace, with the signature of the input's encoding
  // first. A file whose private file failed fails: failed(i).
  PartFiles MakePartFiles(size_t from);
  bool failed(size_t i) const { return create_failures_.count(i) > 0; }

  // Puts the results of the files from `from` to `stop` in place, in list
  // order, given what every rank `told` of its pieces (piece reports); the
  // results of files from `stop` on are dropped. The first file that
  // failed, whose failure goes to *failures; the files after it are
  // dropped too.
  std::optional<size_t> Commit(size_t from, size_t stop, const std::vector<std::string>& told,
                               std::map<size_t, Status>* failures);

 private:
  // Every rank's reports, summed per file; the first failure of each file.
  void SumReports(const std::vector<std::string>& told, std::vector<PieceReport>* sums,
                  std::map<size_t, Status>* failures);
  Status MakePartFile(const std::string& final_path, TextEncoding encoding, std::string* temp);
  // The file's outputs put in place, in the kinds' order (PlaceOutput).
  Status PutInPlace(size_t i);
  void Drop(Result* r);

  Job* job_;
  std::vector<Result> results_;
  // Listed files, the counts file and results put in place are kept from
  // being replaced; names chosen by files not yet in place are theirs.
  ResultNames names_;
  bool names_protected_ = false;
  std::unordered_set<std::string> cleared_;  // folders cleared of leftovers
  std::map<size_t, Status> create_failures_;
};

}  // namespace quillmere
