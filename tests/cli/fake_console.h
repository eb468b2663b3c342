// SPDX-License-Identifier: GPL-3.0-or-later
// A terminal and a clock for tests of the progress line: the terminal says
// what the test wants, the clock moves only when told (or by a fixed step
// at every reading), so that nothing depends on real time.
#pragma once

#include <string>
#include <vector>

#include "cli/system.h"

namespace quillmere {

class FakeTerminal final : public Terminal {
 public:
  explicit FakeTerminal(bool is_terminal, int columns = 80)
      : is_terminal_(is_terminal), columns_(columns) {}
  bool IsTerminal() override { return is_terminal_; }
  int Columns() override { return columns_; }

 private:
  bool is_terminal_;
  int columns_;
};

class FakeClock final : public Clock {
 public:
  // `step`: how far the clock moves at each reading.
  explicit FakeClock(std::chrono::milliseconds step = std::chrono::milliseconds(0)) : step_(step) {}
  TimePoint Now() override {
    TimePoint t = now_;
    now_ += step_;
    return t;
  }
  void Advance(std::chrono::milliseconds by) { now_ += by; }

 private:
  TimePoint now_{};
  std::chrono::milliseconds step_;
};

// The drawings of the progress line in what was written to standard
// error: each "\r" + text + erase-to-end, in order. A clearing ("\r" +
// erase) gives an empty text.
inline std::vector<std::string> Drawings(const std::string& err) {
  std::vector<std::string> drawn;
  size_t at = 0;
  while ((at = err.find('\r', at)) != std::string::npos) {
    const size_t end = err.find("\033[K", at);
    if (end == std::string::npos) break;
    drawn.push_back(err.substr(at + 1, end - at - 1));
    at = end;
  }
  return drawn;
}

// What was written with the progress line's drawings and clearings taken
// out: the message lines alone.
inline std::string WithoutDrawings(const std::string& err) {
  std::string rest;
  size_t at = 0;
  for (;;) {
    const size_t cr = err.find('\r', at);
    if (cr == std::string::npos) break;
    const size_t end = err.find("\033[K", cr);
    if (end == std::string::npos) break;
    rest += err.substr(at, cr - at);
    at = end + 3;
  }
  return rest + err.substr(at);
}

}  // namespace quillmere
