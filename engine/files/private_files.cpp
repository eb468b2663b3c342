// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/files/private_files.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <random>
#include <vector>

namespace quillmere {
namespace {

// Every name starts with this prefix, and ParsePrivateFileName rejects any name that lacks it.
constexpr std::string_view kPrefix = ".quillmere-";
constexpr std::string_view kPartSuffix = ".part";
constexpr std::string_view kSpillSuffix = ".spill";
// Keeps the whole name well below the 255 bytes a name may have.
constexpr size_t kMaxLabel = 120;
constexpr size_t kMaxHost = 40;
// RandomTag yields exactly this many characters, and ParsePrivateFileName counts on it to find the
// dash after the random part.
constexpr size_t kRandomChars = 8;

// The host's name with only characters that cannot be taken for the
// name's own separators.
const std::string& HostTag() {
  // Built once per process. Every byte outside ASCII letters and digits becomes '_', so
  // "my-box.lan" gives "my_box_lan" and no dash can split the host field; a failed gethostname
  // gives "host".
  static const std::string tag = [] {
    char buffer[256] = {};
    // Passing one byte less than the buffer keeps a terminating zero even when the name is cut
    // short.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) buffer[0] = 0;
    std::string out;
    for (const char* p = buffer; *p != 0 && out.size() < kMaxHost; ++p) {
      char c = *p;
      bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      out += plain ? c : '_';
    }
    return out.empty() ? std::string("host") : out;
  }();
  return tag;
}

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Unguessable from outside: seeded from the system's random source once,
// then a counter through a mixing function.
std::string RandomTag() {
  static const uint64_t seed = [] {
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device();
  }();
  static std::atomic<uint64_t> counter{0};
  // The atomic counter gives each call, from any thread, its own count; mixing it with the seed
  // keeps successive tags unrelated.
  uint64_t x = Mix(seed ^ Mix(counter.fetch_add(1, std::memory_order_relaxed)));
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  // Takes the low base-36 digits of x, least significant first; eight digits use about 41 of its
  // 64 bits.
  for (size_t i = 0; i < kRandomChars; ++i, x /= 36) out += kAlphabet[x % 36];
  return out;
}

}  // namespace

std::string SystemTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
}

std::string PrivateFileName(PrivateKind kind, std::string_view label) {
  std::string name(kPrefix);
  name += HostTag();
  name += '-';
  static const std::string pid = std::to_string(::getpid());
  name += pid;
  name += '-';
  name += RandomTag();
  name += '-';
  name += label.substr(0, kMaxLabel);
  name += kind == PrivateKind::kPart ? kPartSuffix : kSpillSuffix;
  return name;
}

bool ParsePrivateFileName(std::string_view name, std::string* host, int* pid) {
  // Fields are read in order: host up to the first dash, pid up to the next, then kRandomChars
  // characters and a dash. ".quillmere-box-4242-abcd1234-list.txt.part" gives host "box" and pid
  // 4242.
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  auto ends_with = [&](std::string_view suffix) {
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
  };
  if (!ends_with(kPartSuffix) && !ends_with(kSpillSuffix)) return false;
  std::string_view rest = name.substr(kPrefix.size());
  size_t host_end = rest.find('-');
  if (host_end == std::string_view::npos || host_end == 0) return false;
  std::string_view after_host = rest.substr(host_end + 1);
  size_t pid_end = after_host.find('-');
  if (pid_end == std::string_view::npos || pid_end == 0) return false;
  int value = 0;
  auto [end, error] = std::from_chars(after_host.data(), after_host.data() + pid_end, value);
  // The digits must fill the whole field and give a positive value, so "0" or "12x" fail.
  if (error != std::errc() || end != after_host.data() + pid_end || value <= 0) return false;
  std::string_view after_pid = after_host.substr(pid_end + 1);
  if (after_pid.size() <= kRandomChars || after_pid[kRandomChars] != '-') return false;
  *host = std::string(rest.substr(0, host_end));
  *pid = value;
  return true;
}

void RemoveLeftovers(Env* env, const std::string& folder) {
  std::vector<DirEntry> entries;
  // An empty folder means the working folder; a failed listing removes nothing.
  if (!env->GetChildren(folder.empty() ? "." : folder, &entries).ok()) return;
  const int self = static_cast<int>(::getpid());
  for (const DirEntry& entry : entries) {
    std::string host;
    int pid = 0;
    if (!ParsePrivateFileName(entry.name, &host, &pid)) continue;
    // Only files of this host, of another process, owned by this user and not links go on.
    if (host != HostTag() || pid == self || !entry.mine || entry.is_link) continue;
    if (entry.kind != FileKind::kRegular || env->ProcessRunning(pid)) continue;
    std::string path = folder;
    // A slash is added only when missing, so "out" and "out/" give the same path.
    if (!path.empty() && path.back() != '/') path += '/';
    (void)env->RemoveFile(path + entry.name);
  }
}

}  // namespace quillmere
