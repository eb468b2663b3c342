// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/files/path_helpers.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <random>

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

bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// A name for the copy in progress, beside its destination. It starts with "."
// so that a leftover after a crash is hidden from the folder scan, and it is
// short so that a long destination name cannot make it too long.
std::string TempNameBeside(const std::string& destination) {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }();
  char tag[48];
  std::snprintf(tag, sizeof tag, ".qm-copy-%016llx.tmp",
                static_cast<unsigned long long>(seed + counter.fetch_add(1)));
  return GetFolderPath(destination) + tag;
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

std::string StripExtension(std::string_view path) {
  size_t pos = path.rfind('.');
  if (pos == std::string_view::npos || pos == 0) return std::string(path);
  return std::string(path.substr(0, pos));
}

std::string GetExtension(std::string_view path) {
  size_t pos = path.rfind('.');
  if (pos == std::string_view::npos) return std::string(path);
  return std::string(path.substr(pos + 1));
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

void CopyFileFSO(Env* env, const std::string& source, const std::string& destination) {
  std::string target = destination;
  // A destination that ends in a separator names the folder to copy into.
  if (!target.empty() && target.back() == kPathSeparator) target += GetFileName(source);

  if (env->GetFileKind(target) == FileKind::kFolder) return;
  // Copying a file over itself would at best rewrite the same bytes.
  if (env->SameFile(source, target)) return;

  std::unique_ptr<SequentialFile> in;
  if (!env->NewSequentialFile(source, &in).ok()) return;

  // The bytes go to a fresh file that replaces the destination only once it
  // is complete and durable, so a failed copy (disk full, read error) leaves
  // the old destination as it was instead of a truncated one.
  const std::string temp = TempNameBeside(target);
  std::unique_ptr<WritableFile> out;
  if (!env->NewExclusiveFile(temp, &out).ok()) return;

  bool ok = true;
  std::unique_ptr<char[]> buffer(new char[64 * 1024]);
  for (;;) {
    size_t got = 0;
    if (!in->Read(64 * 1024, buffer.get(), &got).ok()) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!out->Append(std::string_view(buffer.get(), got)).ok()) {
      ok = false;
      break;
    }
  }
  in.reset();
  // The copy may be read by whoever may read the source, no more; a failure
  // here leaves the fresh file's default mode and is no reason to stop.
  if (ok) (void)env->CopyPermissions(source, temp);
  ok = ok && out->Sync().ok();
  ok = out->Close().ok() && ok;
  out.reset();
  ok = ok && env->RenameFile(temp, target).ok();
  if (!ok) {
    (void)env->RemoveFile(temp);
    return;
  }
  (void)env->SyncFolder(GetFolderPath(target));
}

void CopyFileSafe(Env* env, const std::string& source, const std::string& destination, char sep) {
  if (IsBlank(source) || IsBlank(destination)) return;
  const std::string src = NormalizePath(source, sep);
  std::string dst = NormalizePath(destination, sep);
  if (src.find_first_of("*?") != std::string::npos) dst = GetFolderPath(dst, sep);
  if (FileIsAccessible(env, src) && IsFolder(env, GetFolderPath(dst, sep))) {
    CopyFileFSO(env, src, dst);
  }
}

}  // namespace quillmere
