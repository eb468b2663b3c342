// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/decide/spill_decider.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/decide/seen_set.h"
#include "tests/support/fault_env.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

// One recorded occurrence: the position it holds in the run and the bytes of its key. Positions
// given to Add must rise strictly from one unit to the next.
struct Unit {
  uint64_t position;
  std::string key;
};

// Distinct words for distinct ids, of several lengths.
std::string Word(uint64_t id) { return std::string(id % 7, 'x') + std::to_string(id); }

// `count` units drawn from `distinct` words, positions 0, 1, 2, ...
std::vector<Unit> RandomUnits(size_t count, uint64_t distinct, uint64_t seed) {
  // A fixed seed gives the same units on every run, so a failing case repeats exactly.
  std::mt19937_64 rng(seed);
  std::vector<Unit> units;
  units.reserve(count);
  // Positions are the loop index, so they run 0, 1, 2 with no gaps. Tests that need gaps or a far
  // start rewrite them afterwards.
  for (size_t i = 0; i < count; ++i) units.push_back({i, Word(rng() % distinct)});
  return units;
}

// Every key gets the same split hash at every depth, so splitting by hash can never separate two
// keys. Decisions must then come from comparing the keys' bytes.
uint64_t ConstantHash(std::string_view, int) { return 42; }
// Only three values, by key length modulo 3. For example, "x1" and "xxxx11113" both have lengths
// that give 2, so they share a hash.
uint64_t LengthHash(std::string_view key, int) { return key.size() % 3; }

// Status is the first failure from Add or Resolve. split is set when Resolve raised spilled_bytes
// past what the adds alone had written.
struct Outcome {
  Status status;
  bool split = false;  // Resolve wrote files of its own
};

