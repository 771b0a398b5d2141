/*
 * Maps line statuses to library codes and messages, and sends a transfer. sendTransfer sends a
 * Begin carrying the encoded header, then each part as Data exchanges of at most wire::kChunk
 * bytes, then a Commit. It stops at the first line failure or nonzero reply code. ProgressReport
 * limits how often the watch hears progress. stopAsked is checked before Begin, before each piece
 * and before Commit, and a stop after Begin is sent to the phone through dropOnPhone.
 */
#include "Transfer.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "vesk/vusb.h"

namespace vesk {

std::int32_t channelCode(LineStatus status) {
  switch (status) {
    case LineStatus::Ok:
      return VUSB_OK;
    case LineStatus::Timeout:
    case LineStatus::HungUp:
      return VUSB_ERR_NOT_RESPONDING;
    case LineStatus::Garbled:
      return VUSB_ERR_INVALID_RESPONSE;
  }
  // Reached only by a status value outside the listed enumerators.
  return VUSB_ERR_INTERNAL;
}

std::string channelText(LineStatus status, int timeoutMs) {
  switch (status) {
    case LineStatus::Ok:
      return "";
    case LineStatus::Timeout:
      return "no answer from the phone within " + std::to_string(timeoutMs) + " ms";
    case LineStatus::HungUp:
      return "the line to the phone was dropped";
    case LineStatus::Garbled:
      return "the phone's answer could not be read";
  }
  return "";
}

namespace {

using Clock = std::chrono::steady_clock;

// Tells the watch how far the transfer is: at the start, then no more often than the
// interval, and once at the end.
class ProgressReport {
 public:
  ProgressReport(const VeskTransferWatch* watch, std::uint64_t total)
      : watch_(watch && watch->progress ? watch : nullptr), total_(total) {}

  void start() { tell(0); }
  void piece(std::uint64_t sent) {
    // The final amount is always reported; earlier amounts only once VESK_PROGRESS_INTERVAL_MS has
    // passed since the last report.
    if (sent >= total_) return tell(sent);
    if (watch_ && Clock::now() - last_ >= std::chrono::milliseconds(VESK_PROGRESS_INTERVAL_MS))
      tell(sent);
  }

 private:
  void tell(std::uint64_t sent) {
    if (!watch_) return;
    last_ = Clock::now();
    watch_->progress(watch_->context, sent, total_);
  }

  const VeskTransferWatch* watch_;
  std::uint64_t total_;
  Clock::time_point last_{};
};

bool stopAsked(const VeskTransferWatch* watch) {
  // A null watch or a null stopRequested never stops the transfer.
  return watch && watch->stopRequested && watch->stopRequested(watch->context) != 0;
}

// Tells the phone to drop what it has of the transfer. Its answer changes nothing: a phone
// that misses it drops the transfer at the next header anyway.
void dropOnPhone(SerialLine& line, int timeoutMs) {
  wire::Reply reply;
  // Waits at most 1000 ms, and the result is ignored.
  line.exchange(wire::Kind::Abort, nullptr, 0, timeoutMs < 1000 ? timeoutMs : 1000, reply);
}

}  // namespace

TransferResult sendTransfer(SerialLine& line, std::int32_t type,
                            const std::vector<TransferPart>& parts, int timeoutMs,
                            const VeskTransferWatch* watch) {
  const TransferResult stopped{VESK_ERR_STOPPED, "stopped by the user"};
  // Stopping before Begin returns without sending anything to the phone.
  if (stopAsked(watch)) return stopped;
  wire::TransferHeader header;
  header.type = type;
  std::uint64_t total = 0;
  for (const auto& p : parts) {
    header.files.push_back({p.name, p.size});
    // The total is 64-bit, so several parts of nearly 4 GiB each cannot overflow it.
    total += p.size;
  }
  const auto head = wire::encodeTransferHeader(header);

  wire::Reply reply;
  LineStatus s = line.exchange(wire::Kind::Begin, head.data(), head.size(), timeoutMs, reply);
  if (s != LineStatus::Ok) return {channelCode(s), channelText(s, timeoutMs)};
  // A refusal from the phone is returned as the phone's own code and text.
  if (reply.code != 0) return {reply.code, reply.text};

  ProgressReport progress(watch, total);
  progress.start();
  std::uint64_t done = 0;
  for (const auto& part : parts) {
    std::uint32_t sent = 0;
    while (sent < part.size) {
      if (stopAsked(watch)) {
        dropOnPhone(line, timeoutMs);
        return stopped;
      }
      // Full chunks are sent first, and the last piece is whatever is left of the part.
      const std::size_t want = std::min<std::size_t>(wire::kChunk, part.size - sent);
      if (part.fd >= 0) {
        // Read straight into the frame; never more than the piece.
        std::uint8_t* piece = line.payloadSpace(want);
        std::size_t got = 0;
        while (got < want) {
          const ssize_t n = ::read(part.fd, piece + got, want - got);
          if (n > 0) {
            got += std::size_t(n);
            continue;
          }
          if (n < 0 && errno == EINTR) continue;
          // A read of 0 means the file ended before its stated size. The phone is told to drop the
          // transfer before the error is returned.
          const std::string why = n == 0 ? "shorter than it was" : std::strerror(errno);
          dropOnPhone(line, timeoutMs);
          return {VUSB_ERR_READ_FILE, part.name + ": " + why};
        }
        s = line.exchangePrepared(wire::Kind::Data, want, timeoutMs, reply);
      } else {
        s = line.exchange(wire::Kind::Data, part.memory + sent, want, timeoutMs, reply);
      }
      // Line failures and refusals return at once, without sending Abort.
      if (s != LineStatus::Ok) return {channelCode(s), channelText(s, timeoutMs)};
      if (reply.code != 0) return {reply.code, reply.text};
      sent += std::uint32_t(want);
      done += want;
      progress.piece(done);
    }
  }
  // With no bytes at all, no piece was ever reported, so 0 of 0 is reported here.
  if (total == 0) progress.piece(0);
  if (stopAsked(watch)) {
    dropOnPhone(line, timeoutMs);
    return stopped;
  }
  s = line.exchange(wire::Kind::Commit, nullptr, 0, timeoutMs, reply);
  if (s != LineStatus::Ok) return {channelCode(s), channelText(s, timeoutMs)};
  // The Commit reply's code and text are the transfer's result.
  return {reply.code, reply.text};
}

}  // namespace vesk
