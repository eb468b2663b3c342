// SPDX-License-Identifier: GPL-3.0-or-later
// Every failure the file system can give, at every place the run meets the
// file system, through the command line: the failure is reported once with
// its message and step, the next file is still processed, no input and no
// older result is lost, nothing temporary is left behind, and the exit
// status says that something failed.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/run/processing_run.h"
#include "tests/reliability/cli_runner.h"
#include "tests/support/fault_env.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// Compares a file with the bytes it should hold without printing either:
// the inputs here are large.
::testing::AssertionResult Holds(const std::string& path, const std::string& bytes) {
  std::string got = TempFolder::Read(path);
  if (got == bytes) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << path << " holds " << got.size() << " bytes beginning \"" << got.substr(0, 20)
         << "\", not the " << bytes.size() << " expected";
}

std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    std::string name = e.path().filename();
    if (name.rfind(".quillmere-", 0) == 0) {
      found.push_back(e.path());
    }
  }
  return found;
}

enum class Place {
  kOpenRead,
  kReadMidway,
  kCreate,
  kWrite,
  kShortWrite,
  kSync,
  kRename,
  kRemovedWrite
};

struct PlaceCase {
  const char* name;
  Place place;
};

const PlaceCase kPlaces[] = {
    {"open for reading", Place::kOpenRead},
    {"read midway", Place::kReadMidway},
    {"create the result", Place::kCreate},
    {"write the result", Place::kWrite},
    {"short write of the result", Place::kShortWrite},
    {"sync the result", Place::kSync},
    {"rename the result into place", Place::kRename},
    // Found only when the removed duplicates are made durable, after the
    // result is complete: neither may replace anything then.
    {"write the removed duplicates", Place::kRemovedWrite},
};

struct ErrnoCase {
  int err;
  const char* message;      // as the window's reports word it
  const char* cli_message;  // as the command line words it: the system's words
};

const ErrnoCase kErrnos[] = {
    {ENOSPC, "Disk full", "No space left on device"},
    {EIO, "Device I/O error", "Input/output error"},
    {EACCES, "Permission denied", "Permission denied"},
};

// a.txt is large enough that a read can fail after the first block; b.txt
// shares no entity with it, so its result does not depend on how much of
// a.txt was read.
std::string BigInput(bool tabs, int lines = 40000) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += 'k';
    text += std::to_string(i % (lines * 5 / 8));
    text += tabs ? '\t' : '\n';
  }
  return text;
}

void Inject(FaultEnv* env, Place place, int err) {
  switch (place) {
    case Place::kOpenRead:
      env->FailOpenRead("a.txt", err);
      break;
    case Place::kReadMidway:
      env->FailReadAfter("a.txt", 150000, err);
      break;
    case Place::kCreate:
      env->FailCreate("-a.txt.part", err);
      break;
    case Place::kWrite:
      env->FailWriteAfter("-a.txt.part", 0, err);
      break;
    case Place::kShortWrite:
      env->FailWriteAfter("-a.txt.part", 100000, err, /*short_write=*/true);
      break;
    case Place::kSync:
      env->FailSync("-a.txt.part", err);
      break;
    case Place::kRename:
      env->FailRename("/a.txt", err);
      break;
    case Place::kRemovedWrite:
      env->FailWriteAfter("a.txt_removed_duplicates", 10, err, /*short_write=*/true);
      break;
  }
}

