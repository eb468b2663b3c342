// SPDX-License-Identifier: GPL-3.0-or-later
// Small file helpers for the window tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtEndian>

namespace quillmere::testing {

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  file.write(bytes);
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

// A 32x32 Windows cursor file, 32 bits per pixel, a filled square, with the
// given hot spot. Type 1 makes it an icon file; the two hot-spot fields are
// then the icon's planes and bits per pixel.
inline QByteArray CursorFile(int hot_x, int hot_y, int type = 2) {
  const int size = 32;
  QByteArray bitmap;
  auto put16 = [](QByteArray& out, int v) {
    out.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
  };
  auto put32 = [](QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xff));
  };
  put32(bitmap, 40);
  put32(bitmap, size);
  put32(bitmap, size * 2);
  put16(bitmap, 1);
  put16(bitmap, 32);
  for (int i = 0; i < 6; ++i) put32(bitmap, 0);
  for (int i = 0; i < size * size; ++i) put32(bitmap, 0xff204080);
  bitmap.append(QByteArray(size * size / 8, '\0'));

  QByteArray file;
  put16(file, 0);
  put16(file, type);
  put16(file, 1);
  file.append(char(size)).append(char(size)).append('\0').append('\0');
  put16(file, hot_x);
  put16(file, hot_y);
  put32(file, static_cast<quint32>(bitmap.size()));
  put32(file, 22);
  return file + bitmap;
}

inline QByteArray IconFile() { return CursorFile(1, 32, 1); }

}  // namespace quillmere::testing
