#pragma once
// A loader session with the application loader over a plain form: the frame's connect flow
// shows the phone's figures in the view and its disconnect flow clears them, as the main
// frame does.
#include <ctime>
#include <string>
#include <vector>

#include "LoaderSession.h"
#include "TestForms.h"
#include "loaders/ApplicationLoader.h"

namespace tarrowby::test {

inline std::string LocalDateText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return FormatDownloadDate(local);
}

struct ApplicationSession : LoaderSession {
  explicit ApplicationSession(int phoneLimit = 3, PhoneOptions phoneOptions = {})
      : LoaderSession(phoneLimit, std::move(phoneOptions)), loader(frame, form) {
    frame.afterConnect = [this] {
      loader.ShowSpace();
      loader.ShowVersions();
    };
    frame.afterDisconnect = [this] {
      loader.ClearDirectory();
      loader.ClearSpace();
      loader.ClearVersions();
    };
    loader.OnInitialUpdate();
  }

  std::vector<std::string> installsOnPhone() const {
    std::vector<std::string> names;
    const std::string log = phone.log();
    const std::string marker = "request install ";
    for (std::size_t at = log.find(marker); at != std::string::npos;
         at = log.find(marker, at + 1)) {
      const std::size_t end = log.find(' ', at + marker.size());
      names.push_back(log.substr(at + marker.size(), end - at - marker.size()));
    }
    return names;
  }

  TestApplicationForm form;
  ApplicationLoader loader;
};

}  // namespace tarrowby::test
