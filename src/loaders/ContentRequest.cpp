#include "ContentRequest.h"

#include <stdexcept>

namespace tarrowby {

std::vector<std::uint8_t> ContentRequestHead(const std::string& name) {
  // The runs refuse longer names before they get here; never let the length byte wrap.
  if (name.size() > 255) throw std::length_error("content name longer than its length byte");
  std::vector<std::uint8_t> head;
  head.reserve(1 + name.size());
  head.push_back(static_cast<std::uint8_t>(name.size()));
  head.insert(head.end(), name.begin(), name.end());
  return head;
}

}  // namespace tarrowby
