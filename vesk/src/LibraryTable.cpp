/*
 * Builds the library's function tables. One default table points at the exported C functions. Each
 * slot also gets a copy whose channel entries call the channel functions with that slot's number
 * fixed by a template argument. Every table is built once, on the first call, as a function-local
 * static, and C++ makes that first initialization thread-safe.
 */
#include <array>
#include <utility>

#include "ChannelSlots.h"
#include "vesk/vesk_table.h"

namespace {

// The entries are listed by position, so their order must match the field order of
// VeskLibraryTable.
VeskLibraryTable makeDefaultTable() {
  return {
      VFLInitialize,
      VFLConnect,
      VFLUSBConnect,
      VFLReadSIMID,
      VFLGetOwnPhoneNumber,
      VFLGetPhoneInfo,
      VFLGetTieringFlags,
      VFLDisconnect,
      InitializeVeskLib,
      VUSBInitDLL,
      VUSBSetInfo,
      VUSBStartConn,
      VUSBGetDeviceInfo,
      VUSBGetDevices,
      VUSBSendRequest,
      VUSBGetLastResponse,
      VUSBEndConn,
      VUSBClose,
      VeskRegisterApp,
      VeskEnumerateSerialPorts,
      VeskGetSerialPortProperties,
      VeskDeRegisterApp,
      USBCheckPrepare,
      USBCheckDriverInstalled,
      VeskDescribeSerialPort,
      VeskChannelDropped,
      VeskSendRequestWatched,
      VeskSendContentFile,
  };
}

// The C interface has no context argument, so each slot gets functions of its own.
template <unsigned S>
struct Slot {
  static int32_t initDll(void* w) { return vesk::channelInitDll(S, w); }
  static int32_t setInfo(const char* s) { return vesk::channelSetInfo(S, s); }
  static int32_t start() { return vesk::channelStart(S); }
  static int32_t deviceInfo(char* t, uint32_t n) { return vesk::channelDeviceInfo(S, t, n); }
  static int32_t devices(const uint8_t** b, uint32_t* n) { return vesk::channelDevices(S, b, n); }
  static int32_t send(const void* d, uint32_t n, void* r, uint32_t rn, int32_t type) {
    // The plain send passes no watch; only sendWatched and sendFile forward one.
    return vesk::channelSend(S, d, n, r, rn, type, nullptr);
  }
  static int32_t sendWatched(const void* d, uint32_t n, void* r, uint32_t rn, int32_t type,
                             const VeskTransferWatch* w) {
    return vesk::channelSend(S, d, n, r, rn, type, w);
  }
  static int32_t sendFile(const char* name, const char* path, int32_t type,
                          const VeskTransferWatch* w) {
    return vesk::channelSendContentFile(S, name, path, type, w);
  }
  static const char* lastResponse() { return vesk::channelLastResponse(S); }
  static int32_t end() { return vesk::channelEnd(S); }
  static int32_t close() { return vesk::channelClose(S); }

  // Starts from the default table, so the identity, registration and port entries stay shared by
  // all slots. Only the channel entries are replaced.
  static VeskLibraryTable table() {
    VeskLibraryTable t = makeDefaultTable();
    t.VUSBInitDLL = initDll;
    t.VUSBSetInfo = setInfo;
    t.VUSBStartConn = start;
    t.VUSBGetDeviceInfo = deviceInfo;
    t.VUSBGetDevices = devices;
    t.VUSBSendRequest = send;
    t.VeskSendContentFile = sendFile;
    t.VeskSendRequestWatched = sendWatched;
    t.VUSBGetLastResponse = lastResponse;
    t.VUSBEndConn = end;
    t.VUSBClose = close;
    return t;
  }
};

// Expands to one Slot<S>::table() for each S from 0 up to kChannelSlots - 1, so each array index
// equals the slot number.
template <unsigned... S>
std::array<VeskLibraryTable, sizeof...(S)> makeSlotTables(std::integer_sequence<unsigned, S...>) {
  return {Slot<S>::table()...};
}

}  // namespace

extern "C" const VeskLibraryTable* vesk_library_table(void) {
  static const VeskLibraryTable table = makeDefaultTable();
  return &table;
}

// Slot 0 always gets the default table, slots from 1 to kChannelSlots - 1 get their own table, and
// any higher slot gets null.
extern "C" const VeskLibraryTable* vesk_channel_table(unsigned slot) {
  static const auto tables =
      makeSlotTables(std::make_integer_sequence<unsigned, vesk::kChannelSlots>{});
  if (slot == 0) return vesk_library_table();
  return slot < tables.size() ? &tables[slot] : nullptr;
}
