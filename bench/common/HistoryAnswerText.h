#pragma once
// A download-history answer as the developer server writes it, for the benchmarks that read
// one: the status, the phone limit and the entry count, then the entries with each phone's
// downloads together, ten downloads to a phone.
#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace tarrowby::bench {

inline std::string MakeHistoryAnswer(int entries, int perPhone = 10) {
  std::string out =
      "<wddxPacket version='1.0'><header></header><data><struct>"
      "<var name='status'><string>VALID</string></var>"
      "<var name='phone_limit'><number>5</number></var>"
      "<var name='num_entries'><number>" +
      std::to_string(entries) +
      "</number></var>"
      "<var name='ENTRIES'><array length='" +
      std::to_string(entries) + "'>";
  char buffer[512];
  for (int i = 0; i < entries; ++i) {
    std::snprintf(buffer, sizeof buffer,
                  "<struct><var name='imei'><string>35%013d</string></var>"
                  "<var name='filename'><string>game%05d.jad</string></var>"
                  "<var name='filesize'><number>%d</number></var>"
                  "<var name='DATE'><string>12/05/2002 14:%02d</string></var></struct>",
                  i / perPhone, i, 1000 + i, i % 60);
    out += buffer;
  }
  out += "</array></var></struct></data></wddxPacket>";
  return out;
}

// The answer with this many entries, made once per program.
inline const std::string& HistoryAnswer(int entries, int perPhone = 10) {
  static std::map<std::pair<int, int>, std::string> answers;
  auto found = answers.find({entries, perPhone});
  if (found == answers.end())
    found =
        answers.emplace(std::pair{entries, perPhone}, MakeHistoryAnswer(entries, perPhone)).first;
  return found->second;
}

}  // namespace tarrowby::bench
