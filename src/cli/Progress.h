#pragma once
// Progress on standard error while phones are loaded. On a terminal: which phone is connecting
// and, per phone, one live line (file, percent, rate, time left) redrawn in place. With
// --progress json: one JSON object a line per update (port, IMEI, file, bytes, total), at most
// four a second per phone and one at each file's end, for a build server to read. Otherwise
// nothing. Whole lines under one lock, so parallel phones never mix within a line.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "common/TransferMeter.h"
#include "common/WaitHost.h"

namespace tarrowby {

enum class ProgressMode { Off, Terminal, Json };

class ProgressLines {
 public:
  // width: the terminal's columns (lines are cut to fit, so redrawing in place holds).
  explicit ProgressLines(ProgressMode mode, std::FILE* out = stderr, int width = 80);
  ProgressMode mode() const { return mode_; }
  bool enabled() const { return mode_ != ProgressMode::Off; }

  // A message line (terminal only), above the live lines.
  void say(const std::string& line);
  // The live line of one phone (terminal only), redrawn in place.
  void setLive(int port, const std::string& text);
  // One JSON object line (json only).
  void json(const std::string& object);

 private:
  void redraw();  // under mutex_
  std::string fit(const std::string& text) const;

  ProgressMode mode_;
  std::FILE* out_;
  int width_;
  std::mutex mutex_;
  std::map<int, std::string> live_;  // by COM port
  int drawn_ = 0;                    // live lines on the screen below the messages
};

// One phone's wait display: it counts like the window's and turns what the install worker
// shows into the phone's live line or JSON objects.
class PhoneProgress : public CountingWaitHost {
 public:
  // A JSON update other than a file's end waits at least this long after the last one.
  static constexpr std::chrono::milliseconds kJsonInterval{250};

  PhoneProgress(ProgressLines& lines, int port);

  // The phone's IMEI once connected; JSON objects carry it.
  void setImei(const std::string& imei);
  void say(const std::string& text);

  void showTransfer(const TransferProgress& progress) override;
  void endTransfer() override;

  // The live line for a transfer: "COM3  Game.jad  42%  11.2 KB/s  About 12 s left".
  static std::string LiveText(const std::string& phone, const std::string& fileName,
                              const TransferMeter& meter);
  // The JSON object of one update.
  static std::string JsonText(int port, const std::string& imei, const std::string& fileName,
                              std::uint64_t bytes, std::uint64_t total);

 private:
  ProgressLines& lines_;
  int port_;
  std::string phone_;
  std::mutex mutex_;
  std::string imei_;
  std::string fileName_;
  TransferMeter meter_;
  bool jsonSent_ = false;
  TransferMeter::Clock::time_point lastJson_{};
  TransferMeter::Clock::time_point started_{};
};

}  // namespace tarrowby
