// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/run_texts.h"

#include "engine/files/path_helpers.h"

namespace quillmere {

QString RefusalText(RunRefusal why) {
  return why == RunRefusal::kNoFiles ? kNoFilesMessage : kNoFolderMessage;
}

QString SkipText(const std::string& path) {
  return QString(kSkipMessagePrefix) + "\r\n" + QString::fromUtf8(path);
}

QString NoticeText(const RunNotice& notice) {
  const QString wanted = QString::fromUtf8(notice.wanted);
  if (notice.kind == RunNotice::Kind::kListedTwice && notice.other_name) {
    return wanted + " is another name (a hard link) of " + QString::fromUtf8(notice.chosen) +
           "; it was not processed and keeps the old content.";
  }
  if (notice.kind == RunNotice::Kind::kListedTwice) {
    return wanted + " is listed more than once; it was processed once, at its first place.";
  }
  if (notice.kind == RunNotice::Kind::kOtherNamesKept) {
    return wanted + " was rewritten in place; its other names (hard links) keep the old content.";
  }
  const QString what = notice.output == OutputKind::kRemoved
                           ? QString("The removed duplicates")
                           : "The output for " + QString::fromUtf8(notice.input);
  return what + " went to " + QString::fromUtf8(notice.chosen) + " because " + wanted +
         " is a listed file or a file this run writes.";
}

QString PhaseText(RunPhase phase, const std::string& path) {
  if (phase == RunPhase::kReadingAhead) {
    return "Reading ahead: " + QString::fromUtf8(GetFileName(path));
  }
  return "Sorting out duplicates on disk";
}

}  // namespace quillmere
