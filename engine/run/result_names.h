// SPDX-License-Identifier: GPL-3.0-or-later
// The names a run's results take, and the files no result may take the
// place of. Written once for every front end: the run on one machine and
// quillmere-mpi choose names by the same rules.
//
// No result replaces, for the whole run and whatever became of it: a listed
// input or reference (by identity, so a hard link or another spelling of
// its path is covered too), a file of the run's own (--counts,
// --removed-file), a result this run has put in place, or a name that a
// file still pending has chosen. Such a name gives way to the first
// numbered name after it that is free of all of these ("list.txt",
// "list1.txt", "list12.txt", ...).
//
// Not safe for concurrent use: one thread names the results.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/files/env.h"
#include "engine/run/output_kinds.h"
#include "engine/run/run_options.h"

namespace quillmere {

// The name a listed file's result takes first: in the output folder under
// the input's own name, or the input itself in place; "" for standard
// output.
std::string FirstResultName(const RunOptions& options, const std::string& listed);
// True when the run makes outputs of this kind.
bool Makes(const RunOptions& options, const OutputKindRow& row);

// True when `later`, listed after `first` and the same file, is another
// name of it (a hard link: not a symbolic link, nor another spelling of
// its path) that a result written in place of `first` does not reach, so
// that it keeps the old content.
bool ListedAsOtherName(Env* env, const RunOptions& options, const std::string& first,
                       const std::string& later);

// True when `path` names one of the files the run would first make of the
// listed file `listed` (its result, its removed duplicates): a file of the
// run's own there would be replaced by it, or replace it.
bool IsFirstResultName(Env* env, const RunOptions& options, const std::string& listed,
                       const std::string& path);

// The first line end of `text`: "\r\n", "\n", or "" when it holds none.
std::string_view FirstLineEnd(std::string_view text);
// The line end written after each entity of a file's results: the run's
// own (RunOptions::eol) when it has one, else LF for standard output, else
// the input's own (`found`, from FirstLineEnd over its first blocks; LF
// when it holds none).
std::string ResultLineEnd(const RunOptions& options, std::string_view found);

// The names of a listed file's results (ResultNames::ChooseFor).
struct ResultPaths {
  // Where each output goes: the result (the input itself when rewritten in
  // place), its removed duplicates beside it.
  PerKind<std::string> path;
  // The names they would take but for a protected file there: the user is
  // told of another name once an output is put in it.
  PerKind<std::string> wanted;
  bool overwriting = false;  // the result rewrites its input in place
  uint64_t other_names = 0;  // the input's other names (hard links), when in place
  // The output rewrites the input in place.
  bool InPlace(OutputKind kind) const { return kind == OutputKind::kKept && overwriting; }
};

class ResultNames {
 public:
  explicit ResultNames(Env* env) : env_(env) {}

  // `path` may never be replaced by a result of this run.
  void Protect(const std::string& path);
  bool IsProtected(const std::string& path);
  // `wanted` when it is not protected, else the first numbered name after
  // it that is not.
  std::string ChooseFree(const std::string& wanted);
  // A name chosen by a file whose results are not in place yet; Unclaim
  // when they are, or were dropped.
  void Claim(const std::string& path);
  void Unclaim(const std::string& path);
  // The names of `listed`'s outputs, of every kind, chosen and claimed:
  // the result in the output folder, or the input itself in place, and the
  // others named after it (OutputKindRow::name_for), each giving way to a
  // numbered name when protected. All empty in stream mode.
  ResultPaths ChooseFor(const RunOptions& options, const std::string& listed);
  // Gives up the names ChooseFor claimed.
  void Unclaim(const ResultPaths& paths);
  // A result put in place: protected from here on.
  void RememberWritten(const std::string& path) { Protect(path); }
  // The absolute, cleaned form of a path, against the working folder the
  // run started in.
  std::string Absolute(const std::string& path);

 private:
  Env* env_;
  std::string cwd_;
  std::unordered_set<std::string> protected_;  // identities and "path:" forms
  std::unordered_set<std::string> claimed_;    // "path:" forms
};

}  // namespace quillmere
