// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line driven by hand: its text, its phases and how often it is
// drawn, on a clock that moves only when the test moves it.
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/cli/fake_console.h"

namespace quillmere {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Set by shift, so the byte counts in the expected texts divide evenly: 1 MiB is 1048576 bytes.
constexpr uint64_t kMiB = 1 << 20;

// Holds the line under test and everything it draws on. `line` is declared last so that `err`,
// `terminal` and `clock` are built before it takes them.
struct Line {
  explicit Line(std::vector<std::string> inputs, std::vector<std::optional<uint64_t>> sizes,
                int columns = 80)
      : terminal(true, columns),
        line(err, &terminal, &clock, std::move(inputs), std::move(sizes)) {}
  // Each drawing the line has written to `err` so far, in order.
  std::vector<std::string> Drawn() const { return Drawings(err.str()); }
  std::string Last() const {
    std::vector<std::string> d = Drawn();
    return d.empty() ? "<none>" : d.back();
  }

  std::ostringstream err;
  FakeTerminal terminal;
  FakeClock clock;
  ProgressLine line;
};

// The total is 4 MiB. After 2 s, half of a.txt is 512 KiB, so the rate is 256 KiB/s and the share
// is 12.5%, shown as 12. The time left is (4096 - 512) / 256 = 14 s.
TEST(ProgressLine, TellsBytesOfAllRateAndTimeLeft) {
  Line p({"a.txt", "b.txt"}, {1 * kMiB, 3 * kMiB});
  p.line.FileStarted(1, "a.txt");
  p.clock.Advance(seconds(2));
  p.line.FileProgress(50);
  // Later, a.txt whole plus half of b.txt makes 2.5 MiB after 3 s, or 853.3 KiB/s. That leaves 1.8
  // s, shown as 0:02.
  EXPECT_EQ(p.Last(), "a.txt  512.0 KiB of 4.0 MiB  12%  256.0 KiB/s  0:14 left");
  p.line.FileProgress(100);
  p.line.FileStarted(2, "b.txt");
  p.clock.Advance(seconds(1));
  p.line.FileProgress(50);
  EXPECT_EQ(p.Last(), "b.txt  2.5 MiB of 4.0 MiB  62%  853.3 KiB/s  0:02 left");
}

// A run that ends before kFirstDelay is never drawn, and clearing a line never drawn writes
// nothing.
TEST(ProgressLine, ShortRunsNeverShowIt) {
  Line p({"a.txt"}, {kMiB});
  p.line.FileStarted(1, "a.txt");
  p.clock.Advance(ProgressLine::kFirstDelay - milliseconds(1));
  p.line.FileProgress(100);
  p.line.Clear();
  EXPECT_EQ(p.err.str(), "");
}

// The calls at one instant make a single drawing. The next drawing waits the whole kInterval, as
// the 1 ms short step shows.
TEST(ProgressLine, DrawsAtMostTenTimesASecond) {
  Line p({"a.txt"}, {100 * kMiB});
  p.line.FileStarted(1, "a.txt");
  p.clock.Advance(seconds(1));
  for (int i = 0; i < 1000; ++i) p.line.FileProgress(i / 10);
  EXPECT_EQ(p.Drawn().size(), 1u);
  p.clock.Advance(ProgressLine::kInterval - milliseconds(1));
  p.line.FileProgress(50);
  EXPECT_EQ(p.Drawn().size(), 1u);
  p.clock.Advance(milliseconds(1));
  p.line.FileProgress(51);
  ASSERT_EQ(p.Drawn().size(), 2u);
  EXPECT_NE(p.Last().find("51.0 MiB of 100.0 MiB  51%"), std::string::npos) << p.Last();
  // A clearing is no drawing: the line comes back only when the rate allows.
  p.line.Clear();
  p.line.Update();
  EXPECT_EQ(p.Last(), "");
  p.clock.Advance(ProgressLine::kInterval);
  p.line.Update();
  EXPECT_NE(p.Last(), "");
}

// The first Clear writes a carriage return and erase-to-end-of-line; a second Clear finds nothing
// to take off.
TEST(ProgressLine, ClearTakesTheLineOffOnce) {
  Line p({"a.txt"}, {kMiB});
  p.line.FileStarted(1, "a.txt");
  p.clock.Advance(seconds(1));
  p.line.FileProgress(10);
  const std::string drawn = p.err.str();
  p.line.Clear();
  EXPECT_EQ(p.err.str(), drawn + "\r\033[K");
  p.line.Clear();
  EXPECT_EQ(p.err.str(), drawn + "\r\033[K");
}

// A run decided on disk: the rest of the list is read ahead, the entities
// are decided, then the files are read again and written. Each phase says
// its name and measures its own rate.
TEST(ProgressLine, NamesThePhasesOfARunDecidedOnDisk) {
  // Reading ahead counts its own rate from its start at 2 MiB. By c.txt, (6 - 2) MiB in 3 s is 1.3
  // MiB/s, and the 2 MiB left take 1.5 s, shown as 0:02.
  Line p({"a.txt", "b.txt", "c.txt"}, {2 * kMiB, 2 * kMiB, 4 * kMiB});
  p.line.FileStarted(1, "a.txt");
  p.clock.Advance(seconds(1));
  p.line.FileProgress(50);
  EXPECT_EQ(p.Last(), "a.txt  1.0 MiB of 8.0 MiB  12%  1.0 MiB/s  0:07 left");

  p.clock.Advance(seconds(1));
  p.line.PhaseProgress(RunPhase::kReadingAhead, "b.txt", 0);
  p.clock.Advance(seconds(2));
  p.line.PhaseProgress(RunPhase::kReadingAhead, "b.txt", 100);
  EXPECT_EQ(p.Last(), "reading ahead  b.txt  4.0 MiB of 8.0 MiB  50%  1.0 MiB/s  0:04 left");
  p.clock.Advance(seconds(1));
  p.line.PhaseProgress(RunPhase::kReadingAhead, "c.txt", 50);
  EXPECT_EQ(p.Last(), "reading ahead  c.txt  6.0 MiB of 8.0 MiB  75%  1.3 MiB/s  0:02 left");

  p.clock.Advance(seconds(1));
  // Deciding has no bytes; at 0% no time left can be told. After 3 s at 75% the rate is 25% a
  // second, so 1 s is left.
  p.line.PhaseProgress(RunPhase::kDecidingOnDisk, "", 0);
  EXPECT_EQ(p.Last(), "deciding on disk  0%");
  p.clock.Advance(seconds(3));
  p.line.PhaseProgress(RunPhase::kDecidingOnDisk, "", 75);
  EXPECT_EQ(p.Last(), "deciding on disk  75%  0:01 left");

  p.clock.Advance(seconds(1));
  // Writing counts bytes from zero again: 2 MiB in 2 s is 1.0 MiB/s, and 6 MiB are left.
  p.line.FileStarted(1, "a.txt");
  p.clock.Advance(seconds(2));
  p.line.FileProgress(100);
  EXPECT_EQ(p.Last(), "writing  a.txt  2.0 MiB of 8.0 MiB  25%  1.0 MiB/s  0:06 left");
  p.clock.Advance(seconds(1));
  p.line.FileStarted(2, "b.txt");
  p.line.FileProgress(0);
  // Only the start is compared; the rate right after a file starts is not fixed here.
  EXPECT_EQ(p.Last().substr(0, 29), "writing  b.txt  2.0 MiB of 8.");
}

// A size of nullopt leaves the total unknown, so there is no "of", no percent and no time left.
TEST(ProgressLine, StandardInputLeavesTheTotalUnknown) {
  Line p({"-", "b.txt"}, {std::nullopt, kMiB});
  p.line.FileStarted(1, "-");
  p.clock.Advance(seconds(1));
  p.line.FileProgress(0);
  EXPECT_EQ(p.Last(), "standard input  0 B  0 B/s");
  FileResult r;
  r.input = "-";
  r.bytes = 3 * kMiB;
  // The finished file's 3 MiB count as done. With b.txt's 1 MiB that is 4 MiB in 2 s.
  p.line.FileFinished(r);
  p.line.FileStarted(2, "b.txt");
  p.clock.Advance(seconds(1));
  p.line.FileProgress(100);
  EXPECT_EQ(p.Last(), "b.txt  4.0 MiB  2.0 MiB/s");
}

// As columns shrink, the path loses its middle to "...", then the percent and the total drop.
// Control bytes show as '?', and 0 columns is taken as 80.
TEST(ProgressLine, FitsTheTerminal) {
  const std::string long_path = "/home/someone/projects/" + std::string(60, 'x') + "/list.txt";
  struct Case {
    int columns;
    std::string path;
    std::string expected;
  } cases[] = {
      {60, long_path, "/home/someone/proj...xxxxxxxxx/list.txt  0 B of 1.0 MiB  0%"},
      {40, long_path, "/home/so...list.txt  0 B of 1.0 MiB  0%"},
      {30, long_path, "/home...t.txt  0 B of 1.0 MiB"},
      {10, long_path, "/home/som"},
      {80, "new\nline\x7f.txt", "new?line?.txt  0 B of 1.0 MiB  0%"},
      {0, "a.txt", "a.txt  0 B of 1.0 MiB  0%"},
  };
  for (const Case& c : cases) {
    Line p({c.path}, {kMiB}, c.columns);
    p.line.FileStarted(1, c.path);
    EXPECT_EQ(p.line.Text(c.columns), c.expected) << c.columns;
    // The text always leaves at least one column free.
    EXPECT_LT(p.line.Text(c.columns).size(), static_cast<size_t>(c.columns > 0 ? c.columns : 80));
  }
}

// Byte counts are rounded to one decimal: kMiB - 1 gives 1.0 MiB, not 1024.0 KiB. Durations round
// to whole seconds, show hours past 59:59 and clamp negatives to 0:00.
TEST(ProgressLine, FormatsBytesAndDurations) {
  struct Bytes {
    uint64_t bytes;
    const char* text;
  } bytes[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {10 * kMiB, "10.0 MiB"},
      {5ull << 30, "5.0 GiB"},
      {3ull << 40, "3.0 TiB"},
      {~0ull, "16.0 EiB"},
      {kMiB - 1, "1.0 MiB"},
  };
  for (const Bytes& b : bytes) EXPECT_EQ(FormatBytes(b.bytes), b.text) << b.bytes;
  struct Duration {
    double seconds;
    const char* text;
  } durations[] = {
      {0, "0:00"}, {7.4, "0:07"}, {59.6, "1:00"}, {754, "12:34"}, {3723, "1:02:03"}, {-5, "0:00"},
  };
  for (const Duration& d : durations) EXPECT_EQ(FormatDuration(d.seconds), d.text) << d.seconds;
}

}  // namespace
}  // namespace quillmere
