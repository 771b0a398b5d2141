// The virtual phone's side of the line under libFuzzer: arbitrary bytes from the line go
// through the frame parser into the request handling, exactly as tarrowby-phone serves them.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vesk/virtualphone/ContentChecks.h"
#include "vesk/virtualphone/Faults.h"
#include "vesk/virtualphone/PhoneService.h"
#include "vesk/virtualphone/Profile.h"
#include "vesk/virtualphone/Store.h"
#include "vesk/wire/Frame.h"

namespace {

struct Phone {
  Phone() {
    char folder[] = "/tmp/fuzz-vesk-phone-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    std::string error;
    if (!store.open(folder, error)) std::abort();
    this->folder = folder;
  }
  ~Phone() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
  vesk::virtualphone::Store store;
  vesk::virtualphone::FaultScript faults;
  vesk::virtualphone::PhoneService service{vesk::virtualphone::defaultProfile(), store, faults,
                                           false, [](const std::string&) {}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Phone phone;
  vesk::wire::FrameParser parser;
  // Half the inputs meet a line that just started over (the phone after a hang-up), where
  // the parser skips to the next sound frame.
  if (size > 0 && (data[size - 1] & 1)) parser.clear();
  // Feed in two pieces, as reads from a line split anywhere.
  const std::size_t half = size / 2;
  parser.feed(data, half);
  vesk::wire::Frame frame;
  for (int round = 0; round < 2; ++round) {
    for (;;) {
      const auto result = parser.next(frame);
      if (result == vesk::wire::FrameParser::Result::None) break;
      phone.service.handle(result, frame);
    }
    if (round == 0) parser.feed(data + half, size - half);
  }
  phone.service.lineDropped();
  // The content checks see the same bytes as a transfer's payload would bring them.
  vesk::virtualphone::JadInfo jad;
  vesk::virtualphone::parseJad(std::string(reinterpret_cast<const char*>(data), size), jad);
  vesk::virtualphone::isMidiType0(data, size);
  vesk::virtualphone::isGif(data, size);
  return 0;
}
