// SPDX-License-Identifier: GPL-3.0-or-later
// window_scan_bench: "Add All File(s) In Folder" end to end in the real window
// (offscreen) on a tree of 1,000 folders holding 100 files each: the click on
// PushButton3 with the input box and the folder picker answered at once, the
// scan on its worker thread, the 100,000 paths appended to the list and the
// list laid out and painted. Reports for each pass the time from the click
// until the list is shown, and the longest time the window's event loop went
// without running a 5 ms timer meanwhile; then the median of the passes.
//
//   window_scan_bench [--repeat=N] [--extension=EXT]
//
// The tree is built in a temporary folder and removed at the end; one pass
// before the timed ones warms the page cache. Settings go to a throw-away
// folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/form1.h"

namespace {

constexpr int kTopFolders = 9;        // below the root
constexpr int kSubFolders = 10;       // below each folder of the two upper levels
constexpr int kFilesPerFolder = 100;  // 80 ".txt" and 20 ".log" in every folder
constexpr int kFolderCount =
    1 + kTopFolders + kTopFolders * kSubFolders + kTopFolders * kSubFolders * kSubFolders;
static_assert(kFolderCount == 1000);

void FillFolder(const std::string& folder) {
  char name[32];
  for (int i = 0; i < kFilesPerFolder; ++i) {
    std::snprintf(name, sizeof name, "/file_%03d.%s", i, i % 5 == 4 ? "log" : "txt");
    const int fd = ::open((folder + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, "line\r\n", 6) != 6) std::abort();
    ::close(fd);
  }
}

std::string MakeFolder(const std::string& parent, const char* stem, int n) {
  const std::string path = parent + "/" + stem + std::to_string(n);
  if (::mkdir(path.c_str(), 0755) != 0) std::abort();
  FillFolder(path);
  return path;
}

void BuildTree(const std::string& root) {
  FillFolder(root);
  for (int a = 0; a < kTopFolders; ++a) {
    const std::string top = MakeFolder(root, "top", a);
    for (int b = 0; b < kSubFolders; ++b) {
      const std::string mid = MakeFolder(top, "mid", b);
      for (int c = 0; c < kSubFolders; ++c) MakeFolder(mid, "leaf", c);
    }
  }
}

struct Pass {
  double seconds = 0;
  double longest_block_ms = 0;
  int files = 0;
};

Pass AddAllOnce(quillmere::Form1& form) {
  Pass pass;
  QElapsedTimer clock;
  QElapsedTimer since_tick;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    pass.longest_block_ms = std::max(pass.longest_block_ms, since_tick.nsecsElapsed() / 1e6);
    since_tick.restart();
  });
  QEventLoop loop;
  QObject::connect(&form, &quillmere::Form1::ScanFinished, &loop, &QEventLoop::quit);

  clock.start();
  since_tick.start();
  ticker.start();
  // Queued, so that the click, like a user's, comes from the event loop.
  QTimer::singleShot(0, &form, [&form] { form.findChild<QPushButton*>("PushButton3")->click(); });
  loop.exec();
  // The list is shown once the view has laid out and painted the new rows.
  form.repaint();
  pass.seconds = clock.nsecsElapsed() / 1e9;
  ticker.stop();
  pass.files = form.FileCount();
  return pass;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 7;
  QString extension = "*";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--repeat=", 0) == 0) {
      repeat = std::max(1, std::atoi(arg.c_str() + 9));
    } else if (arg.rfind("--extension=", 0) == 0) {
      extension = QString::fromStdString(arg.substr(12));
    } else {
      std::fprintf(stderr, "usage: window_scan_bench [--repeat=N] [--extension=EXT]\n");
      return 2;
    }
  }

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QApplication app(argc, argv);

  QTemporaryDir tree;
  if (!tree.isValid()) return 1;
  const QString root = tree.path();
  QElapsedTimer build_clock;
  build_clock.start();
  BuildTree(root.toStdString());
  std::printf("tree: %d folders, %d files, built in %.1f s\n", kFolderCount,
              kFolderCount * kFilesPerFolder, build_clock.nsecsElapsed() / 1e9);

  quillmere::Form1Seams seams;
  seams.draw_site_number = [] { return 1; };
  seams.open_url = [](const QUrl&) { return true; };
  seams.ask_text = [extension](QWidget*, const QString&, const QString&, const QString&) {
    return extension;
  };
  seams.browse_for_folder = [root](QWidget*, const QString&, const QString&) { return root; };
  quillmere::Form1 form(std::move(seams));
  form.Form_Load();
  form.show();
  QCoreApplication::processEvents();

  auto clear = [&form] { form.findChild<QPushButton*>("PushButton8")->click(); };
  AddAllOnce(form);  // warms the page cache and the folder entries
  clear();

  std::vector<double> seconds;
  std::vector<double> blocks;
  for (int i = 0; i < repeat; ++i) {
    const Pass pass = AddAllOnce(form);
    std::printf("pass %d: %d files listed in %.3f s, longest event-loop block %.1f ms\n", i + 1,
                pass.files, pass.seconds, pass.longest_block_ms);
    seconds.push_back(pass.seconds);
    blocks.push_back(pass.longest_block_ms);
    clear();
  }
  std::printf(
      "median of %d: %.3f s click to list shown (min %.3f, max %.3f); longest block %.1f ms "
      "(max %.1f)\n",
      repeat, Median(seconds), *std::min_element(seconds.begin(), seconds.end()),
      *std::max_element(seconds.begin(), seconds.end()), Median(blocks),
      *std::max_element(blocks.begin(), blocks.end()));
  return 0;
}
