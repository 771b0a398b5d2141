#pragma once
// The words of the protocol agreed with the loader: status texts, the session cookie and
// the identity fields every download report carries.
#include <array>
#include <string_view>

namespace tarrowby::devserver {

inline constexpr std::string_view kStatusValid = "VALID";
inline constexpr std::string_view kStatusInvalidPassword = "INVALID PASSWORD";
inline constexpr std::string_view kStatusUnknownUser = "UNKNOWN USERNAME";
inline constexpr std::string_view kStatusLocked = "ACCOUNT LOCKED";
inline constexpr std::string_view kStatusDisabled = "DISABLED";
// Not one of the loader's five words: it reads it as a failure like any other unknown text.
inline constexpr std::string_view kStatusNotLoggedIn = "NOT LOGGED IN";

inline constexpr std::string_view kSessionCookie = "tarrowby_session";

// The phone identity as the "update" report sends it, in its order.
inline constexpr std::array<std::string_view, 35> kIdentityFields = {
    "csd_ver",   "spc1",        "spc2",        "spc3",        "cpmask",      "imei",
    "sn",        "model",       "cp_ver",      "rom",         "sw_ver",      "sub_id",
    "sw_type",   "flashstrap",  "cpinfo",      "bandmaptype", "bandmap_ver", "imsi_bcd",
    "imsi_pos",  "imsi_posmin", "imsi_posmax", "imsi_value",  "subsidy",     "plmn",
    "home_mmn",  "sim_type",    "sim_id",      "phone_num",   "fdi_space",   "total_fdi",
    "dav_space", "total_dav",   "jam_version", "amp_version", "kvm_version"};

}  // namespace tarrowby::devserver
