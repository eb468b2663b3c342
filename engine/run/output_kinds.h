// SPDX-License-Identifier: GPL-3.0-or-later
// The outputs a run makes of each input, by kind: the kept entities (the
// result) and the removed ones (the removed-duplicates file). Every output
// of a file is created, written, sealed, made durable, put in place in the
// order below, or dropped, together with the others; what differs between
// kinds is in the row of kOutputKindRows.
//
// A new kind: a value of OutputKind, its row, where its entities come from
// (the run's writing stage), and how the front ends word it.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace quillmere {

enum class OutputKind { kKept = 0, kRemoved = 1 };
inline constexpr size_t kOutputKindCount = 2;

// A value per kind.
template <class T>
class PerKind {
 public:
  T& operator[](OutputKind k) { return values_[static_cast<size_t>(k)]; }
  const T& operator[](OutputKind k) const { return values_[static_cast<size_t>(k)]; }

 private:
  std::array<T, kOutputKindCount> values_{};
};

struct OutputKindRow {
  OutputKind kind;
  // The first name of its file, given the result's name (the kept
  // entities' own).
  std::string (*name_for)(const std::string& result);
  // Written only when the run is asked to save removed entities.
  bool only_when_saving_removed;
  // An older file of this name that cannot be replaced gives way to the
  // next numbered name; otherwise the file fails.
  bool numbered_when_stuck;
};

inline std::string SameName(const std::string& result) { return result; }
inline std::string RemovedDuplicatesName(const std::string& result) {
  return result + "_removed_duplicates.txt";
}

// In the order their files are put in place: the removed duplicates first,
// so that should the result then fail to replace an input, the input still
// holds everything.
inline constexpr OutputKindRow kOutputKindRows[kOutputKindCount] = {
    {OutputKind::kRemoved, &RemovedDuplicatesName, true, false},
    {OutputKind::kKept, &SameName, false, true},
};

}  // namespace quillmere
