// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sample_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <string>
#include <vector>

#include "filelist/folder_scan.h"
#include "filelist/scramble.h"
#include "ui/error_box.h"
#include "ui/file_manager_order.h"
#include "ui/settings_store.h"

namespace quillmere {

namespace {

// The names of the files in a Samples folder, in listing order; none when
// the folder is missing. Throws StepError when it cannot be listed.
QStringList SampleNames(const QString& samples_folder, Env* env) {
  std::vector<std::string> names;
  const Status status = ListFolderFiles(QFile::encodeName(samples_folder).toStdString(), "*.*",
                                        &names, env, FileManagerOrder());
  if (!status.ok()) {
    // No Samples folder is the usual case for a trimmed installation.
    if (status.code() == Status::Code::kNotFound) return {};
    throw StepError(status.message());
  }
  QStringList file_names;
  for (const std::string& name : names) {
    file_names << QFile::decodeName(QByteArray::fromStdString(name));
  }
  return file_names;
}

// Copies one sample whole, or leaves the copy as it was: the bytes go to a
// file beside it that takes its place only once complete.
bool CopySample(const QString& from, const QString& to, const QDateTime& modified) {
  QFile source(from);
  if (!source.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = source.readAll();
  if (source.error() != QFileDevice::NoError) return false;
  QSaveFile copy(to);
  if (!copy.open(QIODevice::WriteOnly)) return false;
  if (copy.write(bytes) != bytes.size()) {
    copy.cancelWriting();
    return false;
  }
  // Set once every byte is written and before the file takes its place:
  // the copy never looks newer than the sample it came from.
  if (!copy.flush() || !copy.setFileTime(modified, QFileDevice::FileModificationTime)) {
    copy.cancelWriting();
    return false;
  }
  return copy.commit();
}

}  // namespace

QString SampleListText(const QString& samples_folder, Env* env) {
  QStringList paths;
  for (const QString& file_name : SampleNames(samples_folder, env)) {
    if (file_name.contains('|')) continue;
    paths << samples_folder + "/" + file_name;
  }
  return paths.join('|');
}

QString UserSamplesFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         "/quillmere/Samples";
}

QString RefreshSampleCopy(const QString& program_samples, const QString& copy_folder, Env* env) {
  const QStringList names = SampleNames(program_samples, env);
  if (names.isEmpty() || copy_folder.isEmpty()) return program_samples;
  // A data folder that cannot be made leaves the user the program's own
  // samples, which are still there to be looked at and processed elsewhere.
  if (!QDir().mkpath(copy_folder)) return program_samples;
  bool complete = true;
  for (const QString& name : names) {
    const QFileInfo program(program_samples + "/" + name);
    const QFileInfo copy(copy_folder + "/" + name);
    const QDateTime modified = program.lastModified();
    const bool current = copy.isFile() && copy.lastModified() >= modified;
    if (!current && !CopySample(program.filePath(), copy.filePath(), modified)) {
      // An older copy still serves; a missing one leaves the copy incomplete.
      if (!copy.isFile()) complete = false;
    }
  }
  return complete ? copy_folder : program_samples;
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
