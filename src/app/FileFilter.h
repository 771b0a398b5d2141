#pragma once
// Open-file filters written as "description|patterns|...||" (e.g. "J2ME Applications|*.jad||",
// several patterns separated by ";") turned into Qt's name filters ("J2ME Applications (*.jad)").
#include <QStringList>

#include <string>

namespace tarrowby {

QStringList NameFiltersFromPattern(const std::string& filter);

}  // namespace tarrowby
