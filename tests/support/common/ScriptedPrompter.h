#pragma once
// A Prompter that answers from a script, for tests: each prompt takes the next scripted
// answer (or the default when the script is empty) and is recorded, so a test can check
// every message the code showed, in order, with its caption and buttons. Thread-safe:
// workers prompt from their own threads.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common/Prompter.h"

namespace tarrowby::test {

struct Prompt {
  std::string kind;  // "message", "proxy" or "files"
  std::string text;
  std::string caption;
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::None;
};

class ScriptedPrompter : public Prompter {
 public:
  // Answers for message(); when none is left, Ok (or the first button offered) is taken.
  void queueAnswer(Answer a) {
    std::lock_guard l(m_);
    answers_.push_back(a);
  }
  // Proxy dialog answers: credentials, or cancel.
  void queueProxy(const ProxyCredentials& c) {
    std::lock_guard l(m_);
    proxies_.push_back({true, c});
  }
  void queueProxyCancel() {
    std::lock_guard l(m_);
    proxies_.push_back({false, {}});
  }
  // File-dialog answers: the chosen paths (empty for a cancelled dialog).
  void queueFiles(std::vector<std::string> files) {
    std::lock_guard l(m_);
    files_.push_back(std::move(files));
  }

  Answer message(const std::string& text, const std::string& caption, Buttons buttons,
                 Icon icon) override {
    std::lock_guard l(m_);
    prompts_.push_back({"message", text, caption, buttons, icon});
    if (!answers_.empty()) {
      Answer a = answers_.front();
      answers_.pop_front();
      return a;
    }
    switch (buttons) {
      case Buttons::Ok:
        return Answer::Ok;
      case Buttons::OkCancel:
        return Answer::Ok;
      case Buttons::YesNo:
        return Answer::Yes;
      case Buttons::RetryCancel:
        return Answer::Cancel;  // never loop forever by default
    }
    return Answer::Ok;
  }

  bool askProxyCredentials(ProxyCredentials& out) override {
    std::lock_guard l(m_);
    prompts_.push_back({"proxy", "", "", Buttons::OkCancel, Icon::None});
    if (proxies_.empty()) return false;
    auto [ok, creds] = proxies_.front();
    proxies_.pop_front();
    if (ok) out = creds;
    return ok;
  }

  std::vector<std::string> chooseFiles(const FileChoice& choice) override {
    std::lock_guard l(m_);
    prompts_.push_back({"files", choice.filter, choice.startFolder, Buttons::OkCancel, Icon::None});
    lastChoice_ = choice;
    if (files_.empty()) return {};
    auto f = files_.front();
    files_.pop_front();
    return f;
  }

  std::vector<Prompt> prompts() const {
    std::lock_guard l(m_);
    return prompts_;
  }
  std::vector<std::string> messages() const {
    std::lock_guard l(m_);
    std::vector<std::string> out;
    for (const auto& p : prompts_)
      if (p.kind == "message") out.push_back(p.text);
    return out;
  }
  FileChoice lastFileChoice() const {
    std::lock_guard l(m_);
    return lastChoice_;
  }
  void clearPrompts() {
    std::lock_guard l(m_);
    prompts_.clear();
  }

 private:
  mutable std::mutex m_;
  std::deque<Answer> answers_;
  std::deque<std::pair<bool, ProxyCredentials>> proxies_;
  std::deque<std::vector<std::string>> files_;
  std::vector<Prompt> prompts_;
  FileChoice lastChoice_;
};

}  // namespace tarrowby::test
