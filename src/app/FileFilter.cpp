#include "FileFilter.h"

namespace tarrowby {

QStringList NameFiltersFromPattern(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList out;
  // Pairs of description and patterns, up to the empty field that ends the list.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& p : patterns) p = p.trimmed();
    patterns.removeAll(QString());
    if (description.isEmpty() && patterns.isEmpty()) break;
    if (patterns.isEmpty()) continue;
    const QString list = QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
    // A description that already shows its patterns is kept as it is.
    if (description.endsWith(list))
      out << description;
    else if (description.isEmpty())
      out << list;
    else
      out << description + QLatin1Char(' ') + list;
  }
  return out;
}

}  // namespace tarrowby
