#include "PictureResources.h"

#include <QtGlobal>
#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterPictureResources() { Q_INIT_RESOURCE(picture); }

namespace tarrowby {

void InitPictureResources() {
  static std::once_flag once;
  std::call_once(once, RegisterPictureResources);
}

}  // namespace tarrowby
