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
// The path without its last "." and what follows. The last "." may lie in a
// folder name. Unchanged when there is no ".", or when it is the first
// character.
std::string StripExtension(std::string_view path);
// What follows the last "." (anywhere in the path); the whole path when there
// is no ".".
std::string GetExtension(std::string_view path);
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
// Copies source to destination, overwriting it. Every failure is silent.
void CopyFileFSO(Env* env, const std::string& source, const std::string& destination);
// Copies only when both texts are not blank, the source is an accessible
// file and the destination's folder exists; a source with "*" or "?" copies
// into the destination's folder. Every failure is silent.
void CopyFileSafe(Env* env, const std::string& source, const std::string& destination,
                  char sep = kPathSeparator);

}  // namespace quillmere
