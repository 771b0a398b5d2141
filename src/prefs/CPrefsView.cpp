/*
 * Builds the preferences form, fills it from the application's AppSettings and passes the
 * controls' values to ApplyPreferences when Apply is clicked. The constructor creates the
 * controls, fills the fixed phone-type and baud lists, lays them out and calls OnInitialUpdate.
 * fillComPorts rebuilds the COM list, first from the ports given at construction and then, on each
 * later showing, from a fresh enumeration. Ticking the USB box is checked through CheckUsbChoice,
 * and the box is unticked again when that returns false.
 */
#include "CPrefsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ComPorts.h"

namespace tarrowby {

CPrefsView::CPrefsView(AppSettings& settings, std::vector<std::uint8_t> comPorts, int windowsKind,
                       const VeskLibraryTable* libs, Prompter& prompter,
                       std::function<int()> connectedPort, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      comPorts_(std::move(comPorts)),
      connectedPort_(std::move(connectedPort)),
      windowsKind_(windowsKind),
      libs_(libs),
      prompter_(prompter) {
  phoneType_ = new QComboBox(this);
  phoneType_->setObjectName("phoneType");
  comPort_ = new QComboBox(this);
  comPort_->setObjectName("comPort");
  baudRate_ = new QComboBox(this);
  baudRate_->setObjectName("baudRate");
  usb_ = new QCheckBox(tr("Connect via USB connection"), this);
  usb_->setObjectName("usb");
  loginWhenRequired_ = new QRadioButton(tr("Login when required"));
  loginWhenRequired_->setObjectName("loginWhenRequired");
  loginAtStart_ = new QRadioButton(tr("Login when application starts"));
  loginAtStart_->setObjectName("loginAtStart");
  apply_ = new QPushButton(tr("Apply"), this);
  apply_->setObjectName("apply");

  for (const std::string& name : PhoneTypeNames())
    phoneType_->addItem(QString::fromStdString(name));
  for (int rate : kBaudRates) baudRate_->addItem(QString::number(rate));

  auto* connection = new QFormLayout;
  connection->addRow(tr("Phone Type:"), phoneType_);
  connection->addRow(tr("COM Port:"), comPort_);
  connection->addRow(tr("Baud Rate:"), baudRate_);
  connection->addRow(usb_);

  auto* login = new QGroupBox(tr(" Network Login "), this);
  auto* loginLayout = new QVBoxLayout(login);
  loginLayout->addWidget(loginWhenRequired_);
  loginLayout->addWidget(loginAtStart_);

  auto* top = new QHBoxLayout;
  top->addLayout(connection);
  top->addWidget(login, 0, Qt::AlignTop);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(apply_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  layout->addStretch();

  connect(usb_, &QCheckBox::clicked, this, &CPrefsView::onUsbClicked);
  connect(apply_, &QPushButton::clicked, this, &CPrefsView::onApply);
  OnInitialUpdate();
}

void CPrefsView::OnInitialUpdate() {
  fillComPorts(settings_.comPort);
  // Baud codes start at 1 and list indices at 0, so code 5 selects index 4 (19200); a code outside
  // 1..8 leaves no rate selected.
  int baud = settings_.baudCode - 1;
  baudRate_->setCurrentIndex(baud >= 0 && baud < baudRate_->count() ? baud : -1);
  int type = settings_.phoneType;
  phoneType_->setCurrentIndex(type >= 0 && type < phoneType_->count() ? type : -1);
  usb_->setChecked(settings_.usb != 0);
  // Any policy other than kLoginWhenApplicationStarts, unknown values included, shows as Login
  // when required, so one of the two buttons is always checked.
  loginAtStart_->setChecked(settings_.loginPolicy == kLoginWhenApplicationStarts);
  loginWhenRequired_->setChecked(settings_.loginPolicy != kLoginWhenApplicationStarts);
}

void CPrefsView::fillComPorts(int selectedPort) {
  // Our own connection holds the connected phone's port, so a fresh listing counts it as in
  // use: it stays, as does the stored port, whatever the listing says.
  const int connected = connectedPort_ ? connectedPort_() : 0;
  // WithPortsKept inserts the stored and connected ports in ascending place when the listing lacks
  // them, and skips a connected value of 0 as out of range; e.g. listing {3, 7}, stored 5,
  // connected 0 gives {3, 5, 7}.
  const std::vector<std::uint8_t> ports =
      WithPortsKept(comPorts_, {int(settings_.comPort), connected});
  comPort_->clear();
  for (std::uint8_t port : ports) {
    std::string label = ComPortLabel(libs_, port);
    if (port == connected) label += kConnectedMark;
    comPort_->addItem(QString::fromStdString(label), QVariant(int(port)));
  }
  // A choice no longer listed falls back to the stored port.
  int index = comPort_->findData(QVariant(selectedPort));
  // A stored port of 0 is never added to the list, so both lookups fail and the index stays -1,
  // selecting no port.
  if (index < 0) index = comPort_->findData(QVariant(int(settings_.comPort)));
  comPort_->setCurrentIndex(index);
}

void CPrefsView::showEvent(QShowEvent* event) {
  // A phone plugged in since the list was made is listed when the view is shown again; the
  // choice on screen stays.
  if (refreshOnShow_ && libs_ && libs_->VeskEnumerateSerialPorts) {
    // Read before the refill, because fillComPorts clears the combo box and the choice on screen
    // would be lost.
    const QVariant shown = comPort_->currentData();
    comPorts_ = EnumerateComPorts(libs_);
    fillComPorts(shown.isValid() ? shown.toInt() : int(settings_.comPort));
  }
  refreshOnShow_ = true;
  QWidget::showEvent(event);
}

PrefsForm CPrefsView::readControls() const {
  PrefsForm form;
  form.phoneTypeIndex = phoneType_->currentIndex();
  // The full label is taken, with any description and the connected mark, not the port number held
  // as item data.
  form.comText = comPort_->currentIndex() >= 0 ? comPort_->currentText().toStdString() : "";
  form.baudIndex = baudRate_->currentIndex();
  form.usb = usb_->isChecked();
  form.loginPolicy = loginAtStart_->isChecked() ? kLoginWhenApplicationStarts : kLoginWhenRequired;
  return form;
}

void CPrefsView::onUsbClicked(bool checked) {
  // Only ticking the box is checked; unticking it needs no confirmation.
  if (!checked) return;
  if (!CheckUsbChoice(windowsKind_, libs_, prompter_)) usb_->setChecked(false);
}

void CPrefsView::onApply() { ApplyPreferences(readControls(), settings_, prompter_); }

}  // namespace tarrowby
