// The kernel tests' main: where no guest can be booted, the program says why in one line and
// ends with the code CTest counts as skipped, instead of passing with nothing tested.
#include <gtest/gtest.h>

#include <cstdio>

#include "KernelGuest.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (const std::string why = tarrowby::test::KernelGuest::unavailableReason(); !why.empty()) {
    std::printf("%s\n", why.c_str());
    return 77;
  }
  return RUN_ALL_TESTS();
}
