// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line of a long run: one line on standard error, drawn over
// itself, that names the file being processed and tells the bytes done of
// all bytes, the rate and the time left, and the phase of a run decided on
// disk. It is drawn at most ten times a second, and only once the run has
// gone on for a moment, so that short runs never flash it.
//
// The line is the last thing on the terminal: whoever prints a message line
// while it shows calls Clear() first and Update() after.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/system.h"
#include "engine/run/run_observer.h"

namespace quillmere {

class ProgressLine {
 public:
  static constexpr std::chrono::milliseconds kInterval{100};    // between two draws
  static constexpr std::chrono::milliseconds kFirstDelay{500};  // before the first

  // `inputs` are the listed inputs and `sizes` their sizes, in list order,
  // taken once when the run starts; nullopt for an input whose size is
  // unknown (standard input). `terminal` and `clock` are not owned.
  ProgressLine(std::ostream& out, Terminal* terminal, Clock* clock, std::vector<std::string> inputs,
               std::vector<std::optional<uint64_t>> sizes);

  // The run's events, as the observer gets them.
  void FileStarted(int index, const std::string& path);
  void FileProgress(int percent);
  void PhaseProgress(RunPhase phase, const std::string& path, int percent);
  void FileFinished(const FileResult& result);

  // Takes the line off the terminal, leaving the cursor at the start of the
  // empty line. Does nothing when the line does not show.
  void Clear();
  // Draws the line if the rate allows it now.
  void Update();

  // The line as it would be drawn now, cut to `columns` (without the codes
  // that put it on the terminal).
  std::string Text(int columns);

 private:
  enum class Phase { kFiles, kReadingAhead, kDeciding, kWriting };

  void EnterPhase(Phase phase);
  uint64_t Done() const;
  // Seconds since the current phase began.
  double Elapsed();

  std::ostream& out_;
  Terminal* terminal_;
  Clock* clock_;
  std::vector<std::string> inputs_;
  std::vector<std::optional<uint64_t>> sizes_;
  std::vector<uint64_t> before_;  // before_[i]: known bytes of the inputs before i
  bool total_known_ = true;
  uint64_t unknown_done_ = 0;  // bytes read of finished inputs of unknown size

  Phase phase_ = Phase::kFiles;
  size_t current_ = 0;  // 0-based place of the file in hand
  std::string path_;
  int percent_ = 0;
  Clock::TimePoint phase_start_;
  uint64_t phase_start_done_ = 0;

  Clock::TimePoint started_;
  std::optional<Clock::TimePoint> last_draw_;
  bool showing_ = false;
};

// "0 B", "512 B", "1.5 KiB", "12.0 MiB", "3.2 GiB".
std::string FormatBytes(uint64_t bytes);
// "0:07", "12:34", "1:02:03".
std::string FormatDuration(double seconds);

}  // namespace quillmere
