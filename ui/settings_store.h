// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user settings store: text values under organisation "Varnholt",
// application "Quillmere", one key per setting, and the conversions the
// option panel applies when it reads them back. Window thread only.
#pragma once

#include <QString>

namespace quillmere {

inline constexpr const char* kSettingsOrganisation = "Varnholt";
inline constexpr const char* kSettingsApplication = "Quillmere";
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
