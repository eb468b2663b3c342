// SPDX-License-Identifier: GPL-3.0-or-later
// A real folder tree under the system's temporary folder, removed with
// everything in it when the object goes.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quillmere::testing {

class TempTree {
 public:
  TempTree() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillmere_scan_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern + "/";
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The tree's folder, ending in "/".
  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + relative; }

  // Creates the folder and any missing parents.
  void Folder(const std::string& relative) const {
    std::filesystem::create_directories(Path(relative));
  }
  // Creates the file (and its parents) holding `text`.
  void File(const std::string& relative, const std::string& text = "x") const {
    std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
    std::ofstream(Path(relative), std::ios::binary) << text;
  }
  // A symbolic link at `relative` whose target text is `target`, as given.
  void Link(const std::string& target, const std::string& relative) const {
    if (::symlink(target.c_str(), Path(relative).c_str()) != 0) {
      throw std::runtime_error("symlink failed: " + relative);
    }
  }
  void Fifo(const std::string& relative) const {
    if (::mkfifo(Path(relative).c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  }

 private:
  std::string root_;
};

}  // namespace quillmere::testing
