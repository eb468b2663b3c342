// SPDX-License-Identifier: GPL-3.0-or-later
// The faults that hold the run on one machine, against quillmere-mpi: every
// failure the file system can give, at every place a run meets it, injected
// through a FaultEnv into the command line's run and into RunDistributed,
// both in-process, on the same files. The two must agree: the same exit
// status, the same messages (but for the program's name), the same files
// left byte for byte, so that nothing is replaced by a partial result and a
// file that failed counts for nothing in either; and neither leaves a file
// of its own behind.
//
// RunDistributed runs on every rank of this test's MPI_COMM_WORLD: one when
// the test is run as it is, several under mpirun (the folder is rank 0's,
// shared with the others, and every rank injects the same faults). The
// command line's run is rank 0's alone.
#include <gtest/gtest.h>
#include <mpi.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/cli_options.h"
#include "mpi/distributed_run.h"
#include "tests/support/fault_env.h"
#include "tests/support/string_sink.h"
#include "tests/support/temp_folder.h"

#if defined(__SANITIZE_ADDRESS__)
// Open MPI keeps memory to the end of the process, as in quillmere-mpi.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
#endif

namespace quillmere {
namespace {

namespace fs = std::filesystem;

int Rank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

// A folder of rank 0's that every rank works in.
class SharedFolder {
 public:
  SharedFolder() {
    std::string path;
    if (Rank() == 0) {
      own_ = std::make_unique<TempFolder>();
      path = own_->path();
    }
    uint64_t n = path.size();
    MPI_Bcast(&n, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
    path.resize(static_cast<size_t>(n));
    MPI_Bcast(path.data(), static_cast<int>(n), MPI_CHAR, 0, MPI_COMM_WORLD);
    path_ = path;
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::unique_ptr<TempFolder> own_;
  std::string path_;
};

using Tree = std::vector<std::pair<std::string, std::string>>;

// Rank 0 makes the tree afresh in the folder; every rank waits for it.
void Populate(const SharedFolder& t, const Tree& tree) {
  if (Rank() == 0) {
    for (const auto& e : fs::directory_iterator(t.path())) fs::remove_all(e.path());
    for (const auto& [name, bytes] : tree) {
      fs::create_directories(fs::path(t / name).parent_path());
      std::ofstream(t / name, std::ios::binary) << bytes;
    }
  }
  MPI_Barrier(MPI_COMM_WORLD);
}

struct Outcome {
  int code = -1;
  std::string out, err;
  std::map<std::string, std::string> files;  // every file left, by relative path
};

void TakeFiles(const SharedFolder& t, Outcome* o) {
  for (const auto& e : fs::recursive_directory_iterator(t.path())) {
    if (!e.is_regular_file()) continue;
    o->files[fs::relative(e.path(), t.path()).string()] = TempFolder::Read(e.path());
  }
}

// The messages with the program's name taken out.
std::string Normal(std::string err) {
  for (size_t at; (at = err.find("quillmere-mpi")) != std::string::npos;) {
    err.replace(at, 13, "quillmere-cli");
  }
  return err;
}

using Faults = std::function<void(FaultEnv*)>;

// Rank 0: the command line's run on the tree, under `faults`.
Outcome RunEngine(const SharedFolder& t, const Tree& tree, const std::vector<std::string>& args,
                  const Faults& faults) {
  Populate(t, tree);
  Outcome o;
  if (Rank() != 0) return o;
  FaultEnv env;
  faults(&env);
  std::vector<std::string> full = {"quillmere-cli"};
  full.insert(full.end(), args.begin(), args.end());
  StringSink out;
  std::ostringstream help, err;
  o.code = RunCli(full, CliStreams{nullptr, &out, &help, &err}, &env);
  o.out = out.text;
  o.err = err.str();
  TakeFiles(t, &o);
  return o;
}

// Every rank: RunDistributed on the tree, under `faults`; rank 0 takes
// what was told and left.
Outcome RunJob(const SharedFolder& t, const Tree& tree, const std::vector<std::string>& args,
               const Faults& faults) {
  Populate(t, tree);
  const ParsedCommandLine parsed = ParseCommandLine(args);
  Outcome o;
  if (parsed.action != ParsedCommandLine::Action::kRun) {
    ADD_FAILURE() << parsed.error;
    return o;
  }
  FaultEnv env;
  faults(&env);
  StringSink out;
  std::ostringstream err;
  o.code = RunDistributed(parsed.options, MpiStreams{nullptr, &out, &err}, MPI_COMM_WORLD, &env);
  o.out = out.text;
  o.err = err.str();
  // The job has ended once every rank has: a rank returns as soon as it
  // has its exit code, and the others may still be clearing their files.
  MPI_Barrier(MPI_COMM_WORLD);
  if (Rank() == 0) TakeFiles(t, &o);
  return o;
}

// Both runs; on rank 0 they must agree, and leave nothing of their own.
void ExpectSame(const SharedFolder& t, const Tree& tree, const std::vector<std::string>& args,
                const Faults& faults) {
  const Outcome want = RunEngine(t, tree, args, faults);
  const Outcome got = RunJob(t, tree, args, faults);
  if (Rank() != 0) return;
  EXPECT_EQ(got.code, want.code);
  EXPECT_TRUE(got.out == want.out) << "standard output differs";
  EXPECT_EQ(Normal(got.err), Normal(want.err));
  EXPECT_EQ(got.files.size(), want.files.size());
  for (const auto& [name, bytes] : want.files) {
    EXPECT_EQ(fs::path(name).filename().string().rfind(".quillmere-", 0), std::string::npos)
        << "the command line left " << name;
    auto it = got.files.find(name);
    if (it == got.files.end()) {
      ADD_FAILURE() << "missing: " << name;
    } else {
      EXPECT_TRUE(it->second == bytes) << "differs: " << name;
    }
  }
  for (const auto& [name, bytes] : got.files) {
    EXPECT_TRUE(want.files.count(name) > 0) << "left over: " << name;
  }
}

struct ErrnoCase {
  int err;
  const char* name;
};
const ErrnoCase kErrnos[] = {{ENOSPC, "ENOSPC"}, {EIO, "EIO"}, {EACCES, "EACCES"}};

// a.txt is large enough that a read can fail after the first block, and
// that two ranks each read a share of it; b.txt shares no entity with it.
std::string BigInput(bool tabs, int lines = 40000) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += 'k';
    text += std::to_string(i % (lines * 5 / 8));
    text += tabs ? '\t' : '\n';
  }
  return text;
}

Tree Files(bool tabs, bool in_place, int lines = 40000) {
  Tree tree = {{"in/a.txt", BigInput(tabs, lines)},
               {"in/b.txt", tabs ? "b1\tb2\tb1" : "b1\nb2\nb1\n"},
               {"out/.keep", ""}};
  if (!in_place) {
    tree.emplace_back("out/a.txt", "older result\r\n");
    tree.emplace_back("out/a.txt_removed_duplicates.txt", "older removed\r\n");
  }
  return tree;
}

struct PlaceCase {
  const char* name;
  // Injects the fault, failing with `err`.
  void (*inject)(FaultEnv* env, int err);
  bool save_removed;  // a rename fault would meet the removed duplicates too
};

const PlaceCase kPlaces[] = {
    {"open for reading", [](FaultEnv* e, int err) { e->FailOpenRead("a.txt", err); }, true},
    {"read midway", [](FaultEnv* e, int err) { e->FailReadAfter("a.txt", 150000, err); }, true},
    {"create the result", [](FaultEnv* e, int err) { e->FailCreate("-a.txt.part", err); }, true},
    {"write the result", [](FaultEnv* e, int err) { e->FailWriteAfter("-a.txt.part", 0, err); },
     true},
    {"short write of the result",
     [](FaultEnv* e, int err) { e->FailWriteAfter("-a.txt.part", 100000, err, true); }, true},
    {"sync the result", [](FaultEnv* e, int err) { e->FailSync("-a.txt.part", err); }, true},
    {"rename the result into place", [](FaultEnv* e, int err) { e->FailRename("/a.txt", err); },
     false},
    {"write the removed duplicates",
     [](FaultEnv* e, int err) { e->FailWriteAfter("a.txt_removed_duplicates", 10, err, true); },
     true},
    {"write the counts",
     [](FaultEnv* e, int err) { e->FailWriteAfter("-counts.txt.part", 10, err, true); }, true},
    {"sync the counts", [](FaultEnv* e, int err) { e->FailSync("-counts.txt.part", err); }, true},
};

TEST(MpiFaults, AsTheRunOnOneMachine) {
  SharedFolder t;
  for (const PlaceCase& place : kPlaces) {
    for (bool in_place : {true, false}) {
      for (bool tabs : {false, true}) {
        for (const ErrnoCase& e : kErrnos) {
          SCOPED_TRACE(std::string(place.name) + ", " + e.name +
                       (in_place ? ", in place" : ", folder") + (tabs ? ", tabs" : ", lines"));
          std::vector<std::string> args = {"-v", "--counts=" + (t / "counts.txt")};
          if (place.save_removed) args.push_back("--save-removed");
          args.push_back(in_place ? "--in-place" : "--output-dir=" + (t / "out"));
          if (tabs) args.push_back("--tabs");
          args.insert(args.end(), {t / "in/a.txt", t / "in/b.txt"});
          ExpectSame(t, Files(tabs, in_place), args,
                     [&](FaultEnv* env) { place.inject(env, e.err); });
        }
      }
    }
  }
}

// Standard output and the removed-duplicates file of stream mode: a read
// that fails midway drops the file's entities from both, and a removed
// file that cannot be written fails the run's end, as on one machine.
TEST(MpiFaults, StreamModeAsTheRunOnOneMachine) {
  SharedFolder t;
  const std::vector<std::pair<const char*, Faults>> faults = {
      {"read midway", [](FaultEnv* e) { e->FailReadAfter("a.txt", 150000, EIO); }},
      {"open for reading", [](FaultEnv* e) { e->FailOpenRead("b.txt", EACCES); }},
      {"removed file written",
       [](FaultEnv* e) { e->FailWriteAfter("-removed.txt.part", 10, ENOSPC, true); }},
      {"removed file synced", [](FaultEnv* e) { e->FailSync("-removed.txt.part", EIO); }},
      {"removed file renamed", [](FaultEnv* e) { e->FailRename("/removed.txt", EIO); }},
  };
  for (const auto& [name, inject] : faults) {
    SCOPED_TRACE(name);
    ExpectSame(t, Files(false, true),
               {"--removed-file=" + (t / "removed.txt"), t / "in/a.txt", t / "in/b.txt"}, inject);
  }
}

// A reference that cannot be read stops the run before anything is
// written; one whose read fails midway too.
TEST(MpiFaults, ReferenceThatCannotBeRead) {
  SharedFolder t;
  Tree tree = Files(false, true);
  tree.emplace_back("ref.txt", BigInput(false, 30000));
  const std::vector<std::pair<const char*, Faults>> faults = {
      {"open", [](FaultEnv* e) { e->FailOpenRead("ref.txt", EACCES); }},
      {"read midway", [](FaultEnv* e) { e->FailReadAfter("ref.txt", 100000, EIO); }},
  };
  for (const auto& [name, inject] : faults) {
    SCOPED_TRACE(name);
    ExpectSame(t, tree,
               {"--reference=" + (t / "ref.txt"), "--in-place", t / "in/a.txt", t / "in/b.txt"},
               inject);
  }
}

// With a small budget the decision goes to disk, and results wait in
// spools: a spill file that fails leaves every input and older result as
// it was and fails the run, as on one machine.
TEST(MpiFaults, SpillFilesFailing) {
  SharedFolder t;
  const std::vector<std::pair<const char*, Faults>> places = {
      {"create", [](FaultEnv* e) { e->FailCreate(".spill", ENOSPC); }},
      {"write", [](FaultEnv* e) { e->FailWriteAfter(".spill", 0, EIO); }},
      {"short write", [](FaultEnv* e) { e->FailWriteAfter(".spill", 1000, ENOSPC, true); }},
      {"read back", [](FaultEnv* e) { e->FailReadAfter(".spill", 100, EIO); }},
  };
  for (bool in_place : {true, false}) {
    for (const auto& [name, inject] : places) {
      SCOPED_TRACE(std::string("spill file: ") + name + (in_place ? ", in place" : ", folder"));
      // The spill files in the folder, where a leftover is found.
      ExpectSame(
          t, Files(false, in_place, 400000),
          {"-v", "--memory=256K", "--temp-dir=" + t.path(),
           in_place ? "--in-place" : "--output-dir=" + (t / "out"), t / "in/a.txt", t / "in/b.txt"},
          inject);
    }
  }
}

}  // namespace
}  // namespace quillmere

int main(int argc, char** argv) {
  // Workers of a rank never call MPI; its main thread does.
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  ::testing::InitGoogleTest(&argc, argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  // Rank 0 tells; the other ranks take part in the runs.
  if (rank != 0) {
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
  }
  const int code = RUN_ALL_TESTS();
  MPI_Finalize();
  return code;
}
