#include "CliPrompter.h"

#include <algorithm>

#include "CommandLineTexts.h"

namespace tarrowby {

void CliPrompter::setListener(Listener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void CliPrompter::setNextChoice(std::vector<std::string> paths) {
  std::lock_guard lock(mutex_);
  nextChoice_ = std::move(paths);
}

void CliPrompter::keep(const Shown& shown) {
  Listener listener;
  {
    std::lock_guard lock(mutex_);
    shown_.push_back(shown);
    listener = listener_;
  }
  if (listener) listener(shown);
}

Answer CliPrompter::message(const std::string& text, const std::string&, Buttons buttons, Icon) {
  Shown shown{text, buttons, buttons != Buttons::Ok};
  keep(shown);
  switch (buttons) {
    case Buttons::Ok:
      return Answer::Ok;
    case Buttons::OkCancel:
    case Buttons::RetryCancel:
      return Answer::Cancel;
    case Buttons::YesNo:
      return Answer::No;
  }
  return Answer::Cancel;
}

bool CliPrompter::askProxyCredentials(ProxyCredentials&) {
  keep(Shown{kProxyQuestion, Buttons::OkCancel, true});
  return false;
}

std::vector<std::string> CliPrompter::chooseFiles(const FileChoice&) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> paths = std::move(nextChoice_);
  nextChoice_.clear();
  return paths;
}

std::vector<CliPrompter::Shown> CliPrompter::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::string CliPrompter::allTexts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> seen;
  std::string out;
  for (const Shown& s : shown_) {
    if (std::find(seen.begin(), seen.end(), s.text) != seen.end()) continue;
    seen.push_back(s.text);
    out += (out.empty() ? "" : " ") + WithoutButtonAdvice(s.text);
  }
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

}  // namespace tarrowby
