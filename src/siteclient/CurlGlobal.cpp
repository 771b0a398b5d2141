/*
 * call_once runs libcurl's global start-up a single time, even when threads race.
 */
#include "CurlGlobal.h"

#include <mutex>

#include <curl/curl.h>

namespace tarrowby {

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace tarrowby
