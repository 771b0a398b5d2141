// Feeds arbitrary bytes, in pieces whose sizes the input's first byte chooses, through the
// transport's text rule into the streaming reader of answers with the history's query. Every
// piece must be taken without a fault, what is kept of a text never exceeds what it holds, and
// the reader's memory stays within its ceilings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "siteclient/AnswerText.h"
#include "siteclient/WddxStream.h"

namespace {

class Check : public tarrowby::WddxStructReceiver {
 public:
  bool StructRead(const tarrowby::StreamText* fields) override {
    for (int f = 0; f < 4; ++f)
      if (fields[f].head().size() > fields[f].size()) std::abort();
    return ++structs_ < 1000;
  }

 private:
  int structs_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 17;
  Check check;
  tarrowby::WddxStreamReader reader({"ENTRIES",
                                     {"imei", "filename", "filesize", "DATE"},
                                     {"status", "phone_limit", "num_entries"}},
                                    check);
  tarrowby::AnswerText text([&](std::string_view s) {
    return reader.Feed(s) == tarrowby::WddxStreamReader::Verdict::Reading;
  });
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  for (std::size_t at = 0; at < size - 1; at += piece) {
    text.Take(bytes + at, piece < size - 1 - at ? piece : size - 1 - at);
    if (reader.BytesHeld() > 4 * tarrowby::WddxStreamReader::kMaxMarkupBytes +
                                 tarrowby::WddxStreamReader::kMaxOpenNameBytes * 2)
      std::abort();
  }
  text.Finish();
  reader.Finish();
  for (std::size_t v = 0; v < 3; ++v)
    if (reader.Var(v).head().size() > reader.Var(v).size()) std::abort();
  return 0;
}
