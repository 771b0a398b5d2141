#pragma once
// The wait cursor as Qt shows it: the application's override cursor. A call from a worker is
// handed to the user-interface thread and does not wait for it; shows and hides keep their
// order.
#include "common/WaitCursor.h"

namespace tarrowby {

class QtWaitCursor : public WaitCursor {
 public:
  void show() override;
  void hide() override;
};

}  // namespace tarrowby
