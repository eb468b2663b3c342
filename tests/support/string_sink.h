// SPDX-License-Identifier: GPL-3.0-or-later
// A writable file that keeps what is written in memory, for tests that
// hand the engine an output of their own (standard output, say).
#pragma once

#include <string>
#include <string_view>

#include "engine/files/env.h"

namespace quillmere {

class StringSink final : public WritableFile {
 public:
  Status Append(std::string_view data) override {
    text.append(data);
    return Status::Ok();
  }
  Status Sync() override { return Status::Ok(); }
  Status Close() override { return Status::Ok(); }
  std::string text;
};

}  // namespace quillmere
