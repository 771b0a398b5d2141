/*
 * Forwards each question to the wrapped prompter on home's thread; the lambda writes the answer
 * into a local the method returns, valid because the worker blocks until it has run.
 */
#include "UiThreadPrompter.h"

#include <QMetaObject>
#include <QThread>

namespace tarrowby {

template <typename Work>
void UiThreadPrompter::onHome(Work work) {
  if (QThread::currentThread() == home_->thread())
    work();
  else
    QMetaObject::invokeMethod(home_, work, Qt::BlockingQueuedConnection);
}

Answer UiThreadPrompter::message(const std::string& text, const std::string& caption,
                                 Buttons buttons, Icon icon) {
  Answer answer{};
  onHome([&] { answer = inner_.message(text, caption, buttons, icon); });
  return answer;
}

bool UiThreadPrompter::askProxyCredentials(ProxyCredentials& out) {
  bool given = false;
  onHome([&] { given = inner_.askProxyCredentials(out); });
  return given;
}

std::vector<std::string> UiThreadPrompter::chooseFiles(const FileChoice& choice) {
  std::vector<std::string> files;
  onHome([&] { files = inner_.chooseFiles(choice); });
  return files;
}

}  // namespace tarrowby
