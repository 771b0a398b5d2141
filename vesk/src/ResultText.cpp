/*
 * Turns a result code from the channel, identity and port functions into a short English text for
 * users. The returned text is a static literal, so callers must not free or change it. Because
 * every constant is a case label of one switch, two constants with the same value would stop it
 * from compiling.
 */
#include "vesk/vesk_codes.h"
#include "vesk/vesk_ports.h"
#include "vesk/vesk_transfer.h"
#include "vesk/vsl_vfl.h"
#include "vesk/vusb.h"

extern "C" const char* VeskResultText(int32_t code) {
  switch (code) {
    case VUSB_OK:
      return "done";
    case VUSB_ERR_NOT_INITIALIZED:
      return "the channel was not set up";
    case VUSB_ERR_NOT_CONNECTED:
      return "no channel is open";
    case VUSB_ERR_BUSY:
      return "the phone is busy";
    // VeskDescribeSerialPort returns this when given no description to fill.
    case VUSB_ERR_APPLICATION:
      return "application error";
    case VUSB_ERR_OUT_OF_MEMORY:
      return "out of memory";
    case VUSB_ERR_NOT_RESPONDING:
      return "the phone is not responding";
    case VUSB_ERR_INVALID_RESPONSE:
      return "the phone gave an invalid response";
    case VUSB_ERR_DISCONNECT:
      return "unable to disconnect";
    case VUSB_ERR_NOT_UNDERSTOOD:
      return "the answer was not understood";
    case VUSB_ERR_READ_FILE:
      return "unable to read the file";
    case VUSB_ERR_INCOMPLETE:
      return "incomplete transfer";
    case VUSB_ERR_CORRUPTED:
      return "data corrupted in transfer";
    case VUSB_ERR_VM_INCOMPATIBLE:
      return "not compatible with the phone's virtual machine";
    case VUSB_ERR_FULL:
      return "the phone's file system is full";
    case VUSB_ERR_OLDER:
      return "older than the version installed";
    case VUSB_ERR_ALREADY_INSTALLED:
      return "already installed";
    case VUSB_ERR_CERTIFICATE:
      return "certificate failure";
    case VUSB_ERR_OBSOLETE:
      return "obsolete libraries";
    case VUSB_ERR_PERMISSION:
      return "permission denied (read only)";
    case VUSB_ERR_FILE_NOT_FOUND:
      return "file not found";
    case VUSB_ERR_ABORTED:
      return "operation aborted";
    case VUSB_ERR_READ_ONLY:
      return "read only";
    case VUSB_ERR_NOT_RELEASED:
      return "library not released";
    case VUSB_ERR_SELECT_FILE:
      return "no file given";
    case VUSB_ERR_PERMISSION_DENIED:
      return "permission denied";
    // Returned for a port outside 1..100 or a line that cannot be opened, and by
    // VeskDescribeSerialPort for a port outside its range.
    case VUSB_ERR_INVALID_PORT:
      return "the port cannot be opened";
    case VUSB_ERR_INVALID_BAUD:
      return "invalid baud rate code (1..8)";
    // Returned when SerialLine::open reports InUse.
    case VUSB_ERR_PORT_IN_USE:
      return "the port is in use by another process";
    case VUSB_ERR_INTERNAL:
      return "internal communications error";
    // Returned when SerialLine::open reports NoPermission.
    case VESK_ERR_PORT_PERMISSION:
      return "no permission to open the port's device";
    case VUSB_ERR_NETWORKING_CLASSES:
      return "networking classes not allowed";
    case VUSB_ERR_INVALID_JAR:
      return "the application is not valid";
    case VUSB_ERR_NAME_TOO_LONG:
      return "name longer than 16 characters";
    case VUSB_ERR_NOT_USB_PORT:
      return "the port is not USB-attached";
    case VUSB_ERR_INCOMPATIBLE:
      return "the phone's software is not compatible";
    case VESK_ERR_STOPPED:
      return "stopped by the user";
    case VUSB_ERR_UNSUPPORTED_TYPE:
      return "file type not supported by the phone";
    case VFL_ERR_NOT_ALLOWED:
      return "identity not allowed";
    case VFL_ERR_NO_SIM:
      return "no SIM";
    // Returned when a USB connection is asked for on a port that is not USB, or when no free
    // handle is left.
    case VFL_ERR_PORT_FAILED:
      return "the port cannot be used for this connection";
    // Returned when the hello exchange on a freshly opened line fails.
    case VFL_ERR_NO_PHONE:
      return "no phone found";
    // Returned when an identity read times out.
    case VFL_ERR_TIMEOUT:
      return "the phone stopped answering";
    case VFL_ERR_BAD_HANDLE:
      return "no identity connection under this handle";
    // Returned when the line hangs up, the reply is garbled, or a fixed-size read gets the wrong
    // number of bytes.
    case VFL_ERR_LINE:
      return "garbled or cut answer on the line";
    // Returned for null pointers or when the connect parameters' tags are not 2 and 8.
    case VFL_ERR_BAD_PARAMS:
      return "connection parameters not understood";
    // Codes the phone returns directly in its replies, and any other code not listed above, end up
    // here.
    default:
      return "unknown result code";
  }
}
