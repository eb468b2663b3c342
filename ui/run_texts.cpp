// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/run_texts.h"

#include <QStringList>

#include "engine/files/path_helpers.h"

namespace quillmere {

QString RefusalText(RunRefusal why) {
  // Any refusal other than kNoFiles gives the folder message.
  return why == RunRefusal::kNoFiles ? kNoFilesMessage : kNoFolderMessage;
}

QString SkipText(const std::string& path) {
  return QString(kSkipMessagePrefix) + "\r\n" + QString::fromUtf8(path);
}

QString NotesText(const std::vector<RunNotice>& notices, size_t most) {
  QStringList twice;
  QStringList hard_links;
  QStringList kept_old;
  QStringList elsewhere;
  for (const RunNotice& notice : notices) {
    const QString wanted = QString::fromUtf8(notice.wanted);
    // The hard-link test must come before the plain listed-twice test, or those notices would fall
    // into twice.
    if (notice.kind == RunNotice::Kind::kListedTwice && notice.other_name) {
      hard_links << wanted;
    } else if (notice.kind == RunNotice::Kind::kListedTwice) {
      twice << wanted;
    } else if (notice.kind == RunNotice::Kind::kOtherNamesKept) {
      kept_old << wanted;
    } else if (notice.kind == RunNotice::Kind::kOtherName) {
      // Each redirected result adds two strings, the chosen name and the wanted one, which is why
      // per_path is 2 for this group and its size is halved in total.
      elsewhere << QString::fromUtf8(notice.chosen) + " instead of" << wanted;
    }
  }
  // A long path stays whole on its line: each stands alone, or nearly,
  // under a short line that says what it is.
  QStringList lines;
  size_t named = 0;
  auto add_group = [&](const QStringList& heading, const QStringList& group) {
    // named counts paths across all groups, so once most is reached the remaining groups are
    // dropped, headings included.
    if (group.isEmpty() || named >= most) return;
    if (!lines.isEmpty()) lines << "";
    lines << heading;
    const qsizetype per_path = &group == &elsewhere ? 2 : 1;
    for (qsizetype i = 0; i < group.size() && named < most; i += per_path) {
      lines << group.mid(i, per_path);
      ++named;
    }
  };
  add_group({"Listed more than once, and processed once, at the first place:"}, twice);
  add_group({"Other names (hard links) of a file listed before: not processed,",
             "they keep the old content:"},
            hard_links);
  add_group({"Rewritten in place; their other names (hard links) keep the old content:"}, kept_old);
  add_group(
      {"Written to another name, because the first is a listed file", "or a file this run writes:"},
      elsewhere);
  const size_t total = static_cast<size_t>(twice.size() + hard_links.size() + kept_old.size() +
                                           elsewhere.size() / 2);
  // Given most 20 and 25 files listed twice, 20 paths are shown, followed by "(and 5 more)".
  if (total > named) lines << QString("(and %1 more)").arg(total - named);
  return lines.join("\r\n");
}

QString PhaseText(RunPhase phase, const std::string& path) {
  if (phase == RunPhase::kReadingAhead) {
    return "Reading ahead: " + QString::fromUtf8(GetFileName(path));
  }
  // Every phase other than reading ahead gets this text, and its path is ignored.
  return "Sorting out duplicates on disk";
}

}  // namespace quillmere
