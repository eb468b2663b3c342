// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user settings store: text values under organisation "Varnholt",
// application "Quillmere", one key per setting, and the conversions the
// option panel applies when it reads them back. Window thread only.
#pragma once

#include <QString>

namespace quillmere {

inline constexpr const char* kSettingsOrganisation = "Varnholt";
inline constexpr const char* kSettingsApplication = "Quillmere";

// Every key the program reads or writes. The option panel's are its
// controls' names, listed with their defaults in OptionRows (option_panel.h);
// the others are these. All are frozen: a rename loses every user's setting.
//
// The folder last chosen with the output folder's "..." button, and with
// "Add All File(s) In Folder"; the extension last entered for the latter.
inline constexpr const char* kLastFolderDotKey = "LastFolderDot";
inline constexpr const char* kLastFolderKey = "LastFolder";
inline constexpr const char* kExtensionKey = "Extension";
// The scrambled list of the example files (sample_files.h).
inline constexpr const char* kSnapshotKey = "Snapshot";
// The memory budget of a run in MiB, set by hand (memory_budget.h).
inline constexpr const char* kMemoryBudgetKey = "MemoryBudgetMB";
// Addresses the user (or whoever hands out the program) may set; the program
// reads them and never writes them. Empty by default: no web site is opened
// and the ErrorBox names no one to mail.
inline constexpr const char* kMakerSiteAddressKey = "MakerSiteAddress";
inline constexpr const char* kSupportAddressKey = "SupportAddress";

class SettingsStore {
 public:
  // The stored text, or `fallback` when the key is missing.
  static QString Read(const QString& key, const QString& fallback);
  static bool Contains(const QString& key);
  // Creates or replaces the value and writes it out before returning. A
  // failed write is not reported: the option handlers that save have nothing
  // sensible to tell the user keystroke by keystroke.
  static void Save(const QString& key, const QString& text);
};

// Texts as the option panel stores them: "0"/"1" for check boxes,
// "True"/"False" for option buttons.
QString CheckStateText(bool checked);
QString OptionStateText(bool selected);

// Integer conversion of a stored check state: surrounding spaces are allowed,
// a fraction is rounded. Throws StepError("Type mismatch") for anything that
// is not a number.
int IntegerFromSetting(const QString& text);
// Boolean conversion of a stored option state: "True"/"False" in any letter
// case, or a number (0 is false, any other true). Throws
// StepError("Type mismatch") otherwise.
bool BooleanFromSetting(const QString& text);

}  // namespace quillmere