// Runs one fault through the command line in every output and separator
// mode and checks what the user is promised.
void CheckFault(const PlaceCase& place) {
  for (bool in_place : {true, false}) {
    for (bool tabs : {false, true}) {
      for (const ErrnoCase& e : kErrnos) {
        const std::string name = std::string(place.name) + ", " + e.message +
                                 (in_place ? ", in place" : ", folder") +
                                 (tabs ? ", tabs" : ", lines");
        SCOPED_TRACE(name);
        TempFolder t;
        fs::create_directory(t / "in");
        fs::create_directory(t / "out");
        const std::string a_bytes = BigInput(tabs);
        const std::string a = t.Write("in/a.txt", a_bytes);
        const std::string b = t.Write("in/b.txt", tabs ? "b1\tb2\tb1" : "b1\nb2\nb1\n");
        const std::string older = "older result\r\n";
        const std::string older_removed = "older removed\r\n";
        if (!in_place) {
          t.Write("out/a.txt", older);
          t.Write("out/a.txt_removed_duplicates.txt", older_removed);
        }

        FaultEnv env;
        Inject(&env, place.place, e.err);
        // A rename fault also meets the removed-duplicates file, whose name
        // begins with the result's; the rename case leaves it out.
        std::vector<std::string> args = {a, b};
        if (place.place != Place::kRename) args.push_back("--save-removed");
        args.push_back(in_place ? "--in-place" : "--output-dir=" + (t / "out"));
        if (tabs) args.push_back("--tabs");
        CliResult r = RunCliWith(args, &env);

        const bool read_fault =
            place.place == Place::kOpenRead || place.place == Place::kReadMidway;
        // A result that cannot replace an older one in the output folder
        // goes to the next numbered name instead: no failure then.
        const bool numbered = !in_place && place.place == Place::kRename;
        std::string location = kRunLocation;
        int step = 200;
        if (read_fault) {
          location = tabs ? kRunLocation : kLineReaderLocation;
          step = tabs ? 162 : (place.place == Place::kOpenRead ? 102 : 110);
        } else if (place.place == Place::kRename) {
          step = 144;
        } else if (place.place == Place::kRemovedWrite) {
          step = 204;
        }

        if (numbered) {
          EXPECT_EQ(r.code, kExitOk) << r.err;
          EXPECT_TRUE(r.reports.empty()) << r.err;
          EXPECT_EQ(TempFolder::Read(t / "out/a1.txt").substr(0, 4), "k0\r\n");
        } else {
          EXPECT_EQ(r.code, kExitPartial) << r.err;
          ASSERT_EQ(r.reports.size(), 1u) << r.err;
          EXPECT_NE(r.err.find(std::string(": ") + e.cli_message + "\n"), std::string::npos)
              << r.err;
          EXPECT_EQ(r.reports[0].location, location) << r.err;
          EXPECT_EQ(r.reports[0].step, step) << r.err;
        }

        EXPECT_TRUE(Holds(a, a_bytes));
        if (in_place) {
          EXPECT_EQ(TempFolder::Read(a + "_removed_duplicates.txt"), "<missing>");
          EXPECT_EQ(TempFolder::Read(b), "b1\r\nb2\r\n");
        } else {
          // A file that could not even be opened has no result, and an older
          // one would be taken for it: that one goes. Every other failure
          // leaves the older result as it was.
          // A run without --save-removed clears older removed duplicates.
          const bool cleared = place.place == Place::kOpenRead;
          EXPECT_EQ(TempFolder::Read(t / "out/a.txt"), cleared ? "<missing>" : older);
          EXPECT_EQ(TempFolder::Read(t / "out/a.txt_removed_duplicates.txt"),
                    cleared || numbered ? "<missing>" : older_removed);
          EXPECT_EQ(TempFolder::Read(t / "out/b.txt"), "b1\r\nb2\r\n");
          EXPECT_EQ(TempFolder::Read(b), tabs ? "b1\tb2\tb1" : "b1\nb2\nb1\n");
        }
        EXPECT_EQ(Leftovers(t.path()), std::vector<std::string>{});
      }
    }
  }
}

TEST(FaultMatrix, ReportedOnceNothingLostNextFileDone) {
  for (const PlaceCase& place : kPlaces) CheckFault(place);
}

// With a small memory budget the run decides on disk. A spill file that
// fails stops the decisions for the file being read and every later one:
// none of them is written, each input and older result stays, and the spill
// files go.
TEST(FaultMatrix, SpillFilesFailing) {
  enum class Spill { kCreate, kWrite, kShortWrite, kRead };
  const std::pair<const char*, Spill> places[] = {{"create", Spill::kCreate},
                                                  {"write", Spill::kWrite},
                                                  {"short write", Spill::kShortWrite},
                                                  {"read back", Spill::kRead}};
  for (bool in_place : {true, false}) {
    for (const auto& [place_name, place] : places) {
      for (const ErrnoCase& e : kErrnos) {
        SCOPED_TRACE(std::string("spill file: ") + place_name + ", " + e.message +
                     (in_place ? ", in place" : ", folder"));
        TempFolder t;
        fs::create_directory(t / "in");
        fs::create_directory(t / "out");
        // Several blocks, so that the decision goes to disk while it is read.
        const std::string a_bytes = BigInput(false, 400000);
        const std::string a = t.Write("in/a.txt", a_bytes);
        const std::string b = t.Write("in/b.txt", "b1\nb2\nb1\n");
        if (!in_place) t.Write("out/a.txt", "older result\r\n");
        FaultEnv env;
        switch (place) {
          case Spill::kCreate:
            env.FailCreate(".spill", e.err);
            break;
          case Spill::kWrite:
            env.FailWriteAfter(".spill", 0, e.err);
            break;
          case Spill::kShortWrite:
            env.FailWriteAfter(".spill", 1000, e.err, /*short_write=*/true);
            break;
          case Spill::kRead:
            env.FailReadAfter(".spill", 100, e.err);
            break;
        }
        CliResult r = RunCliWith({"--memory=256K", "--threads=1",
                                  in_place ? "--in-place" : "--output-dir=" + (t / "out"), a, b},
                                 &env);
        EXPECT_EQ(r.code, kExitPartial) << r.err;
        ASSERT_EQ(r.reports.size(), 1u) << r.err;
        EXPECT_NE(r.err.find(std::string(": ") + e.cli_message + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.reports[0].location, kRunLocation);
        EXPECT_EQ(r.reports[0].step, 194);
        EXPECT_TRUE(Holds(a, a_bytes));
        EXPECT_EQ(TempFolder::Read(b), "b1\nb2\nb1\n");
        if (!in_place) {
          EXPECT_EQ(TempFolder::Read(t / "out/a.txt"), "older result\r\n");
          EXPECT_EQ(TempFolder::Read(t / "out/b.txt"), "<missing>");
        }
        EXPECT_EQ(Leftovers(t.path()), std::vector<std::string>{});
      }
    }
  }
}

}  // namespace
}  // namespace quillmere
