#include "ContentRequest.h"

#include <stdexcept>

namespace tarrowby {

std::vector<std::uint8_t> BuildContentRequest(const std::string& name,
                                              const std::vector<std::uint8_t>& content) {
  // The runs refuse longer names before they get here; never let the length byte wrap.
  if (name.size() > 255) throw std::length_error("content name longer than its length byte");
  std::vector<std::uint8_t> request;
  request.reserve(1 + name.size() + content.size());
  request.push_back(static_cast<std::uint8_t>(name.size()));
  request.insert(request.end(), name.begin(), name.end());
  request.insert(request.end(), content.begin(), content.end());
  return request;
}

}  // namespace tarrowby
