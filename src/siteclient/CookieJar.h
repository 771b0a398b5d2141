#pragma once
// The session cookies every connection of the process shares: the server answers a login
// with a session cookie and wants it back on "history" and "update". Connections run on
// different threads, one at a time; the share still locks, so an overlap cannot corrupt it.
// The cookies live in memory only and go away with the jar.
#include <mutex>

#include <curl/curl.h>

namespace tarrowby {

class CookieJar {
 public:
  CookieJar();
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // The share handle to attach to an easy handle; null when it could not be created.
  CURLSH* share() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  CURLSH* share_ = nullptr;
  std::mutex mutexes_[CURL_LOCK_DATA_LAST];  // one per kind of shared data
};

}  // namespace tarrowby
