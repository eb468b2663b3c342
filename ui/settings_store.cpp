// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings_store.h"

#include <QSettings>
#include <cmath>

#include "ui/error_box.h"

namespace quillmere {

namespace {

constexpr const char* kTypeMismatch = "Type mismatch";

}  // namespace

// Each call opens the store anew. A key never written gives an invalid value and so the fallback,
// while a stored value comes back as its text.
QString SettingsStore::Read(const QString& key, const QString& fallback) {
  const QSettings settings(kSettingsOrganisation, kSettingsApplication);
  const QVariant value = settings.value(key);
  if (!value.isValid()) return fallback;
  return value.toString();
}

bool SettingsStore::Contains(const QString& key) {
  const QSettings settings(kSettingsOrganisation, kSettingsApplication);
  return settings.contains(key);
}

void SettingsStore::Save(const QString& key, const QString& text) {
  QSettings settings(kSettingsOrganisation, kSettingsApplication);
  settings.setValue(key, text);
  // Written out now rather than when the QSettings object goes; its status is not checked.
  settings.sync();
}

QString CheckStateText(bool checked) { return checked ? "1" : "0"; }

QString OptionStateText(bool selected) { return selected ? "True" : "False"; }

int IntegerFromSetting(const QString& text) {
  bool ok = false;
  const double number = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(number)) throw StepError(kTypeMismatch);
  // Examples: " 2.5 " gives 2, "3.5" gives 4, "40000" throws Overflow, and "abc" or "inf" throws
  // Type mismatch.
  if (number < -32768.5 || number > 32767.5) throw StepError("Overflow");
  // Halves go to the even neighbour, as the stored states were always read.
  return static_cast<int>(std::nearbyint(number));
}

bool BooleanFromSetting(const QString& text) {
  const QString trimmed = text.trimmed();
  // Words are checked before numbers: "TRUE " is true, "-1" is true, "0.0" is false and "yes" is a
  // Type mismatch.
  if (trimmed.compare("True", Qt::CaseInsensitive) == 0) return true;
  if (trimmed.compare("False", Qt::CaseInsensitive) == 0) return false;
  bool ok = false;
  const double number = trimmed.toDouble(&ok);
  if (!ok || !std::isfinite(number)) throw StepError(kTypeMismatch);
  return number != 0;
}

}  // namespace quillmere
