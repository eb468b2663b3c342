// SPDX-License-Identifier: GPL-3.0-or-later
// Kills quillmere-cli with SIGKILL at random instants and checks that no file
// was lost, truncated or mixed.
//
//   quillmere-crash-harness --cli=build/bin/quillmere-cli [--kills=500]
//       [--seconds=1800] [--seed=1] [--work=DIR]
//
// Each round writes a few generated inputs (and, in folder mode, older
// results) into a fresh folder, runs the command once to its end on a copy
// to learn the complete new state, then runs it on the folder itself and
// kills it after a random delay. Afterwards every file that either state
// holds must hold exactly its old bytes or exactly its new ones (a file
// absent in a state counts as that state's content). Any other file that
// appeared is a file the killed run made for itself: it must be hidden,
// named as the program's own and readable by its owner only, never a name a
// user would take for a result. The command is then run again to its end,
// and the result must equal a clean run on the same inputs: the leftovers of
// the killed run are gone, while a user's file named like an old temporary,
// a file of a run that still goes (named for the harness's own process) and
// one made on another host stay as they were. Rounds stop at --kills kills
// or after --seconds. The folders live in a folder of the harness's own
// inside --work (default: the temporary folder), removed at the end.
// Exit status 0 when no round found a fault and the rounds tested enough (at
// least --min-kills kills, and at least --min-midway runs killed part-way,
// with some results new and others old, or with files of their own left),
// 1 otherwise, 2 on bad usage.
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/files/private_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Relative path -> bytes, for every regular file below a folder.
using Snapshot = std::map<std::string, std::string>;

// Whether `bytes` are the whole new content of a file of the clean run.
bool IsCompleteResult(const std::string& bytes, const Snapshot& after) {
  for (const auto& [name, content] : after) {
    if (content == bytes) return true;
  }
  return false;
}

struct Settings {
  std::string cli;
  int kills = 500;
  int seconds = 1800;
  uint64_t seed = 1;
  std::string work;
  int min_kills = -1;   // default: --kills
  int min_midway = -1;  // default: a fifth of the kills, at least one
};

// One way of running the command: its options and the inputs it lists.
struct Scenario {
  const char* name;
  std::vector<std::string> options;
  bool folder_mode;
  bool tabs;
  bool mixed_case;
};

const Scenario kScenarios[] = {
    {"in place, lines", {"--in-place"}, false, false, false},
    {"in place, removed file, ignore case",
     {"--in-place", "--save-removed", "--ignore-case"},
     false,
     false,
     true},
    {"in place, tabs cut at line breaks",
     {"--in-place", "--tabs", "--ignore-line-breaks", "--save-removed"},
     false,
     true,
     false},
    {"folder over older results", {"--output-dir=out"}, true, false, false},
    {"folder over older results, removed file",
     {"--output-dir=out", "--save-removed", "--eol=lf"},
     true,
     false,
     true},
    // A budget this small makes the run decide on disk, with spill files
    // beside the results and every input read twice.
    {"in place, decided on disk, one thread",
     {"--in-place", "--memory=256K", "--threads=1"},
     false,
     false,
     false},
    {"folder over older results, decided on disk",
     {"--output-dir=out", "--memory=256K", "--save-removed"},
     true,
     false,
     true},
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "crash harness: cannot write " << p << '\n';
    std::exit(2);
  }
}

Snapshot Take(const fs::path& root) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) s[fs::relative(e.path(), root).string()] = ReadFile(e.path());
  }
  return s;
}

void Restore(const fs::path& root, const Snapshot& s) {
  fs::remove_all(root);
  fs::create_directories(root);
  for (const auto& [name, bytes] : s) {
    fs::create_directories((root / name).parent_path());
    WriteFile(root / name, bytes);
  }
}

