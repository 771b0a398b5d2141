#pragma once
// What the loader views need of the main frame: its connect and disconnect flows, the posted
// Logout command, the history it keeps, the logged-in user, the phone link, the server
// settings, the wait display and the ways it waits and asks. CMainFrame implements it; the
// tests implement it over a real PhoneLink and a real DownloadHistory.
#include <string>

#include "common/Clock.h"
#include "common/Prompter.h"
#include "common/WaitHost.h"
#include "common/WorkerFlags.h"

namespace tarrowby {

class DownloadHistory;
class PhoneLink;
struct ServerContext;

class LoaderFrame {
 public:
  virtual ~LoaderFrame() = default;
  virtual int OnConnect() = 0;      // the frame's connect flow; 1 when connected
  virtual void OnDisconnect() = 0;  // the frame's disconnect flow
  virtual void PostLogout() = 0;    // queues the Logout command: it runs after the
                                    // current handler has returned
  virtual void MarkHistoryStale() = 0;
  virtual DownloadHistory& history() = 0;  // AddDownload after an accepted report
  virtual std::string userName() const = 0;
  virtual PhoneLink& phoneLink() = 0;
  virtual ServerContext& serverContext() = 0;  // each run opens its own ServerConnection
  virtual WaitHost& waitHost() = 0;            // beginWait/endWait and the wait's detail line
  virtual Pump& pump() = 0;                    // waits for the install worker
  virtual Prompter& prompter() = 0;
  virtual Clock& clock() = 0;  // the moment a report was accepted

  // Each file's outcome as a run goes. InstallDone: the install request's result code (0
  // installed), or the code of the run's own refusal before the request (41 name too long,
  // 10 or 5 file unreadable). ReportDone: the report's result (1 accepted, -1 refused as
  // disabled, 0 not answered). The window tells the user through its messages alone; the
  // command line lists these per phone and file.
  virtual void InstallDone(const std::string& path, int code) { (void)path, (void)code; }
  virtual void ReportDone(const std::string& path, int result) { (void)path, (void)result; }
};

}  // namespace tarrowby
