// Loads arbitrary bytes as a server answer, then asks the queries the operations and the
// history reader ask, plus names taken from the input itself. Every query must return
// without a fault, and an answer that does not load as XML must read as empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "siteclient/WddxRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  tarrowby::ServerReply reply;
  const int loaded = reply.Load(answer);

  // A name from the input's first bytes, so odd names (quotes, case, zero bytes) are tried.
  const std::string picked = answer.substr(0, size > 0 ? data[0] % 12 : 0);
  for (const std::string& name : {std::string("status"), std::string("WP"), std::string("RT"),
                                  std::string("num_entries"), std::string("phone_limit"), picked}) {
    for (int index : {-1, 0, 1, 7}) {
      const std::string text = reply.GetVar(name, index);
      if (loaded != 0 && !text.empty()) std::abort();  // not XML, yet something was read
    }
  }
  const int count = reply.StructCount("ENTRIES");
  for (int i = 0; i <= count && i < 64; ++i) {
    for (const char* field : {"imei", "filename", "filesize", "DATE"}) {
      const std::string text = reply.GetStructVar("ENTRIES", field, i);
      if (i == count && !text.empty()) std::abort();  // past the last struct
    }
  }
  reply.GetStructVar(picked, picked, 0);
  reply.StructCount(picked);
  return 0;
}
