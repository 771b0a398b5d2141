#pragma once
// The "res" address scheme through which the history page reaches its resources
// (res://<program path>/<name>).
class QWebEngineProfile;

namespace tarrowby {

// Makes the "res" scheme known to the browser engine. Must run before the QApplication is
// created (the program's main() calls it first); later calls do nothing.
void RegisterHistoryScheme();

// Serves the page resources under "res" in the profile, once.
void InstallHistoryResources(QWebEngineProfile* profile);

}  // namespace tarrowby
