// SPDX-License-Identifier: GPL-3.0-or-later
// The example files of the program folder's Samples folder: copied into the
// user's data folder, where a run may overwrite them; recorded once, at the
// first start, in the settings store under "Snapshot", scrambled; read back
// by "Load Sample/Example Files". Window thread only (the settings store).
#pragma once

#include <QString>
#include <QStringList>

#include "engine/files/env.h"

namespace quillmere {

inline constexpr const char* kLoadSamplesLocation = "Tarnwick2019/09/26.Form1.PushButton9_Click";
inline constexpr const char* kOpenSamplesQuestion =
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?";
// Said when no program could show the folder; the folder follows on a line
// of its own.
inline constexpr const char* kNoFileManagerMessage =
    "No file manager could open the folder where the sample files are stored:";

// The user's own copy of the example files: quillmere/Samples in the user's
// data folder ($XDG_DATA_HOME, by default ~/.local/share). No trailing "/".
QString UserSamplesFolder();

// Brings the copy in `copy_folder` up to date with the program's example
// files in `program_samples`: each sample (as ListFolderFiles gives them for
// "*.*") that the copy lacks, or holds older than the program's, is copied,
// whole or not at all, with the program's modification time, so that a
// later version's samples count as newer and the user's own changes as newer
// still. Returns the folder to take the samples from: the copy once it holds
// every sample, else (no samples, or a data folder that cannot be written)
// `program_samples` itself. Throws StepError when the program's Samples
// folder exists but cannot be listed.
QString RefreshSampleCopy(const QString& program_samples, const QString& copy_folder, Env* env);

// The sample list text of `samples_folder` (no trailing "/"): the full path
// of every file that ListFolderFiles gives for "*.*", in the file manager's
// order (FileManagerOrder), joined by
// "|"; empty when the folder is missing or holds no files. A name that itself
// holds "|" is left out, since it could not be told apart when read back.
// Throws StepError when the folder exists but cannot be listed.
QString SampleListText(const QString& samples_folder, Env* env);

// The sample list as the settings store keeps it: ScrambleText with
// kScramblingKey over the UTF-8 bytes, each scrambled byte held as the
// character of the same code (Latin-1), so any path survives the text store.
QString ScrambleForSettings(const QString& text);
// The reverse of ScrambleForSettings. A character above U+00FF (a value not
// written by this program) is read as "?".
QString UnscrambleFromSettings(const QString& stored);

// Lists `samples_folder` and saves the scrambled sample list under "Snapshot".
// An empty list is saved as the empty text, so the next start records again.
// Throws StepError as SampleListText; nothing is saved then.
void RecordSampleFiles(const QString& samples_folder, Env* env);

// The paths recorded under "Snapshot", in order; none when nothing is
// recorded.
QStringList RecordedSamplePaths();

}  // namespace quillmere
