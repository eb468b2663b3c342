// SPDX-License-Identifier: GPL-3.0-or-later
// window_responsiveness: runs "Start Removing" in the real window (offscreen)
// over one input and reports
//   - the longest time the window's event loop went without running a 5 ms
//     timer while the run went on (the longest the window was unresponsive),
//   - the run's wall time in the window against quillmere-cli on the same
//     input and options (lines mode, results into a folder), runs
//     alternating, medians of --repeat runs each,
//   - how long appending 100,000 entries to the file list takes, in one go
//     and one by one.
//
//   window_responsiveness INPUT [--repeat=N] [--cli=PATH]
//   window_responsiveness --once INPUT OUT_FOLDER
//
// --once runs the window once, results into OUT_FOLDER, and prints only its
// own figures: for timing the whole process from outside against
// quillmere-cli, run in turn with it.
//
// Make a 1 GiB input with: quillmere-gen --kind=logs --size=1G > in.txt
// Settings go to a throw-away folder; results to folders beside INPUT that
// are removed afterwards.
#include <sys/resource.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "ui/form1.h"
#include "ui/startup_helpers.h"

namespace {

// Closes every message box as soon as it shows, so that "Done." costs the run
// nothing.
class BoxCloser : public QObject {
 public:
  QStringList texts;
  QElapsedTimer* clock = nullptr;
  double last_shown_s = 0;  // when the last box showed, on `clock`

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        texts << box->text();
        if (clock != nullptr) last_shown_s = clock->nsecsElapsed() / 1e9;
        QTimer::singleShot(0, box, &QMessageBox::accept);
      }
    }
    return false;
  }
};

struct WindowRun {
  double seconds = 0;
  double longest_block_ms = 0;
  // Of the longest block, how long the window's thread itself was running:
  // much less than the block means the thread was waiting for a processor
  // (a busy machine), not working.
  double longest_block_cpu_ms = 0;
  double longest_block_at_s = 0;  // when it ended, from the click
  // During the longest block: times the window's thread was preempted, went
  // to sleep on its own, and page faults it took.
  long preempted = 0, slept = 0, faults = 0;
  double done_shown_at_s = 0;  // when "Done." showed, from the click
  int ticks = 0;
};

struct ThreadUsage {
  double cpu_ms;
  long preempted, slept, faults;
};

ThreadUsage ThreadNow() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return {now.tv_sec * 1e3 + now.tv_nsec / 1e6, usage.ru_nivcsw, usage.ru_nvcsw,
          usage.ru_minflt + usage.ru_majflt};
}

WindowRun RunInWindow(const QString& input, const QString& out_folder, BoxCloser& closer) {
  quillmere::Form1Seams seams;
  seams.draw_site_number = [] { return 1; };
  seams.open_url = [](const QUrl&) { return true; };
  quillmere::Form1 form(std::move(seams));
  form.Form_Load();
  form.show();
  QApplication::processEvents();
  form.findChild<QLineEdit*>("Text1")->setText(out_folder + "/");
  form.AddFileToList(input);

  WindowRun result;
  QElapsedTimer clock;
  QElapsedTimer since_tick;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(5);
  ThreadUsage at_tick = ThreadNow();
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const double gap = since_tick.nsecsElapsed() / 1e6;
    const ThreadUsage now = ThreadNow();
    if (gap > result.longest_block_ms) {
      result.longest_block_ms = gap;
      result.longest_block_cpu_ms = now.cpu_ms - at_tick.cpu_ms;
      result.longest_block_at_s = clock.nsecsElapsed() / 1e9;
      result.preempted = now.preempted - at_tick.preempted;
      result.slept = now.slept - at_tick.slept;
      result.faults = now.faults - at_tick.faults;
    }
    ++result.ticks;
    at_tick = now;
    since_tick.restart();
  });
  QEventLoop loop;
  QObject::connect(&form, &quillmere::Form1::RunFinished, &loop, &QEventLoop::quit);

  closer.clock = &clock;
  clock.start();
  since_tick.start();
  ticker.start();
  form.findChild<QPushButton*>("PushButton2")->click();
  loop.exec();
  ticker.stop();
  result.seconds = clock.nsecsElapsed() / 1e9;
  result.done_shown_at_s = closer.last_shown_s;
  closer.clock = nullptr;
  return result;
}

