#pragma once
// The phone's side of the line protocol: takes the frames the library sends and decides
// the answer, with the checks a phone makes and the faults the script asks for.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Faults.h"
#include "Profile.h"
#include "Store.h"
#include "vesk/wire/Frame.h"
#include "vesk/wire/Messages.h"

namespace vesk::virtualphone {

class PhoneService {
 public:
  using LogFn = std::function<void(const std::string&)>;
  PhoneService(Profile profile, Store& store, FaultScript& faults, bool usb, LogFn log);

  enum class Action { Answer, Silent, Hangup };
  struct Outcome {
    Action action = Action::Silent;
    std::vector<std::uint8_t> bytes;  // the reply frame for Answer
  };
  // One frame from the line (or a frame whose checksum failed).
  Outcome handle(wire::FrameParser::Result result, const wire::Frame& frame);
  // The line was dropped: a transfer in progress is lost.
  void lineDropped();

  // The device-information text: data total, data free, program total, program free and
  // the four version texts.
  std::string deviceInfoText() const;

 private:
  struct Transfer {
    bool active = false;
    wire::TransferHeader header;
    std::vector<std::uint8_t> bytes;
    std::uint64_t wire = 0;  // frame bytes both ways since the transfer's header
    bool hangupOnData = false;
  };

  Outcome answer(const wire::Frame& request, std::int32_t code, const std::string& text,
                 std::vector<std::uint8_t> data = {});
  Outcome serve(const wire::Frame& f, const std::string& name, bool hangupInTransfer);
  Outcome begin(const wire::Frame& f, const wire::TransferHeader& h, bool hangupInTransfer);
  Outcome data(const wire::Frame& f);
  Outcome commit(const wire::Frame& f);
  // The library stopped the transfer: what came of it is dropped, nothing is stored.
  Outcome abort(const wire::Frame& f);
  std::int32_t checkApplication(std::string& text);
  std::int32_t checkContent(ContentKind kind, std::string& text);

  Profile profile_;
  Store& store_;
  FaultScript& faults_;
  bool usb_;
  LogFn log_;
  Transfer transfer_;
};

// The request name a transfer header stands for in the log and the fault script.
std::string transferRequestName(std::int32_t type);

}  // namespace vesk::virtualphone
