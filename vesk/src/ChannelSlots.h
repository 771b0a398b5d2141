#pragma once
// The request channel by slot: each slot is a channel of its own, so one program can talk to
// several phones at the same time. The library's VUSB functions are slot 0; the tables that
// vesk_channel_table hands out bind their VUSB functions to one slot each.
#include <cstdint>

#include "vesk/vesk_transfer.h"
#include "vesk/vplcomm.h"

namespace vesk {

// One slot per COM port the serial-port library can list.
inline constexpr unsigned kChannelSlots = VESK_MAX_PORTS;

std::int32_t channelInitDll(unsigned slot, void* mainWindow);
std::int32_t channelSetInfo(unsigned slot, const char* settings);
std::int32_t channelStart(unsigned slot);
std::int32_t channelDeviceInfo(unsigned slot, char* text, std::uint32_t capacity);
std::int32_t channelDevices(unsigned slot, const std::uint8_t** buffer, std::uint32_t* length);
std::int32_t channelSend(unsigned slot, const void* data, std::uint32_t length, void* response,
                         std::uint32_t responseLength, std::int32_t type,
                         const VeskTransferWatch* watch);
std::int32_t channelSendContentFile(unsigned slot, const char* name, const char* path,
                                    std::int32_t type, const VeskTransferWatch* watch);
const char* channelLastResponse(unsigned slot);
std::int32_t channelEnd(unsigned slot);
std::int32_t channelClose(unsigned slot);

}  // namespace vesk
