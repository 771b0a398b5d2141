// libFuzzer target: the developer server's reading of a request body (form decoding, then
// the WDDX packet), and the packet reader on its own; an answer built from what was read
// must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devserver/protocol/RequestParser.h"
#include "devserver/protocol/WddxAnswer.h"

using namespace tarrowby::devserver;

namespace {

void checkRoundTrip(const ParsedRequest& parsed) {
  if (!parsed.ok()) return;
  WddxAnswer answer;
  for (const RequestField& field : parsed.fields.all()) answer.add(field.name, field.value);
  ParsedRequest again = parseWddxPacket(answer.packet());
  if (!again.ok() || again.fields.all().size() != parsed.fields.all().size()) std::abort();
  for (std::size_t i = 0; i < parsed.fields.all().size(); ++i) {
    if (again.fields.all()[i].name != parsed.fields.all()[i].name ||
        again.fields.all()[i].value != parsed.fields.all()[i].value) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  checkRoundTrip(parseFormBody(input));
  checkRoundTrip(parseWddxPacket(input));
  return 0;
}
