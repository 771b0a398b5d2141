#pragma once
// The preferences form: phone type, COM port, baud rate, USB and the login policy, saved by
// "Apply". Thin over PrefsForm.h; it edits the application's AppSettings in place.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "AppSettings.h"
#include "PrefsForm.h"
#include "common/Prompter.h"
#include "vesk/vesk_table.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

namespace tarrowby {

class CPrefsView : public QWidget {
  Q_OBJECT

 public:
  // settings: the application's record; comPorts: the usable ports found at start-up;
  // windowsKind: GetWindowsKind of the running system; libs: the phone libraries (USB check);
  // connectedPort: the port of the connected phone, 0 when none.
  CPrefsView(AppSettings& settings, std::vector<std::uint8_t> comPorts, int windowsKind,
             const VeskLibraryTable* libs, Prompter& prompter,
             std::function<int()> connectedPort = {}, QWidget* parent = nullptr);

  // The COM list's text for the connected phone's port.
  static constexpr const char* kConnectedMark = " (connected)";

  // Fills the controls from the settings.
  void OnInitialUpdate();

  // The controls' values as "Apply" reads them.
  PrefsForm readControls() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void fillComPorts(int selectedPort);
  void onUsbClicked(bool checked);
  void onApply();

  AppSettings& settings_;
  std::vector<std::uint8_t> comPorts_;
  std::function<int()> connectedPort_;
  bool refreshOnShow_ = false;  // the first showing uses the list it was given
  int windowsKind_;
  const VeskLibraryTable* libs_;
  Prompter& prompter_;

  QComboBox* phoneType_;
  QComboBox* comPort_;
  QComboBox* baudRate_;
  QCheckBox* usb_;
  QRadioButton* loginWhenRequired_;
  QRadioButton* loginAtStart_;
  QPushButton* apply_;
};

}  // namespace tarrowby
