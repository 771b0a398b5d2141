#pragma once
// The picture control's debug trace: its failure texts go to standard error in a debug build
// and nowhere in a release build. The user is never shown them.
#include <cstdio>

namespace tarrowby {

template <typename... Args>
void PictureTrace(const char* format, Args... args) {
#ifdef NDEBUG
  (void)format;
  ((void)args, ...);
#else
  if constexpr (sizeof...(Args) == 0) {
    std::fputs(format, stderr);
  } else {
    std::fprintf(stderr, format, args...);
  }
#endif
}

}  // namespace tarrowby
