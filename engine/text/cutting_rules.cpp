// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text/cutting_rules.h"

namespace quillmere {

std::string SeparatorFor(SeparatorMode mode, std::string_view custom_text) {
  switch (mode) {
    case SeparatorMode::kLines:
      return {};
    case SeparatorMode::kTabs:
      return "\t";
    case SeparatorMode::kSpaces:
      return " ";
    case SeparatorMode::kCustom: {
      size_t first = custom_text.find_first_not_of(' ');
      if (first == std::string_view::npos) return {};
      size_t last = custom_text.find_last_not_of(' ');
      return std::string(custom_text.substr(first, last - first + 1));
    }
  }
  return {};
}

bool CutAtLineBreaks(std::string_view entity, std::string* scratch,
                     std::vector<std::string_view>* pieces) {
  pieces->clear();
  if (entity.find_first_of("\r\n") == std::string_view::npos) return false;
  // The replacements (CR LF -> CR twice, then LF -> CR) only ever join a CR
  // with the LF right after it, so each run of CR and LF characters turns
  // into some number k of CRs on its own, and the text between runs is
  // never touched: the pieces are the texts between the runs, with k - 1
  // empty pieces for a run of k. A run is usually one or two characters.
  std::string& run = *scratch;
  size_t start = 0;
  size_t i = 0;
  const size_t n = entity.size();
  while (i < n) {
    char c = entity[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    size_t run_end = i;
    while (run_end < n && (entity[run_end] == '\r' || entity[run_end] == '\n')) ++run_end;
    run.assign(entity.substr(i, run_end - i));
    for (int pass = 0; pass < 2; ++pass) {
      size_t out = 0;
      for (size_t r = 0; r < run.size(); ++r) {
        bool joins = run[r] == '\r' && r + 1 < run.size() && run[r + 1] == '\n';
        run[out++] = run[r];
        if (joins) ++r;
      }
      run.resize(out);
    }
    pieces->push_back(entity.substr(start, i - start));
    for (size_t k = 1; k < run.size(); ++k) pieces->push_back(entity.substr(run_end, 0));
    start = i = run_end;
  }
  pieces->push_back(entity.substr(start));
  return true;
}

}  // namespace quillmere
