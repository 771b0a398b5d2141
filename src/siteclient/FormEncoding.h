#pragma once
// Percent-encoding of a form value (application/x-www-form-urlencoded): letters, digits and
// "-._~" stay, every other byte becomes %XX, so "&", "=", "+" and "%" in the packet cannot
// split or change the form field.
#include <string>

namespace tarrowby {

std::string FormEncode(const std::string& value);

}  // namespace tarrowby
