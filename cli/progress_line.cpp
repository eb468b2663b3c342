// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress_line.h"

#include <algorithm>
#include <cstdio>

namespace quillmere {
namespace {

// Used when the terminal's width is unknown (Columns() gives 0); the line then takes at most 79
// columns, one less than this.
constexpr int kDefaultColumns = 80;
// A name is never shortened below this many columns: when even that does not fit, Text drops
// another field instead.
constexpr size_t kShortestName = 12;

// Columns a UTF-8 text takes, one a character; bytes that are not UTF-8
// count one each.
size_t Columns(std::string_view text) {
  size_t n = 0;
  // A byte counts unless it is a UTF-8 continuation byte (10xxxxxx), so "é" (two bytes) counts one
  // column.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// The first `columns` characters of `text`, never cutting one in two.
std::string_view Head(std::string_view text, size_t columns) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Stops at the lead byte of character number `columns` + 1, so the last kept character keeps
    // all its continuation bytes; `columns` 0 gives "".
    if (seen == columns) return text.substr(0, i);
    ++seen;
  }
  return text;
}

// The last `columns` characters of `text`.
std::string_view Tail(std::string_view text, size_t columns) {
  size_t seen = 0;
  for (size_t i = text.size(); i > 0; --i) {
    if ((static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) continue;
    // Walking back, the continuation bytes of a character are passed before its lead byte is
    // counted; meeting lead byte number `columns` + 1 returns everything after it.
    if (seen == columns) return text.substr(i);
    ++seen;
  }
  return text;
}

// A path as the line shows it: a line break or another control character
// in a name would break the line, so each shows as "?".
std::string Printable(const std::string& path) {
  if (path == "-") return "standard input";
  std::string s = path;
  for (char& c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return s;
}

// Shortens `name` to `columns` by leaving out its middle, where a long path
// says the least: the folder it starts in and the file's name stay.
std::string Shorten(const std::string& name, size_t columns) {
  if (Columns(name) <= columns) return name;
  // No room for "..." and anything around it, so the start alone is kept.
  if (columns <= 3) return std::string(Head(name, columns));
  // An odd leftover goes to the end, where the file's name is: for 20 columns, tail = 17 / 2 + 1 =
  // 9 and head = 8, so 8 + 3 + 9 = 20.
  const size_t tail = (columns - 3) / 2 + (columns - 3) % 2;
  const size_t head = columns - 3 - tail;
  return std::string(Head(name, head)) + "..." + std::string(Tail(name, tail));
}

}  // namespace

std::string FormatBytes(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // 1023.96 KiB would print as "1024.0 KiB".
  while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string FormatDuration(double seconds) {
  // Rounds to the nearest second and treats a negative time as 0: 3723.4 becomes 3723, so h = 1, m
  // = 2, s = 3, giving "1:02:03".
  const auto total = static_cast<uint64_t>(std::max(0.0, seconds) + 0.5);
  const uint64_t h = total / 3600, m = total / 60 % 60, s = total % 60;
  char text[48];
  if (h > 0) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(h),
                  static_cast<unsigned long long>(m), static_cast<unsigned long long>(s));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(m),
                  static_cast<unsigned long long>(s));
  }
  return text;
}

ProgressLine::ProgressLine(std::ostream& out, Terminal* terminal, Clock* clock,
                           std::vector<std::string> inputs,
                           std::vector<std::optional<uint64_t>> sizes)
    : out_(out),
      terminal_(terminal),
      clock_(clock),
      inputs_(std::move(inputs)),
      sizes_(std::move(sizes)) {
  // A short `sizes` is padded with nullopt (unknown) and a long one cut, so both vectors index the
  // same inputs.
  sizes_.resize(inputs_.size());
  // Prefix sums with before_[0] = 0 and before_.back() the total of the known sizes: sizes 100,
  // unknown, 50 give 0, 100, 100, 150, with total_known_ false.
  before_.resize(sizes_.size() + 1);
  for (size_t i = 0; i < sizes_.size(); ++i) {
    before_[i + 1] = before_[i] + sizes_[i].value_or(0);
    if (!sizes_[i]) total_known_ = false;
  }
  // started_ holds back the first draw; phase_start_ is where Elapsed and the rate begin.
  started_ = phase_start_ = clock_->Now();
}

void ProgressLine::EnterPhase(Phase phase) {
  phase_ = phase;
  phase_start_ = clock_->Now();
  // Remembering the bytes done at the phase's start lets the rate count only this phase's bytes.
  phase_start_done_ = Done();
}

void ProgressLine::FileStarted(int index, const std::string& path) {
  // `index` counts from 1; one outside the list leaves current_ as it was.
  if (index >= 1 && static_cast<size_t>(index) <= inputs_.size()) {
    current_ = static_cast<size_t>(index - 1);
  }
  path_ = path;
  percent_ = 0;
  // After the decision on disk the files are read again and written.
  if (phase_ == Phase::kReadingAhead || phase_ == Phase::kDeciding) EnterPhase(Phase::kWriting);
  Update();
}

void ProgressLine::FileProgress(int percent) {
  percent_ = std::clamp(percent, 0, 100);
  Update();
}

