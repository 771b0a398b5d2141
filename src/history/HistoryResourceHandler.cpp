#include "HistoryResourceHandler.h"

#include <algorithm>

#include <QBuffer>
#include <QFile>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

namespace tarrowby {

HistoryResourceHandler::Resource HistoryResourceHandler::find(const QString& addressPath) {
  static const struct {
    const char* name;
    const char* mime;
  } kResources[] = {
      {"BLANK.HTM", "text/html"},
      {"TOOLS.JS", "application/javascript"},
      {"PLUS.GIF", "image/gif"},
      {"MINUS.GIF", "image/gif"},
  };
  // The program path in front may hold either kind of separator.
  const qsizetype cut = std::max(addressPath.lastIndexOf('/'), addressPath.lastIndexOf('\\'));
  const QString name = addressPath.mid(cut + 1);
  for (const auto& r : kResources) {
    if (name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0)
      return {QStringLiteral(":/history/") + QLatin1String(r.name), r.mime};
  }
  return {};
}

void HistoryResourceHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const Resource resource = find(job->requestUrl().path(QUrl::FullyDecoded));
  QFile file(resource.path);
  if (resource.path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* buffer = new QBuffer(job);
  buffer->setData(file.readAll());
  job->reply(resource.mimeType, buffer);
}

}  // namespace tarrowby
