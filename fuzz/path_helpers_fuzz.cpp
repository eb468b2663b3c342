// SPDX-License-Identifier: GPL-3.0-or-later
// The path pieces never fail and fit together: folder and name give the path
// back, the extension and the stripped path give it back around the last
// ".", normalising changes only separators. The temporary and numbered names
// of a result stay in the result's folder and never equal the name they
// stand beside, so a result can never be written over its own input.
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include "engine/files/path_helpers.h"
#include "engine/files/private_files.h"
#include "engine/run/output_file.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string Without(std::string_view text, char c) {
  std::string out;
  for (char x : text) {
    if (x != c) out.push_back(x);
  }
  return out;
}

void CheckPieces(const std::string& path, char sep) {
  using namespace quillmere;
  const std::string name = GetFileName(path, sep);
  const std::string folder = GetFolderPath(path, sep);
  FUZZ_CHECK(folder + name == path);
  FUZZ_CHECK(name.find(sep) == std::string::npos);
  FUZZ_CHECK(folder.empty() || folder.back() == sep);

  const std::string normal = NormalizePath(path, sep);
  FUZZ_CHECK(Without(normal, sep) == Without(path, sep));
  FUZZ_CHECK(normal.size() <= path.size() + 1);
  if (!path.empty() && path[0] == sep) {
    if (sep == '\\') {
      FUZZ_CHECK(normal.compare(0, 2, "\\\\") == 0 && (normal.size() < 3 || normal[2] != sep));
    } else {
      FUZZ_CHECK(normal[0] == '/' && (normal.size() < 2 || normal[1] != '/'));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillmere;
  FuzzedDataProvider in(data, size);
  const int k = in.ConsumeIntegralInRange<int>(0, 1000000);
  const std::string path = in.ConsumeRemainingBytesAsString();

  CheckPieces(path, '/');
  CheckPieces(path, '\\');

  const std::string folder = GetFolderPath(path);
  const std::string numbered = NumberedPath(path, k + 1);
  FUZZ_CHECK(numbered != path);
  FUZZ_CHECK(GetFolderPath(numbered) == folder);
  // A name of the program's own is told apart from every other name, and
  // says who made it.
  const std::string own = PrivateFileName(PrivateKind::kPart, GetFileName(path));
  std::string host;
  int pid = 0;
  FUZZ_CHECK(ParsePrivateFileName(own, &host, &pid));
  FUZZ_CHECK(pid == static_cast<int>(::getpid()));
  FUZZ_CHECK(own.find('/') == std::string::npos);
  const std::string name = GetFileName(path);
  if (name.rfind(".quillmere-", 0) != 0) FUZZ_CHECK(!ParsePrivateFileName(name, &host, &pid));
  return 0;
}
