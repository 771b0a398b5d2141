#pragma once
// The animation thread's sense of time: it shows a frame, then waits out the frame's delay on
// the stop event. Tests put in a clock of their own to step or shorten the delays.
#include <cstdint>

#include "StopEvent.h"

namespace tarrowby {

class FrameClock {
 public:
  virtual ~FrameClock() = default;
  // Waits until the stop event is set or the delay has passed; true when the event is set.
  // Called on the animation thread only.
  virtual bool WaitFrameDelay(StopEvent& stop, std::uint32_t milliseconds) = 0;
};

// Real time.
class SystemFrameClock : public FrameClock {
 public:
  bool WaitFrameDelay(StopEvent& stop, std::uint32_t milliseconds) override {
    return stop.WaitFor(milliseconds);
  }
};

}  // namespace tarrowby
