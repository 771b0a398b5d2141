#pragma once
// The command line's Prompter: it answers every question the cores ask from the options and
// never waits for a person. A message is kept (and handed to a listener as it comes); a file
// dialog is answered with the files the run was given; a question the options do not answer
// (Retry, Yes, proxy credentials) gets the answer that stops (Cancel, No, none) and is kept as
// unanswered. Any thread may call it: the phone workers show their messages themselves.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/Prompter.h"

namespace tarrowby {

class CliPrompter : public Prompter {
 public:
  struct Shown {
    std::string text;
    Buttons buttons = Buttons::Ok;
    bool unanswered = false;  // a question the options had no answer for
  };
  using Listener = std::function<void(const Shown&)>;

  // Called with each message as it is shown, on the thread that shows it.
  void setListener(Listener listener);
  // The files the next file dialog is answered with; the dialog after it gets none.
  void setNextChoice(std::vector<std::string> paths);

  Answer message(const std::string& text, const std::string& caption, Buttons buttons,
                 Icon icon) override;
  bool askProxyCredentials(ProxyCredentials& out) override;
  std::vector<std::string> chooseFiles(const FileChoice& choice) override;

  std::vector<Shown> shown() const;
  // Every message shown so far, in order, each once, on one line: what a step that failed
  // told (a certificate or proxy message comes before the step's own), without the window's
  // advice on its buttons.
  std::string allTexts() const;

  static constexpr const char* kProxyQuestion =
      "The proxy asks for a user name and password; give them in https_proxy "
      "(https://user:password@host:port).";

 private:
  void keep(const Shown& shown);

  mutable std::mutex mutex_;
  Listener listener_;
  std::vector<std::string> nextChoice_;
  std::vector<Shown> shown_;
};

}  // namespace tarrowby
