/*
 * Creates one libcurl share handle for cookies, whose lock callbacks map each kind of shared data
 * to its own mutex in this jar.
 */
#include "CookieJar.h"

#include "siteclient/CurlGlobal.h"

namespace tarrowby {

CookieJar::CookieJar() {
  InitCurlOnce();
  share_ = curl_share_init();
  if (!share_) return;
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieJar::lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieJar::unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

CookieJar::~CookieJar() {
  if (share_) curl_share_cleanup(share_);
}

void CookieJar::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  // A data kind outside the mutex array is ignored, so it locks nothing.
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) static_cast<CookieJar*>(self)->mutexes_[data].lock();
}

void CookieJar::unlock(CURL*, curl_lock_data data, void* self) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST)
    static_cast<CookieJar*>(self)->mutexes_[data].unlock();
}

}  // namespace tarrowby
