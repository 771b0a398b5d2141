#pragma once
// The connected phone's identity: one byte-packed record of exactly 319 bytes, copied whole
// for the download report. Text slots are zero-terminated single-byte texts; the record is
// zeroed before each connect, so every slot not written stays zero.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarrowby {

#pragma pack(push, 1)
struct PhoneIdentity {
  // 0..110: the identity library's information block. Bytes the program reads:
  //   1.. model text (at most 16 characters); 19, 20 rom inputs; 26, 28 cp_ver inputs;
  //   30..36 IMEI bytes; 37.. serial text; 48, 49 sw_type characters; 50.. flashstrap text;
  //   67..70 cpinfo (host order); 71..73 csd_ver inputs; 74 bandmaptype; 75 bandmap_ver;
  //   77, 81, 85 spc entries; 88..91 imsi_bcd inputs; 92 imsi_pos; 93 imsi_posmin;
  //   94 imsi_posmax; 95 imsi_value; 96 subsidy; 97..100 plmn inputs; 101..104 home_mmn
  //   inputs; 105 sim_type; 106 sub_id input; 107..110 sw_ver inputs.
  std::uint8_t info[111];
  char phone_num[21];       // 111
  char sim_id[17];          // 132
  std::uint8_t tiering[8];  // 149: bytes 12..19 of the tiering buffer
  std::uint8_t sw_type;     // 157
  char sub_id[2];           // 158
  char imsi_bcd[9];         // 160
  char plmn[9];             // 169
  char home_mmn[9];         // 178
  char sw_ver[10];          // 187
  char cp_ver[6];           // 197
  char csd_ver[10];         // 203
  char spc1[5];             // 213
  char spc2[5];             // 218
  char spc3[5];             // 223
  std::uint8_t rom;         // 228
  char imei[16];            // 229
  char sn[11];              // 245
  char cpmask[17];          // 256
  std::int32_t fdi_space;   // 273
  std::int32_t total_fdi;   // 277
  std::int32_t dav_space;   // 281
  std::int32_t total_dav;   // 285
  char amp_version[10];     // 289
  char kvm_version[10];     // 299
  char jam_version[10];     // 309

  // Offsets inside the information block.
  static constexpr std::size_t kModel = 1;
  static constexpr std::size_t kRomHigh = 19;
  static constexpr std::size_t kRomLow = 20;
  static constexpr std::size_t kCpVerHigh = 26;
  static constexpr std::size_t kCpVerLow = 28;
  static constexpr std::size_t kImei = 30;
  static constexpr std::size_t kSerial = 37;
  static constexpr std::size_t kSwType = 48;
  static constexpr std::size_t kFlashstrap = 50;
  static constexpr std::size_t kCpinfo = 67;
  static constexpr std::size_t kCsdVer = 71;
  static constexpr std::size_t kBandmapType = 74;
  static constexpr std::size_t kBandmapVer = 75;
  static constexpr std::size_t kSpc[3] = {77, 81, 85};
  static constexpr std::size_t kImsiBcd = 88;
  static constexpr std::size_t kImsiPos = 92;
  static constexpr std::size_t kImsiPosMin = 93;
  static constexpr std::size_t kImsiPosMax = 94;
  static constexpr std::size_t kImsiValue = 95;
  static constexpr std::size_t kSubsidy = 96;
  static constexpr std::size_t kPlmn = 97;
  static constexpr std::size_t kHomeMmn = 101;
  static constexpr std::size_t kSimType = 105;
  static constexpr std::size_t kSubId = 106;
  static constexpr std::size_t kSwVer = 107;

  // Texts of the information block, cut at their zero or at the block's end.
  std::string model() const;
  std::string flashstrap() const;
  std::uint32_t cpinfo() const;
  std::uint8_t infoByte(std::size_t offset) const { return info[offset]; }

  void clear();
};
#pragma pack(pop)

static_assert(sizeof(PhoneIdentity) == 319);
static_assert(offsetof(PhoneIdentity, phone_num) == 111);
static_assert(offsetof(PhoneIdentity, sim_id) == 132);
static_assert(offsetof(PhoneIdentity, tiering) == 149);
static_assert(offsetof(PhoneIdentity, sw_type) == 157);
static_assert(offsetof(PhoneIdentity, sub_id) == 158);
static_assert(offsetof(PhoneIdentity, imsi_bcd) == 160);
static_assert(offsetof(PhoneIdentity, plmn) == 169);
static_assert(offsetof(PhoneIdentity, home_mmn) == 178);
static_assert(offsetof(PhoneIdentity, sw_ver) == 187);
static_assert(offsetof(PhoneIdentity, cp_ver) == 197);
static_assert(offsetof(PhoneIdentity, csd_ver) == 203);
static_assert(offsetof(PhoneIdentity, spc1) == 213);
static_assert(offsetof(PhoneIdentity, spc2) == 218);
static_assert(offsetof(PhoneIdentity, spc3) == 223);
static_assert(offsetof(PhoneIdentity, rom) == 228);
static_assert(offsetof(PhoneIdentity, imei) == 229);
static_assert(offsetof(PhoneIdentity, sn) == 245);
static_assert(offsetof(PhoneIdentity, cpmask) == 256);
static_assert(offsetof(PhoneIdentity, fdi_space) == 273);
static_assert(offsetof(PhoneIdentity, total_fdi) == 277);
static_assert(offsetof(PhoneIdentity, dav_space) == 281);
static_assert(offsetof(PhoneIdentity, total_dav) == 285);
static_assert(offsetof(PhoneIdentity, amp_version) == 289);
static_assert(offsetof(PhoneIdentity, kvm_version) == 299);
static_assert(offsetof(PhoneIdentity, jam_version) == 309);

// A zero-terminated slot as text (stops at the slot's end when no zero is found).
template <std::size_t N>
std::string slotText(const char (&slot)[N]) {
  std::size_t n = 0;
  while (n < N && slot[n] != '\0') ++n;
  return std::string(slot, n);
}

// Copies text into a slot, cut so that the terminating zero always fits.
template <std::size_t N>
void setSlot(char (&slot)[N], const std::string& text) {
  std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  for (std::size_t i = 0; i < n; ++i) slot[i] = text[i];
  for (std::size_t i = n; i < N; ++i) slot[i] = '\0';
}

}  // namespace tarrowby