void ProgressLine::PhaseProgress(RunPhase phase, const std::string& path, int percent) {
  percent_ = std::clamp(percent, 0, 100);
  if (phase == RunPhase::kDecidingOnDisk) {
    path_.clear();
    // Entered only on a change, so that repeated events do not restart the phase's clock and rate.
    if (phase_ != Phase::kDeciding) EnterPhase(Phase::kDeciding);
    Update();
    return;
  }
  if (path != path_ || phase_ != Phase::kReadingAhead) {
    // Reading ahead goes down the list from the file in hand; the event
    // names the file as listed.
    for (size_t j = current_ + (phase_ == Phase::kReadingAhead ? 1 : 0); j < inputs_.size(); ++j) {
      if (inputs_[j] == path) {
        current_ = j;
        break;
      }
    }
    path_ = path;
  }
  if (phase_ != Phase::kReadingAhead) EnterPhase(Phase::kReadingAhead);
  Update();
}

void ProgressLine::FileFinished(const FileResult& result) {
  // Known sizes already count in before_, so only an input of unknown size adds the bytes it read.
  if (current_ < sizes_.size() && !sizes_[current_] && result.input == inputs_[current_]) {
    unknown_done_ += result.bytes;
  }
  Update();
}

uint64_t ProgressLine::Done() const {
  // Past the list: all known bytes plus those read from inputs of unknown size.
  if (current_ >= sizes_.size()) return before_.back() + unknown_done_;
  const uint64_t size = sizes_[current_].value_or(0);
  // Splitting the size by 100 keeps size * percent from overflowing: 1050 bytes at 37% give 10 *
  // 37 + 50 * 37 / 100 = 370 + 18 = 388.
  return before_[current_] + size / 100 * static_cast<uint64_t>(percent_) +
         size % 100 * static_cast<uint64_t>(percent_) / 100 + unknown_done_;
}

double ProgressLine::Elapsed() {
  return std::chrono::duration<double>(clock_->Now() - phase_start_).count();
}

std::string ProgressLine::Text(int columns) {
  const size_t width = static_cast<size_t>(columns > 0 ? columns : kDefaultColumns) - 1;
  const double elapsed = Elapsed();
  std::string lead;
  std::string name;
  std::vector<std::string> fields;
  if (phase_ == Phase::kDeciding) {
    lead = "deciding on disk";
    fields.push_back(std::to_string(percent_) + "%");
    // A percentage of 0 would divide by zero: 30 s at 25% gives 30 * 75 / 25 = 90 s, "1:30 left".
    if (elapsed >= 1 && percent_ > 0) {
      fields.push_back(FormatDuration(elapsed * (100 - percent_) / percent_) + " left");
    }
  } else {
    if (phase_ == Phase::kReadingAhead) lead = "reading ahead";
    if (phase_ == Phase::kWriting) lead = "writing";
    name = Printable(path_);
    const uint64_t total = before_.back();
    // The min keeps the percentage at most 100 and total - done from wrapping below zero.
    const uint64_t done = total_known_ ? std::min(Done(), total) : Done();
    if (total_known_) {
      fields.push_back(FormatBytes(done) + " of " + FormatBytes(total));
      if (total > 0) fields.push_back(std::to_string(done * 100 / total) + "%");
    } else {
      fields.push_back(FormatBytes(done));
    }
    // Rates over less than a second say little.
    if (elapsed >= 1) {
      // The min keeps the difference from wrapping when the bytes done fall below the phase's
      // starting count.
      const double rate = static_cast<double>(done - std::min(done, phase_start_done_)) / elapsed;
      fields.push_back(FormatBytes(static_cast<uint64_t>(rate)) + "/s");
      if (total_known_ && rate > 0) {
        fields.push_back(FormatDuration(static_cast<double>(total - done) / rate) + " left");
      }
    }
  }
  // What does not fit goes: first the middle of the name, then the fields
  // from the end.
  auto join = [&](const std::string& shown_name, size_t field_count) {
    std::string line = lead;
    if (!shown_name.empty()) line += (line.empty() ? "" : "  ") + shown_name;
    for (size_t i = 0; i < field_count; ++i) line += (line.empty() ? "" : "  ") + fields[i];
    return line;
  };
  // Tries every field count from all of them down to none, each first with the whole name and then
  // with a shortened one.
  for (size_t count = fields.size() + 1; count-- > 0;) {
    const std::string without_name = join(std::string(), count);
    // The 2 is the separator that goes before the name when anything else is on the line.
    const size_t used = Columns(without_name) + (without_name.empty() ? 0 : 2);
    const size_t room = width > used ? width - used : 0;
    if (name.empty() || Columns(name) <= room) {
      std::string line = join(name, count);
      // Needed mainly when there is no name, where nothing else has checked that the fields fit.
      if (Columns(line) <= width) return line;
    } else if (room >= kShortestName) {
      return join(Shorten(name, room), count);
    }
  }
  // Even a bare line with a 12-column name did not fit: the full line is cut to the width.
  return std::string(Head(join(name, fields.size()), width));
}

void ProgressLine::Update() {
  const Clock::TimePoint now = clock_->Now();
  // Events before the first delay or within the interval draw nothing; the next event after them
  // draws.
  if (now - started_ < kFirstDelay) return;
  if (last_draw_ && now - *last_draw_ < kInterval) return;
  last_draw_ = now;
  // "\r" returns to the start of the line and "\033[K" erases what is left of a longer line drawn
  // before.
  out_ << '\r' << Text(terminal_->Columns()) << "\033[K" << std::flush;
  showing_ = true;
}

void ProgressLine::Clear() {
  if (!showing_) return;
  out_ << "\r\033[K" << std::flush;
  showing_ = false;
}

}  // namespace quillmere
