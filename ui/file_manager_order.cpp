// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_manager_order.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <memory>

namespace quillmere {

NameOrder FileManagerOrder() {
  QLocale locale;
  // The C locale compares code points and ignores both settings below; a
  // file manager sorts naturally there too, as in English.
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  auto collator = std::make_shared<QCollator>(locale);
  collator->setNumericMode(true);
  collator->setCaseSensitivity(Qt::CaseInsensitive);
  return [collator](std::string_view a, std::string_view b) {
    return collator->compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                             QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size()))) < 0;
  };
}

}  // namespace quillmere
