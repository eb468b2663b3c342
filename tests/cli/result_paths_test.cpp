// SPDX-License-Identifier: GPL-3.0-or-later
// What a run may replace, through every command-line front end
// (quillmere-cli, and quillmere-mpi under mpirun with one and two ranks):
// listed files whatever became of them, devices and FIFOs, symbolic and
// hard links, the run's own files, and the modes and owners results get.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cli/programs.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

using namespace programs;
namespace fs = std::filesystem;

class ResultPaths : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AllowMpiAsRoot(); }
};

// A listed file stays out of reach of every result for the whole run,
// also once it was skipped: a later file's numbered name would replace it,
// or, keeping nothing, clear it as a stale result. The user hears of
// another name only when a result was put there.
TEST_F(ResultPaths, ListedFileIsNeverReplacedWhateverBecameOfIt) {
  for (const FrontEnd& p : FrontEnds()) {
    for (bool budget : {false, true}) {
      SCOPED_TRACE(p.command + (budget ? ", with a budget" : ""));
      TempFolder t;
      fs::create_directories(t / "in");
      fs::create_directories(t / "out");
      fs::create_directories(t / "src");
      t.Write("out/list1.txt", "precious single line\r\n");
      t.Write("in/list.txt", "a\r\nb\r\na\r\n");
      t.Write("out/list.txt", "c\r\nd\r\n");
      std::vector<std::string> args = {"--output-dir=out", "out/list1.txt", "in/list.txt",
                                       "out/list.txt"};
      if (budget) args.insert(args.begin(), "--memory=1G");
      Outcome o = RunProgram(t, p, args);
      EXPECT_EQ(o.code, 1);
      EXPECT_EQ(TempFolder::Read(t / "out/list1.txt"), "precious single line\r\n");
      EXPECT_EQ(TempFolder::Read(t / "out/list12.txt"), "a\r\nb\r\n");
      EXPECT_EQ(TempFolder::Read(t / "out/list.txt"), "c\r\nd\r\n");
      EXPECT_EQ(o.err, Said(p, {"out/list1.txt: fewer than two entities, skipped",
                                "result of in/list.txt written to out/list12.txt, since "
                                "out/list.txt is a listed file or a file this run writes"}));

      // A file that keeps nothing clears no listed file either, and is told
      // of no other name.
      TempFolder u;
      fs::create_directories(u / "in");
      fs::create_directories(u / "out");
      fs::create_directories(u / "src");
      u.Write("out/list1.txt", "precious single line\r\n");
      u.Write("src/x.txt", "a\r\nb\r\n");
      u.Write("in/list.txt", "a\r\nb\r\na\r\n");
      u.Write("out/list.txt", "c\r\nd\r\n");
      args = {"--output-dir=out", "out/list1.txt", "src/x.txt", "in/list.txt", "out/list.txt"};
      if (budget) args.insert(args.begin(), "--memory=1G");
      o = RunProgram(u, p, args);
      EXPECT_EQ(TempFolder::Read(u / "out/list1.txt"), "precious single line\r\n");
      EXPECT_EQ(TempFolder::Read(u / "out/list12.txt"), "<missing>");
      EXPECT_EQ(o.err, Said(p, {"out/list1.txt: fewer than two entities, skipped"}));
    }
  }
}

