// SPDX-License-Identifier: GPL-3.0-or-later
// The lifecycle that the run and the folder scans share: work on its own
// thread, its questions answered on the window's thread, its end, and the
// window giving it up while it waits for an answer.
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <future>

#include "ui/worker_thread.h"

using quillmere::WorkerThread;

class WorkerThreadTest : public QObject {
  Q_OBJECT

 private slots:
  void questionsAreAnsweredOnTheWindowThread() {
    WorkerThread worker;
    QSignalSpy finished(&worker, &WorkerThread::Finished);
    QThread* window = QThread::currentThread();
    QThread* work_thread = nullptr;
    QThread* answered_on = nullptr;
    QStringList order;
    QVERIFY(worker.Start([&] {
      work_thread = QThread::currentThread();
      order << "asking";
      worker.AskWindow([&] {
        answered_on = QThread::currentThread();
        order << "answered";
      });
      order << "went on";
    }));
    QVERIFY(worker.IsRunning());
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!worker.IsRunning());
    QCOMPARE(order, QStringList({"asking", "answered", "went on"}));
    QCOMPARE(answered_on, window);
    QVERIFY(work_thread != window);
  }

  void oneWorkAtATime() {
    WorkerThread worker;
    QSignalSpy finished(&worker, &WorkerThread::Finished);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    QVERIFY(worker.Start([released] { released.wait(); }));
    bool second_ran = false;
    QVERIFY(!worker.Start([&] { second_ran = true; }));
    release.set_value();
    QVERIFY(finished.wait(20000));
    QVERIFY(!second_ran);
    // Once it has ended, the next may start.
    QVERIFY(worker.Start([&] { second_ran = true; }));
    QVERIFY(finished.wait(20000));
    QVERIFY(second_ran);
    QCOMPARE(finished.size(), 2);
  }

  // The window closes while the work waits for an answer: waiting for the
  // work answers the question unseen, and the work learns it was given up.
  void abandonedWhileAsking() {
    WorkerThread worker;
    QSignalSpy finished(&worker, &WorkerThread::Finished);
    std::promise<void> asking;
    std::atomic<bool> answered{false};
    std::atomic<bool> saw_abandon{false};
    QVERIFY(worker.Start([&] {
      asking.set_value();
      worker.AskWindow([&] { answered = true; });
      saw_abandon = worker.Abandoned();
    }));
    asking.get_future().wait();
    worker.AbandonAndWait();
    QVERIFY(!worker.IsRunning());
    QVERIFY(!answered);
    QVERIFY(saw_abandon);
    // Its end, should it still be on its way, ends nothing.
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 0);

    // A later work runs and ends as usual, asking as usual.
    QVERIFY(worker.Start([&] { worker.AskWindow([&] { answered = true; }); }));
    QVERIFY(finished.wait(20000));
    QVERIFY(answered);
    QCOMPARE(finished.size(), 1);
  }

  // Given up without waiting, the work still ends on its own, but its end is
  // not reported: the window that gave it up is going away.
  void abandonedWithoutWaiting() {
    WorkerThread worker;
    QSignalSpy finished(&worker, &WorkerThread::Finished);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool asked = false;
    QVERIFY(worker.Start([&, released] {
      released.wait();
      worker.AskWindow([&] { asked = true; });
    }));
    worker.Abandon();
    QVERIFY(worker.IsRunning());
    release.set_value();
    QTRY_VERIFY(!worker.IsRunning());
    QVERIFY(!asked);
    QCOMPARE(finished.size(), 0);
  }

  void destroyedWhileAsking() {
    std::promise<void> asking;
    std::atomic<bool> answered{false};
    {
      WorkerThread worker;
      QVERIFY(worker.Start([&] {
        asking.set_value();
        worker.AskWindow([&] { answered = true; });
      }));
      asking.get_future().wait();
    }
    QVERIFY(!answered);
  }
};

QTEST_GUILESS_MAIN(WorkerThreadTest)
#include "worker_thread_test.moc"
