#pragma once
// The application-wide state that the start-up fills and the frame, the views and every server
// connection read: the server's address, the logged-in account's rights, the proxy
// credentials that worked, the usable COM ports, the connection settings and the body the
// server gave at start-up.
#include <cstdint>
#include <vector>

#include "prefs/AppSettings.h"
#include "siteclient/CookieJar.h"
#include "siteclient/ServerConnection.h"

namespace tarrowby {

struct AppState {
  AppState() {
    server.rememberedProxy = &proxy;
    server.cookies = &cookies;
  }
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // m_ringTonesAllowed and m_wallpaperAllowed: written by the login, cleared by the logout.
  AccountRights rights;
  // m_proxyUser and m_proxyPassword: kept in memory until the process ends, never stored.
  ProxyCredentials proxy;
  // The session cookies of the logged-in account.
  CookieJar cookies;
  // m_siteUrl (with the optional CA file) and what every connection borrows; its prompter and
  // clock are set by the start-up.
  ServerContext server;
  // m_comPorts: the port numbers found free at start, in the library's order.
  std::vector<std::uint8_t> comPorts;
  AppSettings settings;
  // The "getds" body: kept as data until the exit, never executed.
  std::vector<std::uint8_t> revealRoutine;
};

}  // namespace tarrowby
