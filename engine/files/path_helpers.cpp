// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/files/path_helpers.h"

namespace quillmere {
namespace {

// One left-to-right pass: each non-overlapping pair of separators becomes
// one, so a run of three gives two and a run of four gives two.
std::string HalveDoubledSeparators(std::string_view text, char sep) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == sep && i + 1 < text.size() && text[i + 1] == sep) ++i;
  }
  return out;
}

}  // namespace

std::string GetFileName(std::string_view path, char sep) {
  size_t pos = path.rfind(sep);
  if (pos == std::string_view::npos) return std::string(path);
  return std::string(path.substr(pos + 1));
}

std::string GetFolderPath(std::string_view path, char sep) {
  size_t pos = path.rfind(sep);
  if (pos == std::string_view::npos) return {};
  return std::string(path.substr(0, pos + 1));
}

std::string NormalizePath(std::string_view path, char sep) {
  if (path.empty() || path.front() != sep) return HalveDoubledSeparators(path, sep);
  size_t k = path.find_first_not_of(sep);
  std::string_view rest = k == std::string_view::npos ? std::string_view() : path.substr(k);
  // A leading pair of backslashes marks a network path; Linux has none, so a
  // leading run of "/" stands for the root alone.
  std::string out(sep == '\\' ? 2 : 1, sep);
  return out + HalveDoubledSeparators(rest, sep);
}

bool FileExists(Env* env, const std::string& path) {
  return env->GetFileKind(path) != FileKind::kMissing;
}

bool IsFolder(Env* env, const std::string& path) {
  return env->GetFileKind(path) == FileKind::kFolder;
}

bool FileIsAccessible(Env* env, const std::string& path) {
  return env->GetFileKind(path) == FileKind::kRegular;
}

void DeleteFileForce(Env* env, const std::string& path) {
  // The Env refuses a folder by itself; a read-only file goes like any other.
  (void)env->RemoveFile(path);
}

}  // namespace quillmere
