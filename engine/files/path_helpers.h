// SPDX-License-Identifier: GPL-3.0-or-later
// Path pieces and small file operations shared by the whole program.
//
// The text functions are pure and never fail; they take the separator as a
// parameter so that both Windows-style ("\") and Linux paths ("/") can be
// handled. The file functions go through an Env and swallow every failure,
// as their callers expect. All functions are safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "engine/files/env.h"

namespace quillmere {

inline constexpr char kPathSeparator = '/';

// The last component: everything after the last separator, or the whole path
// when there is none. A path ending in a separator gives "".
std::string GetFileName(std::string_view path, char sep = kPathSeparator);
// Everything up to and including the last separator; "" when there is none.
std::string GetFolderPath(std::string_view path, char sep = kPathSeparator);
// Halves doubled separators in one left-to-right pass. A leading run of
// separators becomes exactly two with "\" (a network path) and exactly one
// with "/".
std::string NormalizePath(std::string_view path, char sep = kPathSeparator);

// True when the path exists (file, folder or anything else).
bool FileExists(Env* env, const std::string& path);
// True when the path is a folder (after links).
bool IsFolder(Env* env, const std::string& path);
// True when the path is an existing regular file (after links): folders,
// FIFOs, sockets and devices are not files to read.
bool FileIsAccessible(Env* env, const std::string& path);
// Removes a file, never a folder. Failures are silent: test afterwards.
void DeleteFileForce(Env* env, const std::string& path);

}  // namespace quillmere
