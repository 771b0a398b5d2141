// QtPump with real worker threads: the user interface keeps running while the worker works,
// the waiting thread sleeps in its event loop, and a worker already done is not waited for.
#include <QAbstractEventDispatcher>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <thread>

#include "app/QtPump.h"

using namespace tarrowby;

class PumpTest : public QObject {
  Q_OBJECT

 private slots:
  void theInterfaceStaysLiveAndTheWaitSleeps() {
    WorkerFlags flags;
    flags.clear();
    std::atomic<bool> release{false};
    std::thread worker([&] {
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      flags.finish(42);
    });

    // The worker is released only by the user-interface thread's own timer: the pump must
    // keep dispatching events for the wait to end at all.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(2);
    connect(&ticker, &QTimer::timeout, [&] {
      if (++ticks == 5) release = true;
    });
    ticker.start();
    int blocks = 0;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    auto watch = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] { ++blocks; });

    QtPump pump;
    pump.pumpUntilDone(flags);
    disconnect(watch);
    worker.join();

    QVERIFY(flags.isDone());
    QCOMPARE(flags.result(), 42);
    QVERIFY(ticks >= 5);
    // Between the ticks the thread waited for events rather than polling for them.
    QVERIFY(blocks >= 1);
  }

  void aWorkerAlreadyDoneIsNotWaitedFor() {
    WorkerFlags flags;
    flags.finish(-3);
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    QtPump pump;
    pump.pumpUntilDone(flags);
    QCOMPARE(flags.result(), -3);
    QVERIFY(!ran);  // no event loop ran
    QTRY_VERIFY(ran);
  }

  void finishingWhileThePumpStartsNeverHangs() {
    QtPump pump;
    for (int round = 0; round < 300; ++round) {
      WorkerFlags flags;
      flags.clear();
      std::thread worker([&flags, round] {
        if (round % 3 == 1) std::this_thread::yield();
        if (round % 3 == 2) std::this_thread::sleep_for(std::chrono::microseconds(50));
        flags.finish(round);
      });
      pump.pumpUntilDone(flags);
      QCOMPARE(flags.result(), round);
      worker.join();
    }
  }
};

QTEST_MAIN(PumpTest)
#include "pump_test.moc"
