#include "Transfer.h"

#include <unistd.h>

#include <cerrno>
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

TransferResult sendTransfer(SerialLine& line, std::int32_t type,
                            const std::vector<TransferPart>& parts, int timeoutMs) {
  wire::TransferHeader header;
  header.type = type;
  for (const auto& p : parts) header.files.push_back({p.name, p.size});
  const auto head = wire::encodeTransferHeader(header);

  wire::Reply reply;
  LineStatus s = line.exchange(wire::Kind::Begin, head.data(), head.size(), timeoutMs, reply);
  if (s != LineStatus::Ok) return {channelCode(s), channelText(s, timeoutMs)};
  if (reply.code != 0) return {reply.code, reply.text};

  for (const auto& part : parts) {
    std::uint32_t sent = 0;
    while (sent < part.size) {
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
          return {VUSB_ERR_READ_FILE,
                  part.name + ": " + (n == 0 ? "shorter than it was" : std::strerror(errno))};
        }
        s = line.exchangePrepared(wire::Kind::Data, want, timeoutMs, reply);
      } else {
        s = line.exchange(wire::Kind::Data, part.memory + sent, want, timeoutMs, reply);
      }
      if (s != LineStatus::Ok) return {channelCode(s), channelText(s, timeoutMs)};
      if (reply.code != 0) return {reply.code, reply.text};
      sent += std::uint32_t(want);
    }
  }
  s = line.exchange(wire::Kind::Commit, nullptr, 0, timeoutMs, reply);
  if (s != LineStatus::Ok) return {channelCode(s), channelText(s, timeoutMs)};
  return {reply.code, reply.text};
}

}  // namespace vesk
