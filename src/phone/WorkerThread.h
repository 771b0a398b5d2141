#pragma once
// One short-lived worker: started on a new thread, waited for by the calling thread through the
// pump (which keeps the user interface live), and gone when this returns.
#include <functional>

#include "common/WorkerFlags.h"

namespace tarrowby {

// Clears the flags, runs body on a new thread (its result written before done), waits through
// the pump until done and returns the result.
int RunWorker(Pump& pump, WorkerFlags& flags, const std::function<int()>& body);

}  // namespace tarrowby