// Adds the units, resolves, and checks every decision against a plain set
// and that no spill file is left, neither after a failure nor at the end.
Outcome RunAndCheck(const std::vector<Unit>& units, size_t budget,
                    SpillDecider::SplitHash split_hash = nullptr, Env* env = Env::Default(),
                    const std::atomic<bool>* stop = nullptr) {
  // The folder is declared outside the decider's scope so it can still be listed after the decider
  // is destroyed.
  TempFolder folder;
  Outcome outcome;
  {
    SpillDecider decider(env, folder.path(), budget, split_hash);
    for (const Unit& u : units) {
      // With a split hash, Add gets its depth-0 value, so the adds and the later splits use one
      // function.
      uint64_t hash = split_hash != nullptr ? split_hash(u.key, 0) : SeenSet::Hash(u.key);
      // The loop stops at the first failed Add. That status is kept, and Resolve is then never
      // called.
      outcome.status = decider.Add(u.position, u.key, hash);
      if (!outcome.status.ok()) break;
    }
    // This is the total the adds alone spilled. Whatever Resolve adds on top of it marks a split
    // of its own.
    uint64_t added_bytes = decider.spilled_bytes();
    std::vector<int> shown;
    if (outcome.status.ok()) {
      EXPECT_EQ(decider.recorded(), units.size());
      // Every percent reported is collected, so the test can check later that the values never
      // fall and end at 100.
      outcome.status = decider.Resolve(stop, [&](int percent) { shown.push_back(percent); });
    }
    outcome.split = decider.spilled_bytes() > added_bytes;
    // After any failure, no file may remain in the folder and no position may count as kept.
    if (!outcome.status.ok()) {
      EXPECT_TRUE(TempFolder::Names(folder.path()).empty()) << "spill files left after a failure";
      for (const Unit& u : units) EXPECT_FALSE(decider.Kept(u.position));
      return outcome;
    }
    // Resolve's own files are gone; those Add wrote stay for a second
    // decision, hidden and private.
    for (const std::string& name : TempFolder::Names(folder.path())) {
      // Each remaining file must carry the hidden program prefix, be a depth-0 file ("-0.spill"),
      // and be readable and writable by its owner only (mode 0600).
      EXPECT_EQ(name.rfind(".quillmere-", 0), 0u) << name;
      EXPECT_NE(name.find("-0.spill"), std::string::npos) << name;
      struct stat st;
      EXPECT_EQ(::stat((folder / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_FALSE(shown.empty());
    if (!shown.empty()) {
      EXPECT_EQ(shown.back(), 100);
    }

    std::unordered_set<std::string> seen;
    uint64_t previous = 0;
    size_t wrong = 0;
    // The first unit of each key is expected kept and every later one removed, exactly as a plain
    // set insert decides.
    for (const Unit& u : units) {
      bool expected = seen.insert(u.key).second;
      // Every mismatch is counted, but only the first five are reported, to keep failure output
      // short.
      if (decider.Kept(u.position) != expected && ++wrong <= 5) {
        ADD_FAILURE() << "position " << u.position << " key size " << u.key.size() << ": expected "
                      << (expected ? "kept" : "removed");
      }
      // Positions strictly between two recorded ones were never added and must not count as kept.
      // Only up to 99 positions after each recorded one are checked, so the large jumps of the
      // gaps case stay cheap.
      for (uint64_t gap = previous + 1; gap < u.position && gap < previous + 100; ++gap) {
        EXPECT_FALSE(decider.Kept(gap)) << "never recorded: " << gap;
      }
      previous = u.position;
    }
    EXPECT_EQ(wrong, 0u);
    // The positions just before the first unit and just after the last unit must not count as kept
    // either.
    if (!units.empty()) {
      if (units.front().position > 0) {
        EXPECT_FALSE(decider.Kept(units.front().position - 1));
      }
      EXPECT_FALSE(decider.Kept(units.back().position + 1));
    }
  }
  // Once the decider is destroyed, even the depth-0 files the adds wrote must be gone.
  EXPECT_TRUE(TempFolder::Names(folder.path()).empty()) << "spill files left after destruction";
  return outcome;
}

TEST(SpillDecider, AgreesWithASetOfKeys) {
  std::vector<Unit> odd_keys;
  // There are only nine distinct keys, so with budget 0 Resolve is expected to finish without
  // splitting. Some keys differ only after a NUL byte or by case.
  const std::vector<std::string> odd = {"",
                                        std::string(1, '\0'),
                                        std::string(2, '\0'),
                                        "a",
                                        std::string("a\0b", 3),
                                        std::string("a\0c", 3),
                                        "a ",
                                        "A",
                                        std::string("\0a", 2)};
  std::mt19937_64 rng(7);
  for (uint64_t i = 0; i < 2000; ++i) odd_keys.push_back({i, odd[rng() % odd.size()]});

  // Keys longer than the read buffer and than the table's room, some
  // differing only in their last byte; short keys between them.
  std::vector<Unit> long_keys;
  for (uint64_t i = 0; i < 60; ++i) {
    uint64_t id = rng() % 12;
    // Lengths come from id % 4: 300000, 1000000, 1700000 or 2400000 bytes. Ids 0 and 4 both give
    // 300000 and differ only in the last byte, 'a' against 'e'.
    std::string key(size_t{300000} + (id % 4) * 700000, 'L');
    key.back() = static_cast<char>('a' + id);
    // Long keys take the even positions and short words the odd ones between them.
    long_keys.push_back({i * 2, key});
    long_keys.push_back({i * 2 + 1, Word(rng() % 20)});
  }

  // Gaps of every size, far from position 0.
  std::vector<Unit> gaps = RandomUnits(50000, 20000, 3);
  // Positions start at 2^40. In about one step of four they jump by an extra 0 to 999, otherwise
  // they advance by 1.
  uint64_t position = uint64_t{1} << 40;
  for (Unit& u : gaps) {
    position += 1 + (rng() % 4 == 0 ? rng() % 1000 : 0);
    u.position = position;
  }

  struct Case {
    const char* name;
    std::vector<Unit> units;
    size_t budget;
    SpillDecider::SplitHash split_hash;
    bool expect_split;
  };
  // expect_split says whether Resolve itself must spill for that case's budget and hash. The empty
  // case checks that Resolve succeeds with nothing recorded.
  const std::vector<Case> cases = {
      {"one pass in a large budget", RandomUnits(20000, 5000, 1), size_t{64} << 20, nullptr, false},
      {"tiny budget splits again and again", RandomUnits(600000, 400000, 2), 0, nullptr, true},
      {"every hash equal", RandomUnits(60000, 40000, 4), 0, &ConstantHash, true},
      {"three hash values", RandomUnits(200000, 150000, 5), 0, &LengthHash, true},
      {"empty keys and NUL bytes", odd_keys, 0, nullptr, false},
      {"very long keys", long_keys, 0, nullptr, true},
      {"gaps in positions", gaps, size_t{1} << 20, nullptr, false},
      {"nothing recorded", {}, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = RunAndCheck(c.units, c.budget, c.split_hash);
    EXPECT_TRUE(outcome.status.ok()) << outcome.status.ToString();
    EXPECT_EQ(outcome.split, c.expect_split);
  }
}

TEST(SpillDecider, FailuresAreReportedAndLeaveNoFile) {
  struct Case {
    const char* name;
    std::function<void(FaultEnv*)> inject;
    Status::Code code;
  };
  // Each fault is aimed by a piece of the file name. "-0.spill" files are written while adding,
  // and "-1.spill" and "-2.spill" files at the first and second split.
  const std::vector<Case> cases = {
      {"no spill file can be created", [](FaultEnv* env) { env->FailCreate(".spill", ENOSPC); },
       Status::Code::kNoSpace},
      {"disk full while adding",
       [](FaultEnv* env) { env->FailWriteAfter("-0.spill", 50000, ENOSPC, true); },
       Status::Code::kNoSpace},
      {"split file cannot be created", [](FaultEnv* env) { env->FailCreate("-1.spill", EIO); },
       Status::Code::kIoError},
      {"disk full while splitting",
       [](FaultEnv* env) { env->FailWriteAfter("-1.spill", 1000, ENOSPC, true); },
       Status::Code::kNoSpace},
      {"disk full two splits deep",
       [](FaultEnv* env) { env->FailWriteAfter("-2.spill", 0, ENOSPC); }, Status::Code::kNoSpace},
      {"read error", [](FaultEnv* env) { env->FailReadAfter("-0.spill", 5000, EIO); },
       Status::Code::kIoError},
  };
  // Few hash values: the files split, and split again.
  std::vector<Unit> units = RandomUnits(200000, 150000, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultEnv env;
    c.inject(&env);
    // LengthHash with budget 0 makes the files split and split again, so the deeper files exist
    // and meet their fault.
    Outcome outcome = RunAndCheck(units, 0, &LengthHash, &env);
    EXPECT_EQ(outcome.status.code(), c.code) << outcome.status.ToString();
  }
}

// Once Add has failed, clearing the fault does not bring the decider back. Every later Add and
// Resolve reports the first failure's code.
TEST(SpillDecider, FailureSticks) {
  TempFolder folder;
  FaultEnv env;
  env.FailCreate(".spill", ENOSPC);
  SpillDecider decider(&env, folder.path(), 0);
  Status first;
  // Every key gets hash 0. The loop ends at the first failed Add, whose code is then asserted.
  for (uint64_t i = 0; i < 100000 && first.ok(); ++i) first = decider.Add(i, Word(i), 0);
  ASSERT_EQ(first.code(), Status::Code::kNoSpace);
  env.Clear();
  EXPECT_EQ(decider.Add(200000, "x", 0).code(), Status::Code::kNoSpace);
  EXPECT_EQ(decider.Resolve(nullptr, {}).code(), Status::Code::kNoSpace);
}

TEST(SpillDecider, StopEndsResolve) {
  std::vector<Unit> units = RandomUnits(300000, 200000, 11);
  // The stop flag is already set when Resolve starts. RunAndCheck then checks for kStopped, no
  // files left, and nothing kept.
  std::atomic<bool> stop{true};
  EXPECT_EQ(RunAndCheck(units, 0, nullptr, Env::Default(), &stop).status.code(),
            Status::Code::kStopped);

  // Stopped from the progress report halfway, as a window's button would.
  TempFolder folder;
  {
    SpillDecider decider(Env::Default(), folder.path(), 0);
    for (const Unit& u : units) {
      ASSERT_TRUE(decider.Add(u.position, u.key, SeenSet::Hash(u.key)).ok());
    }
    // The flag is cleared only after all adds. The progress callback sets it once 30 percent is
    // reported.
    stop = false;
    int last = -1;
    Status s = decider.Resolve(&stop, [&](int percent) {
      last = percent;
      if (percent >= 30) stop = true;
    });
    EXPECT_EQ(s.code(), Status::Code::kStopped);
    // The last report stays below 100, which shows that Resolve ended before it finished.
    EXPECT_LT(last, 100);
    EXPECT_TRUE(TempFolder::Names(folder.path()).empty());
    EXPECT_FALSE(decider.Kept(0));
  }
}

TEST(SpillDecider, NeverTouchesOtherFiles) {
  TempFolder folder;
  // A user's files, also one with the old style of name, and one of the
  // program's own form made on another host.
  std::vector<std::string> taken = {"quillmere-spill-1-0-0.tmp", "list.txt",
                                    ".quillmere-elsewhere-1-abcdefgh-0-0.spill"};
  for (const std::string& name : taken) folder.Write(name, "user data " + name);
  {
    SpillDecider decider(Env::Default(), folder.path(), 0);
    std::vector<Unit> units = RandomUnits(100000, 50000, 13);
    for (const Unit& u : units) {
      ASSERT_TRUE(decider.Add(u.position, u.key, SeenSet::Hash(u.key)).ok());
    }
    ASSERT_TRUE(decider.Resolve(nullptr, {}).ok());
  }
  std::vector<std::string> left = TempFolder::Names(folder.path());
  std::sort(left.begin(), left.end());
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(left, taken);
  for (const std::string& name : taken) {
    EXPECT_EQ(TempFolder::Read(folder / name), "user data " + name);
  }
}

// Units of a file that got no result are excluded and the rest decided
// again; units marked as keys of the interrupted file count as duplicates until
// that file is excluded too. Checked against a plain set over the units
// that remain, with tiny budgets and hashes that collide.
TEST(SpillDecider, ExcludedUnitsCountForNothing) {
  struct Case {
    const char* name;
    size_t budget;
    SpillDecider::SplitHash hash;
  } cases[] = {{"large budget", size_t{64} << 20, nullptr},
               {"tiny budget", 1, nullptr},
               {"colliding hashes", 1, &LengthHash}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::vector<Unit> units = RandomUnits(30000, 4000, 29);
    // Every unit whose key's id is divisible by 5 stands for a key the interrupted
    // file decided before the switch.
    auto held_key = [](const std::string& key) { return key.back() % 5 == 0; };
    SpillDecider decider(Env::Default(), folder.path(), c.budget, c.hash);
    for (const Unit& u : units) {
      uint64_t hash = c.hash != nullptr ? c.hash(u.key, 0) : SeenSet::Hash(u.key);
      // The fourth argument of Add marks the unit as a key held by the interrupted file.
      ASSERT_TRUE(decider.Add(u.position, u.key, hash, held_key(u.key)).ok());
    }
    // Units in [lo, hi] are gone. While held_out is false, held units are never kept, and because
    // of short-circuiting they are never inserted into seen either.
    auto check = [&](uint64_t lo, uint64_t hi, bool held_out) {
      std::unordered_set<std::string> seen;
      size_t wrong = 0;
      for (const Unit& u : units) {
        bool gone = u.position >= lo && u.position <= hi;
        bool expected = !gone && (held_out || !held_key(u.key)) && seen.insert(u.key).second;
        if (decider.Kept(u.position) != expected && ++wrong <= 3) {
          ADD_FAILURE() << "position " << u.position << ": expected "
                        << (expected ? "kept" : "removed");
        }
      }
      EXPECT_EQ(wrong, 0u);
    };
    ASSERT_TRUE(decider.Resolve(nullptr, {}).ok());
    // lo is above hi, so no position falls in the excluded range.
    check(1, 0, false);
    // Positions from 1000 to 8999 inclusive are excluded. Resolve runs again after each change,
    // and the next check covers the same inclusive range.
    decider.Exclude(1000, 8999);
    ASSERT_TRUE(decider.Resolve(nullptr, {}).ok());
    check(1000, 8999, false);
    // Once the marked units are excluded, held units are decided like any others (held_out true).
    decider.ExcludeMarked();
    ASSERT_TRUE(decider.Resolve(nullptr, {}).ok());
    check(1000, 8999, true);
  }
}

TEST(SpillDecider, PositionsMustRise) {
  TempFolder folder;
  SpillDecider decider(Env::Default(), folder.path(), 0);
  // A position equal to or below the last one is rejected with kInvalidArgument and not recorded,
  // so recorded() stays at 2. After Resolve, even a higher position is rejected.
  ASSERT_TRUE(decider.Add(5, "a", SeenSet::Hash("a")).ok());
  EXPECT_EQ(decider.Add(5, "b", SeenSet::Hash("b")).code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(decider.Add(4, "b", SeenSet::Hash("b")).code(), Status::Code::kInvalidArgument);
  ASSERT_TRUE(decider.Add(9, "a", SeenSet::Hash("a")).ok());
  ASSERT_TRUE(decider.Resolve(nullptr, {}).ok());
  EXPECT_EQ(decider.recorded(), 2u);
  EXPECT_TRUE(decider.Kept(5));
  EXPECT_FALSE(decider.Kept(9));
  EXPECT_EQ(decider.Add(10, "c", SeenSet::Hash("c")).code(), Status::Code::kInvalidArgument);
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

// The text is copied into scratch and only A–Z are lowered, by adding 32, so other bytes pass
// through unchanged. The returned view points into scratch and stays valid until scratch next
// changes.
std::string_view LowerAscii(std::string_view text, std::string* scratch) {
  scratch->assign(text);
  for (char& c : *scratch) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return *scratch;
}

// Counting on disk against a plain map, with budgets that force the table
// to split files again and again, hashes that collide, units of references
// (held), excluded files and keys derived from the text.
TEST(SpillDecider, CountsAgreeWithAMap) {
  struct Case {
    const char* name;
    size_t units;
    uint64_t distinct;
    size_t budget;
    SpillDecider::SplitHash split_hash;
    // fold_case hashes the lowered key and gives Count LowerAscii. The text reported for a key is
    // still its first unit's original spelling.
    bool fold_case;
  } cases[] = {
      {"one pass", 20000, 5000, size_t{64} << 20, nullptr, false},
      {"tiny budget", 300000, 200000, 0, nullptr, false},
      {"every hash equal", 40000, 30000, 0, &ConstantHash, false},
      {"three hash values, case folded", 100000, 60000, 0, &LengthHash, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(11);
    std::vector<Unit> units = RandomUnits(c.units, c.distinct, 9);
    for (Unit& u : units) {
      // In half the units the first character is upper-cased. A leading digit, from ids divisible
      // by 7, stays as it is.
      if (c.fold_case && rng() % 2 == 0) u.key[0] = static_cast<char>(std::toupper(u.key[0]));
    }
    // Every key that appears in the first tenth is held. In the reference, these units are not
    // counted, and every later unit with that key is skipped.
    const size_t held_end = units.size() / 10;  // the first tenth: references
    const uint64_t excluded_first = units.size() / 2, excluded_last = excluded_first + 999;
    // The plain count: key -> (first text, count), in first-unit order.
    std::vector<std::pair<std::string, uint64_t>> want;
    std::vector<uint64_t> want_first;
    std::unordered_map<std::string, size_t> at;
    std::unordered_set<std::string> held_keys;
    std::string scratch;
    for (size_t i = 0; i < units.size(); ++i) {
      // Excluded units are skipped before anything else, so even a held one does not make its key
      // held.
      if (units[i].position >= excluded_first && units[i].position <= excluded_last) continue;
      const std::string key(c.fold_case ? LowerAscii(units[i].key, &scratch) : units[i].key);
      if (i < held_end) {
        // at gets entries only after the first tenth, so during it this check is always true.
        if (!at.count(key)) held_keys.insert(key);
        continue;
      }
      if (held_keys.count(key)) continue;
      auto [it, fresh] = at.emplace(key, want.size());
      if (fresh) {
        want.emplace_back(units[i].key, 0);
        want_first.push_back(units[i].position);
      }
      ++want[it->second].second;
    }
    TempFolder folder;
    SpillDecider counter(Env::Default(), folder.path(), c.budget, c.split_hash);
    counter.SetAddShare(size_t{64} << 10);
    for (size_t i = 0; i < units.size(); ++i) {
      const Unit& u = units[i];
      const std::string key(c.fold_case ? LowerAscii(u.key, &scratch) : u.key);
      uint64_t hash = c.split_hash != nullptr ? c.split_hash(key, 0) : SeenSet::Hash(key);
      // Add gets the original text but the hash of the folded key. The last argument marks the
      // first tenth as held.
      ASSERT_TRUE(counter.Add(u.position, u.key, hash, i < held_end).ok());
    }
    counter.Exclude(excluded_first, excluded_last);
    std::vector<std::pair<std::string, uint64_t>> got;
    Status s =
        counter.Count(nullptr, c.fold_case ? &LowerAscii : nullptr,
                      [&](uint64_t first, uint64_t count, bool saturated, std::string_view text) {
                        EXPECT_FALSE(saturated);
                        // This guard stops a surplus callback from indexing past want_first.
                        if (got.size() < want_first.size()) {
                          EXPECT_EQ(first, want_first[got.size()]);
                        }
                        got.emplace_back(text, count);
                        return Status::Ok();
                      });
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_TRUE(got == want) << got.size() << " counts, " << want.size() << " expected";
    // After Count, no file may remain in the folder at all.
    EXPECT_TRUE(TempFolder::Names(folder.path()).empty()) << "spill or run files left";
  }
}

}  // namespace
}  // namespace quillmere
