/*
 * Answers requests for the "res" scheme. requestStarted first lets serveRows try the address as a
 * rows request, and otherwise maps the address's last part to one of four Qt resources through
 * find. Views that serve rows are kept in a process-wide map under a number handed out by
 * RegisterRowsSource, and serveRows calls the registered source's rowsHtml directly. A source
 * stays reachable through its number until UnregisterRowsSource erases it.
 */
#include "HistoryResourceHandler.h"

#include <algorithm>
#include <map>

#include <QBuffer>
#include <QFile>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

namespace tarrowby {
namespace {

// A function-local static, so the map exists on first use, whenever the first registration or
// request comes.
std::map<int, HistoryRowsSource*>& RowsSources() {
  static std::map<int, HistoryRowsSource*> sources;
  return sources;
}

// Serves rows/<view>/<generation>/<k>/<from>/<to>; false when the address is not one.
bool serveRows(const QString& addressPath, QWebEngineUrlRequestJob* job) {
  const QStringList parts = addressPath.split('/');
  // Only the last six parts are read, so any program path may stand before "rows";
  // "/C:/prog/rows/3/7/2/1/50" gives view 3, generation 7, group 2, rows 1 to 50.
  if (parts.size() < 6 || parts[parts.size() - 6] != QLatin1String("rows")) return false;
  bool ok[5];
  const qsizetype at = parts.size() - 5;
  const int view = parts[at].toInt(&ok[0]);
  const std::uint64_t generation = parts[at + 1].toULongLong(&ok[1]);
  const int k = parts[at + 2].toInt(&ok[2]);
  const qulonglong from = parts[at + 3].toULongLong(&ok[3]);
  const qulonglong to = parts[at + 4].toULongLong(&ok[4]);
  std::string rows;
  const auto source = RowsSources().find(view);
  // A part that is not a number, an unknown view, or a false from rowsHtml fails the job; true is
  // still returned so requestStarted does not also try the resource lookup.
  if (!(ok[0] && ok[1] && ok[2] && ok[3] && ok[4]) || source == RowsSources().end() ||
      !source->second->rowsHtml(generation, k, from, to, rows)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return true;
  }
  // Parented to the job, so the buffer is deleted with it.
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray::fromStdString(rows));
  job->reply("text/html", buffer);
  return true;
}

}  // namespace

int RegisterRowsSource(HistoryRowsSource* source) {
  // Numbers start at 1 and rise by one per call, so a number erased by UnregisterRowsSource is not
  // handed out again.
  static int next = 0;
  RowsSources()[++next] = source;
  return next;
}

void UnregisterRowsSource(int number) { RowsSources().erase(number); }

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
  // With no separator the cut is -1 and mid(0) keeps the whole path.
  const QString name = addressPath.mid(cut + 1);
  for (const auto& r : kResources) {
    if (name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0)
      return {QStringLiteral(":/history/") + QLatin1String(r.name), r.mime};
  }
  // An empty path means no match, which requestStarted checks.
  return {};
}

void HistoryResourceHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (serveRows(job->requestUrl().path(QUrl::FullyDecoded), job)) return;
  const Resource resource = find(job->requestUrl().path(QUrl::FullyDecoded));
  QFile file(resource.path);
  // Both an unknown name and a resource that cannot be opened end as UrlNotFound.
  if (resource.path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* buffer = new QBuffer(job);
  buffer->setData(file.readAll());
  job->reply(resource.mimeType, buffer);
}

}  // namespace tarrowby
