#pragma once
// One QApplication for a GoogleTest program: made before the first test and deleted after the
// last, while Qt's own globals still exist. CTest runs it on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <functional>

namespace tarrowby::test {

class QtAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app = new QApplication(argc, argv); }
  void TearDown() override {
    delete app;
    app = nullptr;
  }
  static inline QApplication* app = nullptr;

 private:
  static inline int argc = 1;
  static inline char name[] = "picture_tests";
  static inline char* argv[] = {name, nullptr};
};

inline ::testing::Environment* const kQtAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

inline QApplication& TestApp() { return *QtAppEnvironment::app; }

// Runs the event loop until the condition holds or the time is up; the condition's last value.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
  return QTest::qWaitFor(condition, timeoutMs);
}

}  // namespace tarrowby::test
