/*
 * Draws progress to one stream under one lock. ProgressLines keeps a live line per COM port, kept
 * in port order by the map, and redraws that block in place with ANSI escapes, or writes JSON
 * lines in json mode. PhoneProgress is the per-phone wait host: it turns transfer updates into
 * that phone's live line, or into throttled JSON objects carrying the IMEI set after connect.
 */
#include "Progress.h"

#include "JsonWriter.h"

namespace tarrowby {

ProgressLines::ProgressLines(ProgressMode mode, std::FILE* out, int width)
    : mode_(mode), out_(out), width_(width > 20 ? width : 20) {}

std::string ProgressLines::fit(const std::string& text) const {
  // One column short of the width: a line that fills it would wrap on some terminals.
  const std::size_t room = static_cast<std::size_t>(width_ - 1);
  // A width of 80 gives room for 79 characters; longer text is cut, not wrapped.
  return text.size() <= room ? text : text.substr(0, room);
}

void ProgressLines::redraw() {
  std::string block;
  // Back to the first live line, then everything below it is drawn anew.
  if (drawn_ > 0) block += "\r\x1b[" + std::to_string(drawn_) + "A";
  block += "\r\x1b[J";
  for (const auto& entry : live_) block += fit(entry.second) + "\n";
  drawn_ = static_cast<int>(live_.size());
  std::fputs(block.c_str(), out_);
  std::fflush(out_);
}

void ProgressLines::say(const std::string& line) {
  if (mode_ != ProgressMode::Terminal) return;
  std::lock_guard lock(mutex_);
  // The message takes the place of the live lines, which are drawn again beneath it.
  if (drawn_ > 0) std::fprintf(out_, "\r\x1b[%dA\x1b[J", drawn_);
  std::fprintf(out_, "%s\n", line.c_str());
  // The live lines were just erased, so redraw must not move up over the message line.
  drawn_ = 0;
  redraw();
}

void ProgressLines::setLive(int port, const std::string& text) {
  if (mode_ != ProgressMode::Terminal) return;
  std::lock_guard lock(mutex_);
  live_[port] = text;
  redraw();
}

void ProgressLines::json(const std::string& object) {
  if (mode_ != ProgressMode::Json) return;
  std::lock_guard lock(mutex_);
  std::fprintf(out_, "%s\n", object.c_str());
  std::fflush(out_);
}

PhoneProgress::PhoneProgress(ProgressLines& lines, int port)
    : lines_(lines), port_(port), phone_("COM" + std::to_string(port)) {}

void PhoneProgress::setImei(const std::string& imei) {
  std::lock_guard lock(mutex_);
  imei_ = imei;
}

void PhoneProgress::say(const std::string& text) { lines_.say(phone_ + ": " + text); }

std::string PhoneProgress::LiveText(const std::string& phone, const std::string& fileName,
                                    const TransferMeter& meter) {
  // permille 425 shows as 42%; the division drops the tenth.
  std::string text = phone + "  " + fileName + "  " + std::to_string(meter.permille() / 10) + "%";
  if (const auto rate = meter.rate()) text += "  " + RateText(*rate);
  // A finished transfer shows "done" in place of the time left.
  if (meter.total() > 0 && meter.sent() >= meter.total()) return text + "  done";
  if (const auto left = meter.secondsLeft()) text += "  " + ShortDurationText(*left) + " left";
  return text;
}

std::string PhoneProgress::JsonText(int port, const std::string& imei, const std::string& fileName,
                                    std::uint64_t bytes, std::uint64_t total) {
  JsonWriter json;
  json.beginObject()
      .field("port", port)
      .field("imei", imei)
      .field("file", fileName)
      .field("bytes", static_cast<std::int64_t>(bytes))
      .field("total", static_cast<std::int64_t>(total))
      .endObject();
  return json.text();
}

void PhoneProgress::showTransfer(const TransferProgress& progress) {
  if (!lines_.enabled()) return;
  const auto now = TransferMeter::Clock::now();
  std::lock_guard lock(mutex_);
  // A new file name, or a sent count lower than before, starts a new transfer.
  if (progress.fileName != fileName_ || progress.sent < meter_.sent()) {
    fileName_ = progress.fileName;
    started_ = now;
  }
  meter_.update(progress.sent, progress.total, now);
  const bool end = progress.sent >= progress.total;
  if (lines_.mode() == ProgressMode::Terminal) {
    lines_.setLive(port_, LiveText(phone_, fileName_, meter_));
    return;
  }
  // A build server gets a few updates a second at most, and every file's end.
  if (!end && jsonSent_ && now - lastJson_ < kJsonInterval) return;
  jsonSent_ = true;
  lastJson_ = now;
  lines_.json(JsonText(port_, imei_, fileName_, progress.sent, progress.total));
}

void PhoneProgress::endTransfer() {
  if (lines_.mode() != ProgressMode::Terminal) return;
  std::lock_guard lock(mutex_);
  // Nothing is shown when no transfer is under way; a transfer that stopped short leaves "not sent
  // in full" as the phone's live line.
  if (fileName_.empty()) return;
  if (meter_.total() == 0 || meter_.sent() < meter_.total())
    lines_.setLive(port_, phone_ + "  " + fileName_ + "  not sent in full");
  fileName_.clear();
  meter_.reset();
}

}  // namespace tarrowby
