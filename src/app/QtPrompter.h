#pragma once
// The user-interface side of Prompter: message boxes, the proxy dialog and the open-file
// dialog, owned by a window (the main frame, or the dialog that asks). A call from a worker
// thread is carried to the user-interface thread and the worker waits there until the user
// has answered; the user-interface thread must meanwhile be running events (as it does while
// it waits for a worker through QtPump), never blocked on the worker.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "common/Prompter.h"

class QFileDialog;

namespace tarrowby {

// Lays out an open-file dialog so that its columns show their whole texts.
void FitFileDialogColumns(QFileDialog& dialog);

class QtPrompter : public QObject, public Prompter {
  Q_OBJECT

 public:
  // Create it on the user-interface thread. owner may be null (no owner) and set later.
  explicit QtPrompter(QWidget* owner = nullptr);

  void setOwner(QWidget* owner) { owner_ = owner; }
  QWidget* owner() const { return owner_; }

  Answer message(const std::string& text, const std::string& caption = kAppCaption,
                 Buttons buttons = Buttons::Ok, Icon icon = Icon::None) override;
  bool askProxyCredentials(ProxyCredentials& out) override;
  std::vector<std::string> chooseFiles(const FileChoice& choice) override;

 private:
  // Runs work on this object's (the user-interface) thread and returns when it is done.
  template <typename Work>
  void onUiThread(Work work);

  QPointer<QWidget> owner_;
};

}  // namespace tarrowby
