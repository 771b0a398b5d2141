/*
 * Four fixed English message texts for the phone connect flow; being inline constexpr, every file
 * that includes this header shares one definition of each pointer.
 */
#pragma once
// Messages of the connect flow that have no string-table number.

namespace tarrowby {

// This text and the identity-read text both end by offering Retry or Cancel.
inline constexpr const char* kNoPhoneMessage =
    "The application was unable to find a phone attached.  Please check your cable connection "
    "and your preferences.  Click Retry to try again or Cancel to stop.";

// Offers no Retry, so this refusal reads as final.
inline constexpr const char* kIdentityRefusedMessage =
    "This phone contains some identification numbers that are not allowed.  This phone can not "
    "be used with this application.";

inline constexpr const char* kIdentityReadMessage =
    "The application was unable to read the required phone information.  Please check your "
    "cable connection and your preferences.  Click Retry to try again or Cancel to stop.";

// A warning only; it offers no choice in its own wording.
inline constexpr const char* kPhoneLimitWarning =
    "WARNING:  Downloading to this phone will exceed your current phone limit and your developer "
    "login will be disabled.";

}  // namespace tarrowby
