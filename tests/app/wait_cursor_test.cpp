// The wait cursor as the window shows it: the override cursor, set and taken back in order
// whether the calls come from the user-interface thread or from a worker.
#include <QtTest>

#include <thread>

#include "app/QtWaitCursor.h"

using namespace tarrowby;

class WaitCursorTest : public QObject {
  Q_OBJECT

 private slots:
  void showAndHideFromEitherThread() {
    QtWaitCursor cursor;
    QVERIFY(!QGuiApplication::overrideCursor());
    cursor.show();
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    cursor.hide();
    QVERIFY(!QGuiApplication::overrideCursor());

    std::thread([&] { cursor.show(); }).join();
    QTRY_VERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    std::thread([&] { cursor.hide(); }).join();
    QTRY_VERIFY(!QGuiApplication::overrideCursor());

    // A worker that shows and hides before the window gets to it leaves nothing behind.
    std::thread([&] {
      cursor.show();
      cursor.hide();
    }).join();
    QCoreApplication::processEvents();
    QVERIFY(!QGuiApplication::overrideCursor());
  }
};

QTEST_MAIN(WaitCursorTest)
#include "wait_cursor_test.moc"
