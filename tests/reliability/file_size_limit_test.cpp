// SPDX-License-Identifier: GPL-3.0-or-later
// The real quillmere-cli under a file-size limit (RLIMIT_FSIZE), which is how
// a full disk looks to one process: the result that would pass the limit is
// not put in place, the failure is reported with its step, the next file is
// still done, nothing temporary is left and the exit status says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string err;
};

// Runs the command line with every file it writes limited to `limit` bytes.
// The signal a write past the limit raises keeps its default action, as it
// has in a user's shell.
Outcome RunLimited(std::vector<std::string> args, rlim_t limit) {
  args.insert(args.begin(), "--eol=crlf");  // written for CR LF results
  args.insert(args.begin(), QUILLMERE_CLI_PATH);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    struct rlimit rl = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  Outcome o;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) != 0;) {
    if (n > 0) o.err.append(buf, static_cast<size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
  return o;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileSizeLimit, ResultPastTheLimitIsReportedAndReplacesNothing) {
  std::string big;
  for (int i = 0; i < 60000; ++i) big += "line " + std::to_string(i) + "\n";
  for (bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "in place" : "folder");
    TempFolder t;
    fs::create_directory(t / "in");
    fs::create_directory(t / "out");
    const std::string a = t.Write("in/a.txt", big);
    const std::string b = t.Write("in/b.txt", "p\nq\np\n");
    if (!in_place) t.Write("out/a.txt", "older result\r\n");
    Outcome o =
        RunLimited({in_place ? "--in-place" : "--output-dir=" + (t / "out"), a, b}, 256 * 1024);
    EXPECT_EQ(o.signal, 0) << "killed by signal " << o.signal;
    EXPECT_EQ(o.exit_code, 1) << o.err;
    // Named by the file the user knows, never by a temporary name.
    const std::string named = in_place ? a : t / "out/a.txt";
    EXPECT_NE(o.err.find("quillmere-cli: " + named + ": File too large\n"), std::string::npos)
        << o.err;
    EXPECT_TRUE(TempFolder::Read(a) == big) << "a.txt changed";
    if (in_place) {
      EXPECT_EQ(TempFolder::Read(b), "p\r\nq\r\n");
      EXPECT_EQ(Names(t.path()), (std::vector<std::string>{"in/a.txt", "in/b.txt"}));
    } else {
      EXPECT_EQ(TempFolder::Read(t / "out/a.txt"), "older result\r\n");
      EXPECT_EQ(TempFolder::Read(t / "out/b.txt"), "p\r\nq\r\n");
      EXPECT_EQ(Names(t.path()),
                (std::vector<std::string>{"in/a.txt", "in/b.txt", "out/a.txt", "out/b.txt"}));
    }
  }
}

}  // namespace
}  // namespace quillmere