// Lines drawn from a small vocabulary, so that entities repeat inside a file
// and across files; in tabs mode several lines share a row.
std::string Generate(std::mt19937_64& rng, size_t lines, const Scenario& sc) {
  std::uniform_int_distribution<int> word(0, 40000);
  std::uniform_int_distribution<int> pick(0, 9);
  std::string text;
  for (size_t i = 0; i < lines; ++i) {
    text += sc.mixed_case && pick(rng) == 0 ? 'W' : 'w';
    text += std::to_string(word(rng));
    if (sc.tabs && pick(rng) < 7) {
      text += '\t';
    } else {
      text += pick(rng) < 5 ? "\r\n" : "\n";
    }
  }
  return text;
}

// The starting state of a round: inputs beside names that look like the
// run's own temporaries (a file of the user's called b_temp.txt is listed
// too), and in folder mode older results in out/.
Snapshot MakeRound(std::mt19937_64& rng, const Scenario& sc, std::vector<std::string>* inputs) {
  std::uniform_int_distribution<size_t> lines(20000, 160000);
  const char* names[] = {"a.txt", "b.txt", "b_temp.txt", "list", "two words.txt"};
  Snapshot s;
  inputs->clear();
  for (const char* name : names) {
    std::string path = sc.folder_mode ? std::string("in/") + name : name;
    s[path] = Generate(rng, lines(rng), sc);
    inputs->push_back(path);
    if (sc.folder_mode) {
      s[std::string("out/") + name] = "older result of " + std::string(name) + "\r\n";
      s[std::string("out/") + name + "_removed_duplicates.txt"] = "older removed\r\n";
    }
  }
  if (sc.folder_mode) s["out/unrelated.txt"] = "not ours\n";
  // Where results are written: files of a run that still goes (this
  // process's own id) and of another host, which no run may remove.
  const std::string results = sc.folder_mode ? "out/" : "";
  s[results + quillmere::PrivateFileName(quillmere::PrivateKind::kPart, "a.txt")] = "live run\n";
  s[results + ".quillmere-elsewhere-1-abcdefgh-a.txt.part"] = "other host\n";
  return s;
}

// Starts the command in `folder` with the scenario's options; returns its
// process id.
pid_t Start(const Settings& st, const fs::path& folder, const Scenario& sc,
            const std::vector<std::string>& inputs) {
  std::vector<std::string> args = {st.cli, "-q"};
  args.insert(args.end(), sc.options.begin(), sc.options.end());
  args.insert(args.end(), inputs.begin(), inputs.end());
  pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(2);
  }
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    FILE* null = std::freopen("/dev/null", "w", stdout);
    null = std::freopen("/dev/null", "w", stderr);
    (void)null;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(st.cli.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Runs the command to its end; returns its exit status.
int RunToEnd(const Settings& st, const fs::path& folder, const Scenario& sc,
             const std::vector<std::string>& inputs) {
  pid_t pid = Start(st, folder, sc, inputs);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::cerr << "crash harness: the command did not finish normally (status " << status << ")\n";
    std::exit(2);
  }
  return WEXITSTATUS(status);
}

std::optional<std::string> Find(const Snapshot& s, const std::string& name) {
  auto it = s.find(name);
  if (it == s.end()) return std::nullopt;
  return it->second;
}

std::string Describe(const std::optional<std::string>& v) {
  if (!v) return "absent";
  return std::to_string(v->size()) + " bytes";
}

struct Tally {
  int kills = 0;
  int finished_before_kill = 0;
  int all_old = 0, some_new = 0, all_new = 0;
  int leftovers = 0;
  int midway = 0;
  int faults = 0;
  std::map<std::string, int> kills_by_scenario;
};

