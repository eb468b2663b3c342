// SPDX-License-Identifier: GPL-3.0-or-later
// Putting a file's outputs in place by the rules every front end shares:
// numbered names past one that cannot be replaced (for the kinds that take
// them), none for an input rewritten in place, stale outputs cleared, the
// notices, and the names protected once taken.
#include "engine/run/result_commit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

// An output that records where it was put; a name listed in `stuck` cannot
// be replaced, and `broken` fails it for good.
class FakeOutput final : public FinishedOutput {
 public:
  bool made() const override { return made_; }
  Status PutAt(const std::string& path) override {
    tried.push_back(path);
    whole_ = !broken;
    for (const std::string& s : stuck) {
      if (path == s) return Status::FromErrno(EACCES, path);
    }
    if (broken) return Status::FromErrno(EIO, path);
    return Status::Ok();
  }
  bool whole() const override { return whole_; }
  bool written_through() const override { return false; }
  std::string backup() const override { return std::string(); }
  void Drop() override { dropped = true; }

  bool made_ = true;
  bool broken = false;
  std::vector<std::string> stuck;
  std::vector<std::string> tried;
  bool dropped = false;

 private:
  bool whole_ = true;
};

const OutputKindRow& Row(OutputKind kind) {
  for (const OutputKindRow& row : kOutputKindRows) {
    if (row.kind == kind) return row;
  }
  return kOutputKindRows[0];
}

struct Fixture {
  TempFolder t;
  ResultNames names{Env::Default()};
  ResultPaths paths;
  Fixture() {
    paths.path[OutputKind::kKept] = t / "a.txt";
    paths.wanted[OutputKind::kKept] = t / "a.txt";
    paths.path[OutputKind::kRemoved] = t / "a.txt_removed_duplicates.txt";
    paths.wanted[OutputKind::kRemoved] = t / "a.txt_removed_duplicates.txt";
  }
};

TEST(ResultCommit, ANameThatCannotBeReplacedGivesWayByKind) {
  struct Case {
    const char* name;
    OutputKind kind;
    bool in_place;
    bool broken;
    std::vector<std::string> stuck;  // relative names
    bool ok;
    std::string placed;  // relative
  };
  const std::vector<Case> cases = {
      {"result put", OutputKind::kKept, false, false, {}, true, "a.txt"},
      {"result past a stuck name", OutputKind::kKept, false, false, {"a.txt"}, true, "a1.txt"},
      {"result past two", OutputKind::kKept, false, false, {"a.txt", "a1.txt"}, true, "a12.txt"},
      {"result in place fails", OutputKind::kKept, true, false, {"a.txt"}, false, ""},
      {"a broken result is not renumbered", OutputKind::kKept, false, true, {}, false, ""},
      {"removed duplicates fail",
       OutputKind::kRemoved,
       false,
       false,
       {"a.txt_removed_duplicates.txt"},
       false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // The stuck names exist, as files that cannot be replaced would.
    for (const std::string& s : c.stuck) f.t.Write(s, "old");
    f.paths.overwriting = c.in_place;
    FakeOutput out;
    out.broken = c.broken;
    for (const std::string& s : c.stuck) out.stuck.push_back(f.t / s);
    const PlacedOutput placed =
        PlaceOutput(Env::Default(), &f.names, Row(c.kind), f.paths, "in.txt", &out);
    EXPECT_EQ(placed.failure.ok(), c.ok);
    EXPECT_EQ(placed.path, c.ok ? f.t / c.placed : "");
    if (!c.ok) {
      EXPECT_EQ(placed.stuck, !c.broken);
    }
    if (c.ok) {
      EXPECT_TRUE(f.names.IsProtected(placed.path));
    }
    // Told when it went elsewhere than wanted.
    EXPECT_EQ(placed.notices.size(), c.ok && c.placed != "a.txt" ? 1u : 0u);
  }
}

TEST(ResultCommit, AnOutputWithNothingLeavesNoOlderFile) {
  for (bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "into a folder");
    Fixture f;
    f.t.Write("a.txt", "old");
    f.t.Write("a.txt_removed_duplicates.txt", "old removed");
    f.paths.overwriting = in_place;
    FakeOutput kept, removed;
    kept.made_ = removed.made_ = false;
    const PlacedOutput r = PlaceOutput(Env::Default(), &f.names, Row(OutputKind::kRemoved), f.paths,
                                       "in.txt", &removed);
    EXPECT_TRUE(r.failure.ok());
    EXPECT_TRUE(removed.dropped);
    EXPECT_EQ(TempFolder::Read(f.t / "a.txt_removed_duplicates.txt"), "<missing>");
    // An input rewritten in place is put back even with nothing kept.
    const PlacedOutput k =
        PlaceOutput(Env::Default(), &f.names, Row(OutputKind::kKept), f.paths, "in.txt", &kept);
    EXPECT_TRUE(k.failure.ok());
    EXPECT_EQ(kept.tried.size(), in_place ? 1u : 0u);
    EXPECT_EQ(TempFolder::Read(f.t / "a.txt"), in_place ? "old" : "<missing>");
  }
  // No removed-duplicates output at all: an older one is stale too; a
  // skipped file's are, but for the input itself.
  Fixture f;
  f.t.Write("a.txt", "old");
  f.t.Write("a.txt_removed_duplicates.txt", "old removed");
  EXPECT_TRUE(
      PlaceOutput(Env::Default(), &f.names, Row(OutputKind::kRemoved), f.paths, "in.txt", nullptr)
          .failure.ok());
  EXPECT_EQ(TempFolder::Read(f.t / "a.txt_removed_duplicates.txt"), "<missing>");
  f.t.Write("a.txt_removed_duplicates.txt", "old removed");
  f.paths.overwriting = true;
  ClearStaleOutputs(Env::Default(), f.paths);
  EXPECT_EQ(TempFolder::Read(f.t / "a.txt"), "old");
  EXPECT_EQ(TempFolder::Read(f.t / "a.txt_removed_duplicates.txt"), "<missing>");
}

TEST(ResultCommit, InPlaceWithOtherNamesIsTold) {
  Fixture f;
  f.paths.overwriting = true;
  f.paths.other_names = 2;
  FakeOutput kept;
  const PlacedOutput placed =
      PlaceOutput(Env::Default(), &f.names, Row(OutputKind::kKept), f.paths, "in.txt", &kept);
  ASSERT_EQ(placed.notices.size(), 1u);
  EXPECT_EQ(placed.notices[0].kind, RunNotice::Kind::kOtherNamesKept);
  EXPECT_EQ(placed.notices[0].other_names, 2u);
}

TEST(ResultCommit, TheRemovedDuplicatesGoFirst) {
  ASSERT_EQ(std::size(kOutputKindRows), 2u);
  EXPECT_EQ(kOutputKindRows[0].kind, OutputKind::kRemoved);
  EXPECT_EQ(kOutputKindRows[1].kind, OutputKind::kKept);
}

}  // namespace
}  // namespace quillmere
