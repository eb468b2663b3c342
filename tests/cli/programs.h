// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line programs run as processes, as a shell runs them:
// quillmere-cli, and quillmere-mpi under mpirun with one and two ranks
// where it is built.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_folder.h"

namespace quillmere::programs {

namespace fs = std::filesystem;

struct FrontEnd {
  std::string name;     // as the messages name the program
  std::string command;  // how it is started
};

inline std::vector<FrontEnd> FrontEnds() {
  std::vector<FrontEnd> all = {{"quillmere-cli", QUILLMERE_CLI_BIN}};
#ifdef QUILLMERE_MPI_BIN
  for (int ranks : {1, 2}) {
    all.push_back({"quillmere-mpi", std::string(QUILLMERE_MPIEXEC) + " -q --oversubscribe -np " +
                                        std::to_string(ranks) + " " + QUILLMERE_MPI_BIN});
  }
#endif
  return all;
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Outcome {
  int code = -1;
  std::string out, err;
};

// Runs `program args` in `folder` after the shell commands `before`;
// standard output and error are read back.
inline Outcome RunProgram(const TempFolder& folder, const FrontEnd& program,
                          const std::vector<std::string>& args, const std::string& before = "") {
  const std::string io = folder.path() + "-io";
  fs::create_directory(io);
  std::string command = "cd ";
  command.append(Quote(folder.path())).append(" && ").append(before).append(program.command);
  for (const std::string& a : args) command.append(" ").append(Quote(a));
  command.append(" < /dev/null > ").append(Quote(io + "/out"));
  command.append(" 2> ").append(Quote(io + "/err"));
  const int status = std::system(command.c_str());
  Outcome o;
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = TempFolder::Read(io + "/out");
  o.err = TempFolder::Read(io + "/err");
  fs::remove_all(io);
  return o;
}

inline struct stat StatOf(const std::string& path, bool follow = true) {
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) st.st_mode = 0;
  return st;
}

// What `p` says on standard error: a line for each of `lines`, after its
// name.
inline std::string Said(const FrontEnd& p, std::initializer_list<std::string_view> lines) {
  std::string said;
  for (std::string_view line : lines) {
    said.append(p.name).append(": ").append(line).push_back('\n');
  }
  return said;
}

inline mode_t Umask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// Runs a bash command line in `folder` as it stands (pipes and
// redirections included); standard error and the status are read back.
inline Outcome RunShell(const TempFolder& folder, const std::string& line) {
  const std::string err = folder.path() + "-err";
  std::string command = "cd ";
  command.append(Quote(folder.path())).append(" && bash -c ").append(Quote(line));
  command.append(" 2> ").append(Quote(err));
  const int status = std::system(command.c_str());
  Outcome o;
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.err = TempFolder::Read(err);
  std::filesystem::remove(err);
  return o;
}

// Lets Open MPI run as root, as the tests do in CI.
inline void AllowMpiAsRoot() {
  ::setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
  ::setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
  ::setenv("OMPI_MCA_rmaps_base_oversubscribe", "1", 1);
}

}  // namespace quillmere::programs
