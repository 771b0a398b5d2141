/*
 * Runs the server and phone steps a download run shares, all through the frame's server context,
 * prompter, phone link, history and clock. A run opens its connection with OpenRunConnection,
 * checks the phone with EnsurePhoneConnected, reports each installed file with ReportInstall, and
 * may call Reconnect after a failed install.
 */
#include "RunSteps.h"

#include <ctime>
#include <limits>

#include "LoaderFrame.h"
#include "LoaderTexts.h"
#include "common/RevealText.h"
#include "history/DownloadHistory.h"
#include "phone/PhoneLink.h"
#include "siteclient/ServerConnection.h"

namespace tarrowby {

std::unique_ptr<ServerConnection> OpenRunConnection(LoaderFrame& frame) {
  auto server = std::make_unique<ServerConnection>(frame.serverContext());
  // Any result of Open other than 1 counts as failure.
  if (server->Open() != 1) {
    frame.prompter().message(loader_text::kServerOpenFailed, kAppCaption, Buttons::Ok);
    return nullptr;
  }
  return server;
}

bool EnsurePhoneConnected(LoaderFrame& frame) {
  if (frame.phoneLink().IsConnected()) return true;
  return frame.OnConnect() == 1;
}

bool ReportInstall(LoaderFrame& frame, ServerConnection& server, const std::string& path,
                   const std::string& fileName, std::int32_t fileSize) {
  PhoneIdentity identity{};
  frame.phoneLink().CopyIdentity(identity);
  const int result = server.ReportUpdate(identity, frame.userName(), fileName, fileSize);
  // The frame hears every result, accepted or not, before the outcome is acted on.
  frame.ReportDone(path, result);
  if (result == 1) {
    const std::time_t now = static_cast<std::time_t>(frame.clock().nowSeconds());
    std::tm local{};
    localtime_r(&now, &local);
    // The record holds 20 characters of the name; the server has had it whole.
    frame.history().AddDownload(MakeDownloadRecord(fileName, fileSize, FormatDownloadDate(local)),
                                identity);
    return true;
  }
  // Result -1 shows the disabled message; any other result but 1 shows the general failure text.
  const std::string message = result == -1 ? RevealText(Protected::ReportDisabledMessage)
                                           : std::string(loader_text::kReportFailed);
  frame.prompter().message(message, kAppCaption, Buttons::Ok);
  // Both kinds of refusal end with Logout posted.
  frame.PostLogout();
  return false;
}

bool Reconnect(LoaderFrame& frame) {
  frame.OnDisconnect();
  return frame.OnConnect() == 1;
}

std::int32_t ReportedSize(std::uint64_t bytes) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
  // A 5000000000-byte file is reported as 2147483647.
  return static_cast<std::int32_t>(bytes > kMax ? kMax : bytes);
}

}  // namespace tarrowby
