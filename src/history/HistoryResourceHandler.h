#pragma once
// Answers res://<anything>/<name> with the history page's resource of that name
// ("BLANK.HTM", "TOOLS.JS", "PLUS.GIF", "MINUS.GIF"), the name matched in any letter case,
// and res://<anything>/rows/<view>/<generation>/<k>/<from>/<to> with rows of a group of the
// page that view shows.
#include <cstdint>
#include <string>

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

namespace tarrowby {

// A view whose page asks for its groups' rows. Implemented by CHistoryView; used on the
// user-interface thread only.
class HistoryRowsSource {
 public:
  virtual ~HistoryRowsSource() = default;
  // Rows from..to of group k (from 1) of the page drawn from this generation of the history;
  // false when that page is no longer the history's.
  virtual bool rowsHtml(std::uint64_t generation, int k, std::size_t from, std::size_t to,
                        std::string& out) const = 0;
};

// The number under which a view's rows are asked for, and its end.
int RegisterRowsSource(HistoryRowsSource* source);
void UnregisterRowsSource(int number);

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
