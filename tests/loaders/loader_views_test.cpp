#include <QtTest>
class T : public QObject { Q_OBJECT };
QTEST_MAIN(T)
#include "loader_views_test.moc"
