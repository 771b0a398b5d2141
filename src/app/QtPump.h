#pragma once
// Waits for a worker with a local event loop that the worker's finish wakes: the user interface
// stays live while the worker runs and the wait costs no processor time.
#include "common/WorkerFlags.h"

namespace tarrowby {

class QtPump : public Pump {
 public:
  void pumpUntilDone(WorkerFlags& flags) override;
};

}  // namespace tarrowby