double RunCli(const QString& cli, const QString& input, const QString& out_folder) {
  QElapsedTimer clock;
  clock.start();
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(cli, {"-q", "--output-dir=" + out_folder, input});
  if (!process.waitForFinished(-1) || process.exitCode() != 0) {
    std::fprintf(stderr, "quillmere-cli failed (exit %d)\n", process.exitCode());
    std::exit(1);
  }
  return clock.nsecsElapsed() / 1e9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void MeasureListAppends() {
  QStringList paths;
  for (int i = 0; i < 100000; ++i)
    paths << QString("/data/lists/file%1.txt").arg(i, 6, 10, QChar('0'));
  for (int one_by_one = 0; one_by_one < 2; ++one_by_one) {
    quillmere::Form1Seams seams;
    seams.draw_site_number = [] { return 1; };
    quillmere::Form1 form(std::move(seams));
    form.Form_Load();
    form.show();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    if (one_by_one == 1) {
      for (const QString& path : paths) form.AddFileToList(path);
    } else {
      form.AddFileToList(paths);
    }
    QApplication::processEvents();  // the view lays out and paints the new rows
    std::printf("append 100,000 entries %-11s: %7.1f ms\n", one_by_one ? "one by one" : "in one go",
                clock.nsecsElapsed() / 1e6);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QApplication app(argc, argv);
  quillmere::ApplyApplicationLook();

  QString input;
  QString once_out;
  bool once = false;
  int repeat = 3;
  QString cli = QCoreApplication::applicationDirPath() + "/quillmere-cli";
  for (const QString& arg : QCoreApplication::arguments().mid(1)) {
    if (arg.startsWith("--repeat=")) {
      repeat = std::max(1, arg.mid(9).toInt());
    } else if (arg.startsWith("--cli=")) {
      cli = arg.mid(6);
    } else if (arg == "--once") {
      once = true;
    } else if (once && !input.isEmpty()) {
      once_out = arg;
    } else {
      input = arg;
    }
  }
  BoxCloser closer;
  app.installEventFilter(&closer);
  if (once) {
    if (input.isEmpty() || once_out.isEmpty()) {
      std::fprintf(stderr, "usage: window_responsiveness --once INPUT OUT_FOLDER\n");
      return 2;
    }
    const WindowRun run = RunInWindow(QFileInfo(input).absoluteFilePath(), once_out, closer);
    std::printf(
        "window %.2f s, longest event-loop block %.1f ms (window thread busy %.1f ms of it, "
        "ended at %.2f s; preempted %ld, slept %ld, %ld page faults; \"Done.\" at %.2f s)\n",
        run.seconds, run.longest_block_ms, run.longest_block_cpu_ms, run.longest_block_at_s,
        run.preempted, run.slept, run.faults, run.done_shown_at_s);
    return 0;
  }
  MeasureListAppends();
  if (input.isEmpty()) {
    std::fprintf(stderr, "usage: window_responsiveness INPUT [--repeat=N] [--cli=PATH]\n");
    return 2;
  }
  input = QFileInfo(input).absoluteFilePath();
  const QString base = QFileInfo(input).absolutePath();
  const QString window_out = base + "/window_bench_out";
  const QString cli_out = base + "/cli_bench_out";
  QDir().mkpath(window_out);
  QDir().mkpath(cli_out);

  std::vector<double> window_seconds;
  std::vector<double> cli_seconds;
  double longest_block = 0;
  for (int i = 0; i < repeat; ++i) {
    cli_seconds.push_back(RunCli(cli, input, cli_out));
    const WindowRun run = RunInWindow(input, window_out, closer);
    window_seconds.push_back(run.seconds);
    longest_block = std::max(longest_block, run.longest_block_ms);
    std::printf(
        "round %d: cli %.2f s, window %.2f s, longest event-loop block %.1f ms (window thread "
        "busy %.1f ms of it, ended at %.2f s; \"Done.\" at %.2f s; %d ticks)\n",
        i + 1, cli_seconds.back(), run.seconds, run.longest_block_ms, run.longest_block_cpu_ms,
        run.longest_block_at_s, run.done_shown_at_s, run.ticks);
    std::fflush(stdout);
  }
  const double cli_median = Median(cli_seconds);
  const double window_median = Median(window_seconds);
  std::printf(
      "input %.2f GiB; medians: cli %.2f s, window %.2f s, window/cli %.3f; "
      "longest event-loop block %.1f ms\n",
      QFileInfo(input).size() / double(1 << 30), cli_median, window_median,
      window_median / cli_median, longest_block);
  if (closer.texts.filter("Done.").size() != repeat) {
    std::fprintf(stderr, "unexpected messages: %s\n", qPrintable(closer.texts.join(" | ")));
  }
  QDir(window_out).removeRecursively();
  QDir(cli_out).removeRecursively();
  return 0;
}
