// SPDX-License-Identifier: GPL-3.0-or-later
// The processing run: walks a list of input files in order, cuts each into
// entities, keeps the first occurrence of every entity across the whole run
// and writes the results. Both the window and quillmere-cli drive this one
// run; it talks to them only through a RunObserver.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/env.h"
#include "engine/run/run_observer.h"
#include "engine/run/run_options.h"
#include "engine/status.h"
#include "engine/text/separator_mode.h"

namespace quillmere {

// Location texts that error reports carry.
inline constexpr const char* kRunLocation = "Tarnwick2019/09/26.Form1.PushButton2_Click";
inline constexpr const char* kLineReaderLocation =
    "Tarnwick2019/09/26.Main.ReadFileToStringFSOLine";
// The step under kRunLocation at which a file could not be read, outside
// lines mode (the line reader reports under its own location); the window
// tells the user such a file got no result.
inline constexpr int kStepReadFile = 162;

// Runs the whole list. Blocks until done; call it from a worker thread when a
// window must stay responsive. `stop` may be set from any thread: the run
// then ends between entities, files already done stay done, the current
// file's partial results are removed and an input being overwritten is left
// exactly as it was. `env` and `observer` are not owned.
RunSummary RunProcessing(const std::vector<std::string>& inputs, const RunOptions& options,
                         RunObserver* observer, Env* env = Env::Default(),
                         const std::atomic<bool>* stop = nullptr);

}  // namespace quillmere
