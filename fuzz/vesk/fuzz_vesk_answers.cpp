// libvesk's reading of the phone's answers under libFuzzer: arbitrary bytes from the line
// through the frame parser, each frame read as a reply, and its data checked as a directory
// and as a device-information text.
#include <cstdint>
#include <string>

#include "vesk/src/Answers.h"
#include "vesk/wire/Frame.h"
#include "vesk/wire/Messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::wire::FrameParser parser;
  parser.feed(data, size);
  vesk::wire::Frame frame;
  for (;;) {
    const auto result = parser.next(frame);
    if (result == vesk::wire::FrameParser::Result::None) break;
    if (result != vesk::wire::FrameParser::Result::Frame) continue;
    vesk::wire::Reply reply;
    if (!vesk::wire::decodeReply(frame.payload.data(), frame.payload.size(), reply)) continue;
    vesk::isValidDirectory(reply.data.data(), reply.data.size());
    vesk::isValidDeviceInfo(std::string(reply.data.begin(), reply.data.end()));
  }
  // The raw bytes as answer data too, so the checks are reached without a valid frame.
  vesk::isValidDirectory(data, size);
  vesk::isValidDeviceInfo(std::string(reinterpret_cast<const char*>(data), size));
  vesk::wire::TransferHeader header;
  vesk::wire::decodeTransferHeader(data, size, header);
  return 0;
}
