#include "CommandLineTexts.h"

namespace tarrowby {
namespace {

// Each piece of advice as the window's texts word it, and what stays of it.
struct Advice {
  const char* words;
  const char* kept;
};

constexpr Advice kAdvice[] = {
    {"  Click Retry to try again or Cancel to stop.", ""},
    {"Click Options and try another port.  ", ""},
    {"\n\nClick options and try another baud rate.", ""},
    {" and click Connect To Phone.", "."},
    {"  Click 'Refresh History' from the 'Download History' view to try and retrieve the "
     "history again.",
     ""},
    {" before clicking ok.", "."},
};

}  // namespace

std::string WithoutButtonAdvice(std::string text) {
  for (const Advice& a : kAdvice) {
    const std::string words = a.words;
    for (std::size_t at = text.find(words); at != std::string::npos; at = text.find(words, at))
      text.replace(at, words.size(), a.kept);
  }
  return text;
}

}  // namespace tarrowby
