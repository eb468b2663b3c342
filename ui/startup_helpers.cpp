// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/startup_helpers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPixmap>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTime>
#include <cmath>

#include "engine/files/path_helpers.h"
#include "ui/error_box.h"
#include "ui/program_style.h"

namespace quillmere {

QString AppTitleFromProductName(const QString& product_name) {
  QString title = product_name;
  while (true) {
    const qsizetype space = title.lastIndexOf(' ');
    if (space < 0) break;
    title.truncate(space);
    if (title.size() <= 40) break;
  }
  return title;
}

QString ProgramFolder() {
  const QString executable_folder = QCoreApplication::applicationDirPath();
  const QString installed = QDir::cleanPath(executable_folder + "/../share/quillmere");
  if (QFileInfo(executable_folder).fileName() == "bin" && QFileInfo(installed).isDir()) {
    return installed;
  }
  return executable_folder;
}

QString GetDesktopFolder() {
  // Many installations have no desktop folder at all (and Qt names
  // ~/Desktop even then): a default that does not exist would stop the
  // first run with "Folder does not exist".
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) return desktop + "/";
  const QString home = QDir::homePath();
  if (home.isEmpty()) throw StepError("Invalid procedure call or argument");
  return home.endsWith('/') ? home : home + "/";
}

QCursor LoadCursorFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw StepError("Invalid picture");
  const QByteArray bytes = file.readAll();
  QPixmap image;
  if (!image.loadFromData(bytes) || image.isNull()) throw StepError("Invalid picture");
  // Qt's reader drops the hot spot of a cursor file; it sits in the first
  // directory entry (type 2 marks a cursor, 1 an icon).
  const auto byte_at = [&bytes](int i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 14 && byte_at(2) == 2 && byte_at(3) == 0) {
    const int hot_x = byte_at(10) | (byte_at(11) << 8);
    const int hot_y = byte_at(12) | (byte_at(13) << 8);
    return QCursor(image, hot_x, hot_y);
  }
  return QCursor(image);
}

void ApplyApplicationLook() {
  QApplication::setStyle(new ProgramStyle);
  // Message boxes do not take the window's font; the application's they do.
  QFont font;
  font.setFamilies({"Arial", "Liberation Sans", "DejaVu Sans"});
  font.setPointSizeF(9);
  font.setBold(true);
  QApplication::setFont(font);
}

QStringList FilesFromArguments(const QStringList& arguments, Env* env) {
  QStringList files;
  for (const QString& argument : arguments) {
    if (argument.isEmpty()) continue;
    if (!FileIsAccessible(env, QFile::encodeName(argument).toStdString())) continue;
    files << QFileInfo(argument).absoluteFilePath();
  }
  return files;
}

int DrawSiteNumber() {
  const auto seconds = static_cast<quint32>(QTime::currentTime().msecsSinceStartOfDay() / 1000);
  QRandomGenerator generator(seconds);
  return static_cast<int>(std::floor(generator.generateDouble() * 100)) + 1;
}

QUrl MakerSiteFromSetting(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return {};
  // Opened unasked: only a web page, never a file or a program's own scheme.
  if (url.scheme() != "http" && url.scheme() != "https") return {};
  return url;
}

}  // namespace quillmere
