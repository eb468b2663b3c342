// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sample_files.h"

#include <QFile>
#include <string>
#include <vector>

#include "filelist/folder_scan.h"
#include "filelist/scramble.h"
#include "ui/error_box.h"
#include "ui/settings_store.h"

namespace quillmere {

QString SampleListText(const QString& samples_folder, Env* env) {
  std::vector<std::string> names;
  const Status status =
      ListFolderFiles(QFile::encodeName(samples_folder).toStdString(), "*.*", &names, env);
  if (!status.ok()) {
    // No Samples folder is the usual case for a trimmed installation.
    if (status.code() == Status::Code::kNotFound) return {};
    throw StepError(status.message());
  }
  QStringList paths;
  for (const std::string& name : names) {
    const QString file_name = QFile::decodeName(QByteArray::fromStdString(name));
    if (file_name.contains('|')) continue;
    paths << samples_folder + "/" + file_name;
  }
  return paths.join('|');
}

QString ScrambleForSettings(const QString& text) {
  const std::string scrambled = ScrambleText(text.toUtf8().toStdString(), kScramblingKey);
  return QString::fromLatin1(scrambled.data(), static_cast<qsizetype>(scrambled.size()));
}

QString UnscrambleFromSettings(const QString& stored) {
  const QByteArray bytes = stored.toLatin1();
  const std::string plain = UnscrambleText(
      std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), kScramblingKey);
  return QString::fromUtf8(plain.data(), static_cast<qsizetype>(plain.size()));
}

void RecordSampleFiles(const QString& samples_folder, Env* env) {
  SettingsStore::Save(kSnapshotKey, ScrambleForSettings(SampleListText(samples_folder, env)));
}

QStringList RecordedSamplePaths() {
  const QString text = UnscrambleFromSettings(SettingsStore::Read(kSnapshotKey, ""));
  if (text.isEmpty()) return {};
  return text.split('|');
}

}  // namespace quillmere
