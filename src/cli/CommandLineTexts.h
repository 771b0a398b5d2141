#pragma once
// The window's messages as the command line shows them: the same words without the advice
// on buttons a command line has none of ("Click Retry to try again or Cancel to stop.").
#include <string>

namespace tarrowby {

std::string WithoutButtonAdvice(std::string text);

}  // namespace tarrowby
