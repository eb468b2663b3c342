// SPDX-License-Identifier: GPL-3.0-or-later
// An Env for tests whose folder listings fail where the test says, as a
// broken disk or a folder without permission would; every other call goes
// to the wrapped Env. It records every folder it is asked to list.
//
//   FailingListEnv env;                        // wraps Env::Default()
//   env.FailFolder(tree.Path("a"), status);    // that folder, with or without its "/"
//   env.FailEndingIn("/Samples/", EIO);        // every path that ends so
//   ... scan ...
//   EXPECT_THAT(env.listed(), ...);
//
// A failure given as an errno value is Status::FromErrno with the path as
// listed; one given as a Status is returned as it is. When several failures
// match, the one set last wins. A folder's listing can also be given made-up
// entries (AddEntry). Safe to use from a worker thread beside the test's own.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/files/env.h"

namespace quillmere::testing {

class FailingListEnv : public EnvWrapper {
 public:
  explicit FailingListEnv(Env* target = Env::Default()) : EnvWrapper(target) {}

  // Listing `folder` (with or without its trailing "/") fails.
  void FailFolder(const std::string& folder, Status status) {
    Add(Rule{Match::kFolder, FolderKey(folder), std::move(status), 0});
  }
  void FailFolder(const std::string& folder, int err) {
    Add(Rule{Match::kFolder, FolderKey(folder), std::nullopt, err});
  }
  // Listing any path that ends in `suffix` fails.
  void FailEndingIn(std::string suffix, Status status) {
    Add(Rule{Match::kEnding, std::move(suffix), std::move(status), 0});
  }
  void FailEndingIn(std::string suffix, int err) {
    Add(Rule{Match::kEnding, std::move(suffix), std::nullopt, err});
  }

  // Listing `folder` gives `entry` in addition to what is there; a folder
  // that is not there then lists as holding only its made-up entries.
  void AddEntry(const std::string& folder, DirEntry entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    extra_[FolderKey(folder)].push_back(std::move(entry));
  }

  // Every path GetChildren was called with, in order, failed ones included.
  std::vector<std::string> listed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listed_;
  }

  Status GetChildren(const std::string& path, std::vector<DirEntry>* result) override {
    std::optional<Status> failure;
    std::optional<std::vector<DirEntry>> extra;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listed_.push_back(path);
      failure = FailureFor(path);
      if (auto it = extra_.find(FolderKey(path)); it != extra_.end()) extra = it->second;
    }
    if (failure) {
      result->clear();
      return *failure;
    }
    Status status = target()->GetChildren(path, result);
    if (extra) {
      if (!status.ok()) {
        result->clear();
        status = Status::Ok();
      }
      result->insert(result->end(), extra->begin(), extra->end());
    }
    return status;
  }

 private:
  enum class Match { kFolder, kEnding };
  struct Rule {
    Match match;
    std::string text;
    std::optional<Status> status;  // as given; without one, Status::FromErrno(err, path)
    int err;
  };

  static std::string FolderKey(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }

  void Add(Rule rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back(std::move(rule));
  }

  std::optional<Status> FailureFor(const std::string& path) const {
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
      const bool matches =
          it->match == Match::kFolder ? FolderKey(path) == it->text : path.ends_with(it->text);
      if (!matches) continue;
      return it->status ? *it->status : Status::FromErrno(it->err, path);
    }
    return std::nullopt;
  }

  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  std::map<std::string, std::vector<DirEntry>> extra_;
  std::vector<std::string> listed_;
};

}  // namespace quillmere::testing
