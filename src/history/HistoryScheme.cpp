#include "HistoryScheme.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>

#include "HistoryResourceHandler.h"

// The page resources live in this library's Qt resources; a static library registers them
// itself.
static void loadHistoryResources() {
  static const bool loaded = [] {
    Q_INIT_RESOURCE(history);
    return true;
  }();
  (void)loaded;
}

namespace tarrowby {

void RegisterHistoryScheme() {
  if (!QWebEngineUrlScheme::schemeByName("res").name().isEmpty()) return;
  QWebEngineUrlScheme scheme("res");
  // res://<program path>/<name>: everything after "res:" is a path; the program path need
  // not look like a host name.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                  QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void InstallHistoryResources(QWebEngineProfile* profile) {
  loadHistoryResources();
  if (profile->urlSchemeHandler("res")) return;
  profile->installUrlSchemeHandler("res", new HistoryResourceHandler(profile));
}

}  // namespace tarrowby
