#pragma once
// Whether the developer server can be reached at all: a plain connection to the host and port
// of the site URL, nothing sent. The start-up tells an unreachable server apart from one that
// answers "getds" badly this way.
#include <string>

namespace tarrowby {

// True when a connection to the site's host and port opens, or when the requests go through a
// proxy (https_proxy, all_proxy; no_proxy honoured): the server is then not reached directly
// and the request itself must tell. False for an unusable URL or a connection that fails.
bool ServerReachable(const std::string& siteUrl);

// Whether the environment sends requests to this host through a proxy.
bool ProxyAppliesTo(const std::string& host);

}  // namespace tarrowby
