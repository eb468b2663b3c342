// SPDX-License-Identifier: GPL-3.0-or-later
// Times the scan behind "Add All File(s) In Folder" on a tree of 1,000
// folders holding 100 files each: the tree expansion, the listing of every
// folder and the file tests, as the window's worker runs them. The tree is
// built once in a temporary folder and removed at the end.
//
//   folder_scan_bench --benchmark_filter=AddAll
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "filelist/folder_intake.h"
#include "filelist/folder_scan.h"

namespace {

constexpr int kTopFolders = 9;        // below the root
constexpr int kSubFolders = 10;       // below each folder of the two upper levels
constexpr int kFilesPerFolder = 100;  // 80 ".txt" and 20 ".log" in every folder
constexpr size_t kFolderCount =
    1 + kTopFolders + kTopFolders * kSubFolders + kTopFolders * kSubFolders * kSubFolders;
constexpr size_t kFileCount = kFolderCount * kFilesPerFolder;
static_assert(kFolderCount == 1000);

class BigTree {
 public:
  BigTree() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillmere_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    FillFolder(root_);
    for (int a = 0; a < kTopFolders; ++a) {
      const std::string top = MakeFolder(root_, "top", a);
      for (int b = 0; b < kSubFolders; ++b) {
        const std::string mid = MakeFolder(top, "mid", b);
        for (int c = 0; c < kSubFolders; ++c) MakeFolder(mid, "leaf", c);
      }
    }
  }
  ~BigTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::string& root() const { return root_; }

 private:
  static std::string MakeFolder(const std::string& parent, const char* stem, int n) {
    const std::string path = parent + "/" + stem + std::to_string(n);
    std::filesystem::create_directory(path);
    FillFolder(path);
    return path;
  }
  static void FillFolder(const std::string& folder) {
    char name[32];
    for (int i = 0; i < kFilesPerFolder; ++i) {
      std::snprintf(name, sizeof name, "/file_%03d.%s", i, i % 5 == 4 ? "log" : "txt");
      const int fd = ::open((folder + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      if (fd < 0 || ::write(fd, "line\r\n", 6) != 6) std::abort();
      ::close(fd);
    }
  }
  std::string root_;
};

const BigTree& Tree() {
  static const BigTree tree;
  return tree;
}

void BM_AddAllFilesInFolder(benchmark::State& state, const char* extension, size_t expected) {
  const std::string& root = Tree().root();
  for (auto _ : state) {
    quillmere::IntakeResult result = quillmere::AddAllFilesInFolder(root, extension);
    if (result.paths.size() != expected) {
      state.SkipWithError("unexpected number of files");
      break;
    }
    benchmark::DoNotOptimize(result.paths.data());
  }
  state.counters["files"] = static_cast<double>(expected);
  state.counters["folders"] = static_cast<double>(kFolderCount);
}

void BM_GetSubDirectories2016(benchmark::State& state) {
  const std::string& root = Tree().root();
  for (auto _ : state) {
    std::vector<std::string> folders{root + "/"};
    (void)quillmere::GetSubDirectories2016(&folders, true);
    if (folders.size() != kFolderCount) {
      state.SkipWithError("unexpected number of folders");
      break;
    }
    benchmark::DoNotOptimize(folders.data());
  }
}

// One pass per repetition: each pass is long enough to time on its own, and
// the median of seven smooths out the shared machine.
void OnePassSevenTimes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);
  b->ReportAggregatesOnly(true);
}

BENCHMARK_CAPTURE(BM_AddAllFilesInFolder, AllFiles, "*", kFileCount)->Apply(OnePassSevenTimes);
BENCHMARK_CAPTURE(BM_AddAllFilesInFolder, TxtFiles, "txt", kFileCount * 4 / 5)
    ->Apply(OnePassSevenTimes);
BENCHMARK(BM_GetSubDirectories2016)->Apply(OnePassSevenTimes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
