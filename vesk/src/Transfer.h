#pragma once
// Sending content to the phone: a header naming the files and their sizes, the bytes in
// pieces of wire::kChunk, each acknowledged, and a commit on which the phone gives its
// verdict. A watch hears the progress and may stop the transfer before any piece; a stopped
// transfer is dropped on the phone, never committed.
#include <cstdint>
#include <string>
#include <vector>

#include "SerialLine.h"
#include "vesk/vesk_transfer.h"

namespace vesk {

// One file of a transfer: from memory, or read from disk as it is sent.
struct TransferPart {
  std::string name;
  const std::uint8_t* memory = nullptr;  // used when fd < 0
  int fd = -1;
  std::uint32_t size = 0;
};

struct TransferResult {
  std::int32_t code = 0;  // the library's result code
  std::string text;       // the phone's words, or what went wrong here
};

// watch may be null.
TransferResult sendTransfer(SerialLine& line, std::int32_t type,
                            const std::vector<TransferPart>& parts, int timeoutMs,
                            const VeskTransferWatch* watch = nullptr);

// The result code for a line status that is not Ok.
std::int32_t channelCode(LineStatus status);
std::string channelText(LineStatus status, int timeoutMs);

}  // namespace vesk
