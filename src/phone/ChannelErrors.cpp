/*
 * Maps a channel result code to its message by a linear scan of a fixed code table. Code 23
 * returns an empty text before the scan, code 10 has the channel's last response appended, and a
 * code missing from the table falls back to the application error text followed by the number.
 */
#include "ChannelErrors.h"

#include "common/StringTable.h"

namespace tarrowby {
namespace {

// One row of the table: a channel code and the string-table id of its text.
struct CodeText {
  int code;
  int stringId;
};

// Codes absent here, such as 24, 42 or 45, take the fallback text below.
constexpr CodeText kCodeTexts[] = {
    {3, IDS_PHONE_BUSY},
    {4, IDS_APPLICATION_ERROR},
    {5, IDS_OUT_OF_MEMORY},
    {6, IDS_PHONE_NOT_RESPONDING},
    {7, IDS_INVALID_RESPONSE},
    {8, IDS_DISCONNECT_FAILED},
    {9, IDS_NOT_UNDERSTOOD},
    {10, IDS_READ_FILE_FAILED},
    {11, IDS_INCOMPLETE_RESPONSE},
    {12, IDS_DATA_CORRUPTED},
    {13, IDS_VM_INCOMPATIBLE},
    {14, IDS_FILE_SYSTEM_FULL},
    {15, IDS_OLDER_VERSION},
    {16, IDS_ALREADY_INSTALLED},
    {17, IDS_CERTIFICATE_FAILURE},
    {18, IDS_OBSOLETE_LIBRARIES},
    {19, IDS_PERMISSION_DENIED_INSTALLED},
    {20, IDS_FILE_NOT_FOUND},
    {21, IDS_OPERATION_ABORTED},
    {22, IDS_UNINSTALL_READ_ONLY},
    {25, IDS_COMM_NOT_RELEASED},
    {26, IDS_SELECT_FILE},
    {27, IDS_PERMISSION_DENIED},
    {28, IDS_INVALID_COM_PORT},
    {29, IDS_INVALID_BAUD_RATE},
    {30, IDS_COM_PORT_IN_USE},
    {31, IDS_INTERNAL_COMM_ERROR},
    {39, IDS_NETWORKING_CLASSES},
    {40, IDS_INVALID_JAR},
    {41, IDS_FILENAME_TOO_LONG},
    {43, IDS_NOT_USB_PORT},
    {44, IDS_SOFTWARE_INCOMPATIBLE},
    {47, IDS_FILE_TYPE_UNSUPPORTED},  // shown with its placeholder as it stands
};

}  // namespace

std::string ChannelErrorText(int code, const std::string& lastResponse) {
  if (code == kSilentChannelCode) return {};
  for (const auto& entry : kCodeTexts) {
    if (entry.code != code) continue;
    std::string message = text(entry.stringId);
    // Even an empty last response adds ": ", so code 10 never ends at its plain text.
    if (code == 10) message += ": " + lastResponse;
    return message;
  }
  // Code 42 gives the application error text, then ": 42".
  return std::string(text(IDS_APPLICATION_ERROR)) + ": " + std::to_string(code);
}

}  // namespace tarrowby
