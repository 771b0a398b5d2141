#pragma once
// Answers res://<anything>/<name> with the history page's resource of that name
// ("BLANK.HTM", "TOOLS.JS", "PLUS.GIF", "MINUS.GIF"), the name matched in any letter case.
#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

namespace tarrowby {

class HistoryResourceHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // The Qt resource and content type for the last part of an address; empty when none.
  struct Resource {
    QString path;
    QByteArray mimeType;
  };
  static Resource find(const QString& addressPath);
};

}  // namespace tarrowby
