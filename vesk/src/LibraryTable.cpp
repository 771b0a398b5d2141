#include "vesk/vesk_table.h"

extern "C" const VeskLibraryTable* vesk_library_table(void) {
  static const VeskLibraryTable table = {
      VFLInitialize,     VFLConnect,         VFLUSBConnect,     VFLReadSIMID,
      VFLGetOwnPhoneNumber, VFLGetPhoneInfo, VFLGetTieringFlags, VFLDisconnect,
      InitializeVeskLib, VUSBInitDLL,        VUSBSetInfo,       VUSBStartConn,
      VUSBGetDeviceInfo, VUSBGetDevices,     VUSBSendRequest,   VUSBGetLastResponse,
      VUSBEndConn,       VUSBClose,          VeskRegisterApp,   VeskEnumerateSerialPorts,
      VeskGetSerialPortProperties, VeskDeRegisterApp, USBCheckPrepare, USBCheckDriverInstalled,
      VeskDescribeSerialPort, VeskChannelDropped,
  };
  return &table;
}