// Checks one killed round; returns false when a file was lost or mixed.
bool CheckRound(const Settings& st, const fs::path& root, const Scenario& sc,
                const std::vector<std::string>& inputs, const Snapshot& before,
                const Snapshot& after, Tally* tally, const std::string& label) {
  const fs::path live = root / "live";
  const Snapshot killed = Take(live);
  bool ok = true;
  int changed = 0, tracked = 0;
  std::vector<std::string> names;
  for (const auto& [name, bytes] : before) names.push_back(name);
  for (const auto& [name, bytes] : after) {
    if (!before.count(name)) names.push_back(name);
  }
  for (const std::string& name : names) {
    auto was = Find(before, name), will = Find(after, name), is = Find(killed, name);
    if (was != will) ++tracked;
    if (is == will && was != will) {
      ++changed;
    } else if (is != was) {
      ok = false;
      std::cerr << label << ": " << name << " is neither old (" << Describe(was) << ") nor new ("
                << Describe(will) << ") but " << Describe(is) << '\n';
    }
  }
  // Files are done in list order: once a file's results are new, every
  // result of the files listed before it is new too.
  auto owner = [&](const std::string& name) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      std::string base = inputs[i];
      if (sc.folder_mode) base = "out/" + fs::path(base).filename().string();
      if (name == base || name == base + "_removed_duplicates.txt") return static_cast<int>(i);
    }
    return -1;
  };
  int last_new = -1, first_old = static_cast<int>(inputs.size());
  for (const std::string& name : names) {
    auto was = Find(before, name), will = Find(after, name), is = Find(killed, name);
    if (was == will || (is != was && is != will)) continue;
    int i = owner(name);
    if (i < 0) continue;
    if (is == will) last_new = std::max(last_new, i);
    if (is == was) first_old = std::min(first_old, i);
  }
  if (last_new > first_old) {
    ok = false;
    std::cerr << label << ": the results of " << inputs[last_new] << " are new but those of "
              << inputs[first_old] << ", listed before it, are old\n";
  }
  if (changed == 0) {
    ++tally->all_old;
  } else if (changed == tracked) {
    ++tally->all_new;
  } else {
    ++tally->some_new;
  }

  // What neither state holds is a file of the killed run's own: hidden,
  // of the program's own form, private.
  Snapshot leftovers, clean;
  for (const auto& [name, bytes] : killed) {
    if (before.count(name) || after.count(name)) {
      clean[name] = bytes;
      continue;
    }
    leftovers[name] = bytes;
    std::string host;
    int pid = 0;
    const std::string base = fs::path(name).filename().string();
    struct stat info;
    if (!quillmere::ParsePrivateFileName(base, &host, &pid)) {
      ok = false;
      std::cerr << label << ": " << name
                << " was left, under a name that is not the program's own\n";
    } else if (::stat((live / name).c_str(), &info) != 0 ||
               ((info.st_mode & 0777) != 0600 && !IsCompleteResult(bytes, after))) {
      // A result takes its final mode just before its rename: a kill
      // between the two leaves it whole, with the mode it was to have.
      ok = false;
      std::cerr << label << ": " << name << " was left readable by others\n";
    }
  }
  tally->leftovers += static_cast<int>(leftovers.size());
  if (changed > 0 && changed < tracked) {
    ++tally->midway;
  } else if (!leftovers.empty()) {
    ++tally->midway;
  }

  // The next run over the same list must do exactly what it does without
  // the leftovers, and clear them away.
  const fs::path again = root / "again";
  Restore(again, clean);
  RunToEnd(st, again, sc, inputs);
  RunToEnd(st, live, sc, inputs);
  Snapshot expected = Take(again);
  Snapshot got = Take(live);
  if (got != expected) {
    ok = false;
    for (const auto& [name, bytes] : got) {
      if (Find(expected, name) != bytes) {
        std::cerr << label << ": after the next run " << name << " holds " << bytes.size()
                  << " bytes, expected " << Describe(Find(expected, name)) << '\n';
      }
    }
    for (const auto& [name, bytes] : expected) {
      if (!got.count(name)) std::cerr << label << ": after the next run " << name << " is gone\n";
    }
  }
  return ok;
}

