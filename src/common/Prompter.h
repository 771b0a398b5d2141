#pragma once
// The one way the cores ask the user something. The Qt side marshals a worker's call to the
// user-interface thread and blocks the worker until answered; tests answer from a script.
#include <string>
#include <vector>

namespace tarrowby {

enum class Buttons { Ok, OkCancel, YesNo, RetryCancel };
enum class Icon { None, Information, Exclamation, Error, Question };
enum class Answer { Ok, Cancel, Yes, No, Retry };

// The caption of the framework's own message boxes and of the program's own.
inline constexpr const char* kFrameworkCaption = "Hubrix";
inline constexpr const char* kAppCaption = "Tarrowby";

struct ProxyCredentials {
  std::string user;
  std::string password;
};

struct FileChoice {
  std::string title;        // dialog title; empty for the platform's default
  std::string filter;       // e.g. "J2ME Applications|*.jad||"
  std::string startFolder;  // folder the dialog opens in
  bool multiple = true;     // several files may be chosen
};

class Prompter {
 public:
  virtual ~Prompter() = default;

  // A message box owned by the main window.
  virtual Answer message(const std::string& text, const std::string& caption = kAppCaption,
                         Buttons buttons = Buttons::Ok, Icon icon = Icon::None) = 0;

  // The proxy-authentication dialog. False when the user cancels; both fields are then
  // left untouched.
  virtual bool askProxyCredentials(ProxyCredentials& out) = 0;

  // An open-file dialog for existing files. Empty when the user does not confirm.
  virtual std::vector<std::string> chooseFiles(const FileChoice& choice) = 0;
};

}  // namespace tarrowby