// A character device or a FIFO named as an output is written through, as
// "> NAME" would write to it, and stays what it is: a run as root never
// puts a regular file in its place.
TEST_F(ResultPaths, DevicesAndFifosAreWrittenThroughNeverReplaced) {
  for (const FrontEnd& p : FrontEnds()) {
    SCOPED_TRACE(p.command);
    TempFolder t;
    fs::create_directories(t / "out");
    t.Write("in.txt", "x\ny\nx\n");
    ASSERT_EQ(::mknod((t / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(::mknod((t / "out/in.txt").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0644), 0);
    const std::vector<std::vector<std::string>> cases = {
        {"--eol=lf", "--removed-file=null", "in.txt"},
        {"--eol=lf", "--counts=null", "in.txt"},
        {"--output-dir=out", "--save-removed", "in.txt"},
    };
    for (const auto& args : cases) {
      Outcome o = RunProgram(t, p, args);
      EXPECT_EQ(o.code, 0) << o.err;
      EXPECT_EQ(o.err, "");
      EXPECT_TRUE(S_ISCHR(StatOf(t / "null").st_mode));
      EXPECT_TRUE(S_ISCHR(StatOf(t / "out/in.txt").st_mode));
    }
    EXPECT_EQ(TempFolder::Read(t / "out/in.txt_removed_duplicates.txt"), "x\n");
    // A FIFO is written through to whoever reads it.
    Outcome o =
        RunProgram(t, p, {"--eol=lf", "--counts=fifo", "in.txt"}, "(cat fifo > fifo.got &) && ");
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "x\ny\n");
    for (int i = 0; i < 100 && TempFolder::Read(t / "fifo.got") != "2\tx\n1\ty\n"; ++i) {
      ::usleep(20000);
    }
    EXPECT_EQ(TempFolder::Read(t / "fifo.got"), "2\tx\n1\ty\n");
    EXPECT_TRUE(S_ISFIFO(StatOf(t / "fifo").st_mode));
  }
}

// A result in place, a removed-duplicates file or a counts file named by a
// symbolic link goes to the file the link names; the link stays a link.
TEST_F(ResultPaths, LinksStayLinksAndTheirFilesGetTheResults) {
  for (const FrontEnd& p : FrontEnds()) {
    for (bool target_listed : {false, true}) {
      SCOPED_TRACE(p.command + (target_listed ? ", the target listed too" : ""));
      TempFolder t;
      fs::create_directories(t / "real");
      t.Write("real/colors.txt", "red\nblue\nred\n");
      t.Write("real/removed.txt", "old\n");
      t.Write("real/counts.txt", "old\n");
      fs::create_symlink("real/colors.txt", t / "sym.txt");
      fs::create_symlink("real/removed.txt", t / "removed.txt");
      fs::create_symlink("real/counts.txt", t / "counts.txt");
      std::vector<std::string> args = {"--in-place", "--eol=lf", "sym.txt"};
      if (target_listed) args.push_back("real/colors.txt");
      Outcome o = RunProgram(t, p, args);
      EXPECT_EQ(o.code, 0) << o.err;
      EXPECT_TRUE(fs::is_symlink(t / "sym.txt"));
      EXPECT_EQ(TempFolder::Read(t / "real/colors.txt"), "red\nblue\n");
      EXPECT_EQ(o.err,
                target_listed ? Said(p, {"real/colors.txt: listed before, processed once"}) : "");

      t.Write("real/colors.txt", "red\nblue\nred\n");
      o = RunProgram(t, p,
                     {"--eol=lf", "--removed-file=removed.txt", "--counts=counts.txt", "sym.txt"});
      EXPECT_EQ(o.code, 0) << o.err;
      EXPECT_EQ(o.out, "red\nblue\n");
      EXPECT_TRUE(fs::is_symlink(t / "removed.txt"));
      EXPECT_TRUE(fs::is_symlink(t / "counts.txt"));
      EXPECT_EQ(TempFolder::Read(t / "real/removed.txt"), "red\n");
      EXPECT_EQ(TempFolder::Read(t / "real/counts.txt"), "2\tred\n1\tblue\n");
    }
  }
}

// A file with two names rewritten in place: the listed name gets the
// result by an atomic replace, and the user is told once that the other
// name keeps the old content; that name is never called processed.
TEST_F(ResultPaths, HardLinkKeepsTheOldContentAndTheUserIsTold) {
  for (const FrontEnd& p : FrontEnds()) {
    SCOPED_TRACE(p.command);
    TempFolder t;
    t.Write("x.txt", "a\na\nb\n");
    ASSERT_EQ(::link((t / "x.txt").c_str(), (t / "y.txt").c_str()), 0);
    Outcome o = RunProgram(t, p, {"--in-place", "--eol=lf", "x.txt", "y.txt"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(TempFolder::Read(t / "x.txt"), "a\nb\n");
    EXPECT_EQ(TempFolder::Read(t / "y.txt"), "a\na\nb\n");
    EXPECT_EQ(o.err,
              Said(p, {"x.txt: rewritten in place; its 1 other name (hard link) keeps the old "
                       "content",
                       "y.txt: another name (a hard link) of x.txt, not processed; it keeps the "
                       "old content"}));
  }
}

// A file of the run's own that is also a result of it would be overwritten
// by the other: refused before anything is written.
TEST_F(ResultPaths, CountsFileNamingAResultIsRefused) {
  for (const FrontEnd& p : FrontEnds()) {
    SCOPED_TRACE(p.command);
    TempFolder t;
    fs::create_directories(t / "out");
    t.Write("a.txt", "k\nk\nl\n");
    struct Case {
      std::vector<std::string> args;
      std::string message;
    } cases[] = {
        {{"--output-dir=out", "--counts=out/a.txt", "a.txt"},
         "out/a.txt: is a result of this run; counts need a file of their own"},
        {{"--output-dir=out", "--save-removed", "--counts=out/a.txt_removed_duplicates.txt",
          "a.txt"},
         "out/a.txt_removed_duplicates.txt: is a result of this run; counts need a file of "
         "their own"},
        {{"--in-place", "--save-removed", "--counts=./a.txt_removed_duplicates.txt", "a.txt"},
         "./a.txt_removed_duplicates.txt: is a result of this run; counts need a file of their "
         "own"},
    };
    for (const Case& c : cases) {
      Outcome o = RunProgram(t, p, c.args);
      EXPECT_EQ(o.code, 2);
      EXPECT_EQ(o.err, Said(p, {c.message}));
      EXPECT_EQ(TempFolder::Names(t.path()), (std::vector<std::string>{"a.txt", "out"}));
      EXPECT_EQ(TempFolder::Read(t / "a.txt"), "k\nk\nl\n");
    }
  }
}

// What is made of an input may be read by whom may read the input: its
// permission bits less the umask, as a copy gets. A result in place keeps
// the whole mode, and the owner and group where the process may set them.
TEST_F(ResultPaths, ResultsTakeTheirInputsPermissionsAndOwners) {
  const mode_t umask = Umask();
  for (const FrontEnd& p : FrontEnds()) {
    SCOPED_TRACE(p.command);
    TempFolder t;
    fs::create_directories(t / "out");
    const std::string secret = t.Write("secret.txt", "s\nt\ns\n");
    const std::string shared = t.Write("shared.txt", "u\nv\nu\n");
    const std::string tool = t.Write("tool.sh", "w\nw\nz\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(tool.c_str(), 4321, 4321), 0);
    }

    Outcome o = RunProgram(t, p,
                           {"--output-dir=out", "--save-removed", "--counts=counts.tsv",
                            "secret.txt", "shared.txt", "tool.sh"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(StatOf(t / "out/secret.txt").st_mode & 07777, 0600 & ~umask);
    EXPECT_EQ(StatOf(t / "out/secret.txt_removed_duplicates.txt").st_mode & 07777, 0600 & ~umask);
    EXPECT_EQ(StatOf(t / "out/shared.txt").st_mode & 07777, 0644 & ~umask);
    EXPECT_EQ(StatOf(t / "out/tool.sh").st_mode & 07777, 0755 & ~umask);
    // The counts hold entities of every input: no more readable than the
    // least readable of them.
    EXPECT_EQ(StatOf(t / "counts.tsv").st_mode & 07777, 0600 & ~umask);

    o = RunProgram(t, p, {"--removed-file=removed.txt", "secret.txt", "shared.txt"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(StatOf(t / "removed.txt").st_mode & 07777, 0600 & ~umask);

    o = RunProgram(t, p, {"--in-place", "--save-removed", "tool.sh"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(TempFolder::Read(tool), "w\nz\n");
    const struct stat st = StatOf(tool);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    if (root) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 4321u);
    }
  }
}

// A text that begins with the byte FE or FF is UTF-16 only with the whole
// signature; a list of references may begin with a UTF-8 signature.
TEST_F(ResultPaths, SignaturesAreWholeOrNone) {
  for (const FrontEnd& p : FrontEnds()) {
    SCOPED_TRACE(p.command);
    TempFolder t;
    t.Write("fe.txt", "\xFEorn\r\nx\r\nx\r\n");
    t.Write("ref.txt", "k\n");
    t.Write("other.txt", "l\n");
    t.Write("refs.lst", "\xEF\xBB\xBFref.txt\r\nother.txt\r\n");
    t.Write("a.txt", "k\nl\nm\nm\n");
    Outcome o = RunProgram(t, p, {"--eol=lf", "fe.txt"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "\xFEorn\nx\n");
    o = RunProgram(t, p, {"--eol=lf", "--reference-list=refs.lst", "a.txt"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "m\n");
  }
}

// Results wait open to be made durable together, never more of them than
// the process may open: no file fails for the limit, whether only the soft
// limit is low (it is raised to the hard one) or both are.
TEST_F(ResultPaths, ManyFilesWithinTheOpenFileLimit) {
  const FrontEnd cli = FrontEnds().front();
  for (const char* limit : {"ulimit -Sn 64", "ulimit -n 64"}) {
    SCOPED_TRACE(limit);
    TempFolder t;
    fs::create_directories(t / "in");
    fs::create_directories(t / "out");
    std::vector<std::string> args = {"--output-dir=out", "--save-removed"};
    for (int i = 0; i < 300; ++i) {
      const std::string number = std::to_string(i);
      std::string name = "in/f";
      name.append(number).append(".txt");
      std::string text = "a";
      text.append(number).append("\nb\nb\n");
      t.Write(name, text);
      args.push_back(name);
    }
    std::string before = limit;
    before.append(" && ");
    Outcome o = RunProgram(t, cli, args, before);
    EXPECT_EQ(o.code, 0) << o.err.substr(0, 500);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(TempFolder::Read(t / "out/f299.txt"), "a299\n");
    EXPECT_EQ(TempFolder::Read(t / "out/f0.txt_removed_duplicates.txt"), "b\n");
  }
}

}  // namespace
}  // namespace quillmere