bool ParseArgs(int argc, char** argv, Settings* st) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* key, std::string* out) {
      std::string prefix = std::string(key) + "=";
      if (a.rfind(prefix, 0) != 0) return false;
      *out = a.substr(prefix.size());
      return true;
    };
    std::string v;
    if (value("--cli", &st->cli)) continue;
    if (value("--work", &st->work)) continue;
    if (value("--kills", &v)) {
      st->kills = std::atoi(v.c_str());
    } else if (value("--seconds", &v)) {
      st->seconds = std::atoi(v.c_str());
    } else if (value("--seed", &v)) {
      st->seed = std::strtoull(v.c_str(), nullptr, 10);
    } else if (value("--min-kills", &v)) {
      st->min_kills = std::atoi(v.c_str());
    } else if (value("--min-midway", &v)) {
      st->min_midway = std::atoi(v.c_str());
    } else {
      return false;
    }
  }
  if (st->min_kills < 0) st->min_kills = st->kills;
  if (st->min_midway < 0) st->min_midway = std::max(1, st->kills / 5);
  return !st->cli.empty() && st->kills > 0 && st->seconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings st;
  if (!ParseArgs(argc, argv, &st)) {
    std::cerr << "usage: quillmere-crash-harness --cli=PATH [--kills=N] [--seconds=S] [--seed=N]"
                 " [--work=DIR] [--min-kills=N] [--min-midway=N]\n";
    return 2;
  }
  st.cli = fs::absolute(st.cli).string();
  // A folder of its own inside the one given, so that nothing of the
  // caller's is ever removed.
  const fs::path parent = st.work.empty() ? fs::temp_directory_path() : fs::path(st.work);
  const fs::path root = fs::absolute(parent / ("quillmere-crash-" + std::to_string(::getpid())));
  fs::create_directories(root);

  std::mt19937_64 rng(st.seed);
  Tally tally;
  const auto deadline = Clock::now() + std::chrono::seconds(st.seconds);
  const int scenario_count = static_cast<int>(std::size(kScenarios));
  for (int round = 0; tally.kills < st.kills && Clock::now() < deadline; ++round) {
    const Scenario& sc = kScenarios[round % scenario_count];
    const std::string label = "round " + std::to_string(round) + " (" + sc.name + ")";
    std::vector<std::string> inputs;
    const Snapshot before = MakeRound(rng, sc, &inputs);

    const fs::path reference = root / "reference";
    Restore(reference, before);
    const auto started = Clock::now();
    RunToEnd(st, reference, sc, inputs);
    const auto full = Clock::now() - started;
    const Snapshot after = Take(reference);

    const fs::path live = root / "live";
    Restore(live, before);
    std::uniform_int_distribution<int64_t> delay(
        0, std::chrono::duration_cast<std::chrono::microseconds>(full).count() * 11 / 10);
    pid_t pid = Start(st, live, sc, inputs);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
      ++tally.finished_before_kill;
      continue;
    }
    ++tally.kills;
    ++tally.kills_by_scenario[sc.name];
    if (!CheckRound(st, root, sc, inputs, before, after, &tally, label)) ++tally.faults;
  }
  fs::remove_all(root);

  std::cout << "kills: " << tally.kills
            << " (runs that ended before their kill: " << tally.finished_before_kill << ")\n";
  for (const auto& [name, n] : tally.kills_by_scenario)
    std::cout << "  " << name << ": " << n << '\n';
  std::cout << "state after the kill: all old " << tally.all_old << ", some new " << tally.some_new
            << ", all new " << tally.all_new << '\n'
            << "temporary files left by killed runs: " << tally.leftovers << '\n'
            << "runs killed part-way: " << tally.midway << '\n'
            << "rounds with a lost, mixed or truncated file: " << tally.faults << '\n';
  if (tally.kills < st.kills) {
    std::cout << "stopped after " << st.seconds << " s, before " << st.kills << " kills\n";
  }
  // Rounds that tested nothing must not pass for a success.
  bool enough = tally.kills >= st.min_kills && tally.midway >= st.min_midway;
  if (!enough) {
    std::cout << "too little tested: at least " << st.min_kills << " kills and " << st.min_midway
              << " runs killed part-way were asked for\n";
  }
  return tally.faults == 0 && enough ? 0 : 1;
}
