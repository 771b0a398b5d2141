#pragma once
// A prompter a worker thread may use: every question is asked on the thread of `home` (the
// user interface's) while the worker waits for the answer. That thread must keep running its
// events meanwhile (QtPump does). Called on that thread itself, it asks at once.
#include <QObject>

#include "common/Prompter.h"

namespace tarrowby {

class UiThreadPrompter : public Prompter {
 public:
  UiThreadPrompter(Prompter& inner, QObject* home) : inner_(inner), home_(home) {}

  Answer message(const std::string& text, const std::string& caption, Buttons buttons,
                 Icon icon) override;
  bool askProxyCredentials(ProxyCredentials& out) override;
  std::vector<std::string> chooseFiles(const FileChoice& choice) override;

 private:
  template <typename Work>
  void onHome(Work work);

  Prompter& inner_;
  QObject* home_;
};

}  // namespace tarrowby
