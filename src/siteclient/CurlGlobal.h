#pragma once
// libcurl's process-wide start-up, done once before the first handle is made. The
// application calls it at start-up, before any worker runs; the connection and the cookie
// jar call it as well, so a core used alone (tests, tools) needs nothing else.
namespace tarrowby {

void InitCurlOnce();

}  // namespace tarrowby
