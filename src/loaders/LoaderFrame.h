#pragma once
// What the loader views need of the main frame: its connect and disconnect flows, the posted
// Logout command, the history it keeps, the logged-in user, the phone link, the server
// settings, the wait display and the ways it waits and asks. CMainFrame implements it; the
// tests implement it over a real PhoneLink and a real DownloadHistory.
#include <string>

#include "Clock.h"
#include "Prompter.h"
#include "WaitHost.h"
#include "WorkerFlags.h"

namespace tarrowby {

class DownloadHistory;
class PhoneLink;
struct ServerContext;

class LoaderFrame {
 public:
  virtual ~LoaderFrame() = default;
  virtual int OnConnect() = 0;             // the frame's connect flow; 1 when connected
  virtual void OnDisconnect() = 0;         // the frame's disconnect flow
  virtual void PostLogout() = 0;           // queues the Logout command: it runs after the
                                           // current handler has returned
  virtual void MarkHistoryStale() = 0;
  virtual DownloadHistory& history() = 0;  // AddDownload after an accepted report
  virtual std::string userName() const = 0;
  virtual PhoneLink& phoneLink() = 0;
  virtual ServerContext& serverContext() = 0;  // each run opens its own ServerConnection
  virtual WaitHost& waitHost() = 0;        // beginWait/endWait and the wait's detail line
  virtual Pump& pump() = 0;                // waits for the install worker
  virtual Prompter& prompter() = 0;
  virtual Clock& clock() = 0;              // the moment a report was accepted
};

}  // namespace tarrowby
