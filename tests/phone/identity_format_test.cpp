// The derived text fields of the identity record, the SIM identifier text, the validation of
// the information block and the connection parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "phone/IdentityFormat.h"
#include "phone/IdentityWorker.h"
#include "phone/PhoneIdentity.h"

using namespace tarrowby;

namespace {

// Copies text into the information block at offset and ends it with a zero, so the block needs
// text.size() + 1 bytes from offset.
void putText(PhoneIdentity& id, std::size_t offset, const std::string& text) {
  std::memcpy(id.info + offset, text.data(), text.size());
  id.info[offset + text.size()] = 0;
}

// setUp writes input bytes into a cleared identity; field turns the one derived value under test
// into text for comparison.
struct FieldCase {
  const char* what;
  std::function<void(PhoneIdentity&)> setUp;
  std::function<std::string(const PhoneIdentity&)> field;
  std::string expected;
};

}  // namespace

TEST(FormatDerivedFields, EachFieldFromItsBytes) {
  const FieldCase cases[] = {
      {"sw_ver",
       [](PhoneIdentity& id) {
         // Bytes 107 to 109 print as two-digit decimals after the letter at 110: 1, 2, 3 and 'R'
         // give "R01.02.03".
         id.info[107] = 1;
         id.info[108] = 2;
         id.info[109] = 3;
         id.info[110] = 'R';
       },
       [](const PhoneIdentity& id) { return slotText(id.sw_ver); }, "R01.02.03"},
      {"sw_ver wider than its slot is cut",
       [](PhoneIdentity& id) {
         // 200 prints with three digits, making "R200.02.03", ten characters; the slot keeps nine,
         // so the last digit is lost.
         id.info[107] = 200;
         id.info[108] = 2;
         id.info[109] = 3;
         id.info[110] = 'R';
       },
       [](const PhoneIdentity& id) { return slotText(id.sw_ver); }, "R200.02.0"},
      {"cp_ver in upper case",
       [](PhoneIdentity& id) {
         // Bytes 26 and 28 print as upper-case hex and byte 27 is not used: 0xab and 0x0c give
         // "AB.0C".
         id.info[26] = 0xab;
         id.info[28] = 0x0c;
       },
       [](const PhoneIdentity& id) { return slotText(id.cp_ver); }, "AB.0C"},
      {"csd_ver",
       [](PhoneIdentity& id) {
         // csd_ver takes bytes 71 to 73 as two-digit decimals after a lower-case c.
         id.info[71] = 4;
         id.info[72] = 15;
         id.info[73] = 6;
       },
       [](const PhoneIdentity& id) { return slotText(id.csd_ver); }, "c04.15.06"},
      {"rom modulo 256",
       [](PhoneIdentity& id) {
         // Both rom cases fit (info[19] * 10 + info[20]) % 256: 25 and 9 give 259, which wraps to
         // 3, and 2 and 5 give 25.
         id.info[19] = 25;
         id.info[20] = 9;
       },
       [](const PhoneIdentity& id) { return std::to_string(id.rom); }, "3"},
      {"rom below 256",
       [](PhoneIdentity& id) {
         id.info[19] = 2;
         id.info[20] = 5;
       },
       [](const PhoneIdentity& id) { return std::to_string(id.rom); }, "25"},
      {"spc1 present",
       [](PhoneIdentity& id) {
         // Each spc has a flag byte followed by two value bytes (flags at 77, 81 and 85); only a
         // flag of 1 shows the value as four lower-case hex digits, and any other flag gives
         // "0000".
         id.info[77] = 1;
         id.info[78] = 0x12;
         id.info[79] = 0xab;
       },
       [](const PhoneIdentity& id) { return slotText(id.spc1); }, "12ab"},
      {"spc2 absent",
       [](PhoneIdentity& id) {
         id.info[81] = 0;
         id.info[82] = 0x12;
         id.info[83] = 0xab;
       },
       [](const PhoneIdentity& id) { return slotText(id.spc2); }, "0000"},
      {"spc3 flag other than 1",
       [](PhoneIdentity& id) {
         id.info[85] = 2;
         id.info[86] = 0x12;
         id.info[87] = 0xab;
       },
       [](const PhoneIdentity& id) { return slotText(id.spc3); }, "0000"},
      {"spc3 present",
       [](PhoneIdentity& id) {
         id.info[85] = 1;
         id.info[86] = 0x00;
         id.info[87] = 0x07;
       },
       [](const PhoneIdentity& id) { return slotText(id.spc3); }, "0007"},
      {"cpmask from the tiering flags",
       [](PhoneIdentity& id) {
         // cpmask is the eight tiering bytes written in order as sixteen lower-case hex digits.
         const std::uint8_t t[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
         std::memcpy(id.tiering, t, 8);
       },
       [](const PhoneIdentity& id) { return slotText(id.cpmask); }, "0123456789abcdef"},
      {"imei with its trailing 0",
       [](PhoneIdentity& id) {
         // The seven bytes from offset 30 print as fourteen hex digits, and a fixed '0' is added
         // to make fifteen characters.
         const std::uint8_t m[7] = {0x35, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12};
         std::memcpy(id.info + 30, m, 7);
       },
       [](const PhoneIdentity& id) { return slotText(id.imei); }, "351234567890120"},
      {"imei in lower case",
       [](PhoneIdentity& id) {
         const std::uint8_t m[7] = {0xab, 0xcd, 0xef, 0x00, 0x01, 0x02, 0xff};
         std::memcpy(id.info + 30, m, 7);
       },
       [](const PhoneIdentity& id) { return slotText(id.imei); }, "abcdef000102ff0"},
      {"sn keeps the first 10 characters",
       [](PhoneIdentity& id) { putText(id, 37, "SN12345678XY"); },
       [](const PhoneIdentity& id) { return slotText(id.sn); }, "SN12345678"},
      {"sn shorter than 10", [](PhoneIdentity& id) { putText(id, 37, "ABC"); },
       [](const PhoneIdentity& id) { return slotText(id.sn); }, "ABC"},
      {"sub_id", [](PhoneIdentity& id) { id.info[106] = 'K'; },
       [](const PhoneIdentity& id) { return slotText(id.sub_id); }, "K"},
      {"imsi_bcd",
       [](PhoneIdentity& id) {
         // The bytes print in stored order with no nibble swap: 0x21 gives "21", not "12".
         const std::uint8_t b[4] = {0x21, 0x43, 0x65, 0xf7};
         std::memcpy(id.info + 88, b, 4);
       },
       [](const PhoneIdentity& id) { return slotText(id.imsi_bcd); }, "214365f7"},
      {"plmn",
       [](PhoneIdentity& id) {
         const std::uint8_t b[4] = {0x13, 0x00, 0x14, 0xff};
         std::memcpy(id.info + 97, b, 4);
       },
       [](const PhoneIdentity& id) { return slotText(id.plmn); }, "130014ff"},
      {"home_mmn",
       [](PhoneIdentity& id) {
         const std::uint8_t b[4] = {0x0a, 0x0b, 0x0c, 0x0d};
         std::memcpy(id.info + 101, b, 4);
       },
       [](const PhoneIdentity& id) { return slotText(id.home_mmn); }, "0a0b0c0d"},
      {"sw_type",
       [](PhoneIdentity& id) {
         // sw_type reads the two characters at 48 as a decimal number; "07" gives 7, and a
         // non-digit start such as "x1" gives 0.
         id.info[48] = '4';
         id.info[49] = '2';
       },
       [](const PhoneIdentity& id) { return std::to_string(id.sw_type); }, "42"},
      {"sw_type with a leading zero",
       [](PhoneIdentity& id) {
         id.info[48] = '0';
         id.info[49] = '7';
       },
       [](const PhoneIdentity& id) { return std::to_string(id.sw_type); }, "7"},
      {"sw_type not a number",
       [](PhoneIdentity& id) {
         id.info[48] = 'x';
         id.info[49] = '1';
       },
       [](const PhoneIdentity& id) { return std::to_string(id.sw_type); }, "0"},
  };
  // Each case starts from a freshly cleared identity, so bytes set by one case cannot reach a
  // later one.
  for (const auto& c : cases) {
    PhoneIdentity id;
    id.clear();
    c.setUp(id);
    FormatDerivedFields(id);
    EXPECT_EQ(c.field(id), c.expected) << c.what;
  }
}

TEST(FormatDerivedFields, WritesOnlyTheDerivedSlots) {
  PhoneIdentity id;
  std::memset(&id, 0x5a, sizeof id);  // every byte set, no text ends early
  PhoneIdentity before;
  // before keeps the exact bytes so the comparisons after the call can check them.
  std::memcpy(&before, &id, sizeof id);
  FormatDerivedFields(id);
  const auto* a = reinterpret_cast<const std::uint8_t*>(&before);
  const auto* b = reinterpret_cast<const std::uint8_t*>(&id);
  // Inputs (information block, own number, SIM identifier, tiering flags) stay as they were.
  EXPECT_EQ(std::memcmp(a, b, offsetof(PhoneIdentity, sw_type)), 0);
  // So do the counters and versions that the request channel fills.
  EXPECT_EQ(
      std::memcmp(a + offsetof(PhoneIdentity, fdi_space), b + offsetof(PhoneIdentity, fdi_space),
                  sizeof id - offsetof(PhoneIdentity, fdi_space)),
      0);
  // Every derived text slot ends with its zero, even with inputs that format too wide.
  EXPECT_EQ(id.sw_ver[sizeof id.sw_ver - 1], '\0');
  EXPECT_EQ(id.csd_ver[sizeof id.csd_ver - 1], '\0');
  EXPECT_EQ(id.sn[sizeof id.sn - 1], '\0');
  // 0x5a is 90, so each csd_ver byte prints as "90"; as a character it is 'Z', so the serial,
  // which has no zero in its first ten characters, shows ten of them; the IMEI is seven 5a pairs
  // and the added 0.
  EXPECT_EQ(slotText(id.csd_ver), "c90.90.90");
  EXPECT_EQ(slotText(id.sn), "ZZZZZZZZZZ");
  EXPECT_EQ(slotText(id.imei), "5a5a5a5a5a5a5a0");
}

// The last byte prints without a leading zero, so the text is fifteen characters when its high
// nibble is 0 (0x0f gives "f") and sixteen otherwise.
TEST(SimIdText, FifteenOrSixteenCharacters) {
  struct Case {
    std::uint8_t bytes[8];
    const char* expected;
  };
  const Case cases[] = {
      {{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0x0f}, "123456789abcdef"},
      {{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0x1f}, "123456789abcde1f"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "000000000000000"},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, "ffffffffffffffff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SimIdText(c.bytes), c.expected);
    PhoneIdentity id;
    // Storing the sixteen-character form and reading it back shows that it fits sim_id whole.
    setSlot(id.sim_id, SimIdText(c.bytes));
    EXPECT_EQ(slotText(id.sim_id), c.expected) << "fits its slot";
  }
}

// The cases accept a model of up to 16 characters and a serial of at least 10, and refuse an
// all-zero IMEI; each refusal returns VFL_ERR_NOT_ALLOWED, and a usable phone returns 0.
TEST(ValidatePhoneInfo, RefusesBadIdentificationNumbers) {
  struct Case {
    const char* what;
    const char* model;
    const char* serial;
    bool zeroImei;
    int expected;
  };
  const Case cases[] = {
      {"a usable phone", "V3X", "SN12345678", false, 0},
      {"16-character model", "ABCDEFGHIJKLMNOP", "SN12345678", false, 0},
      {"17-character model", "ABCDEFGHIJKLMNOPQ", "SN12345678", false, VFL_ERR_NOT_ALLOWED},
      {"9-character serial", "V3X", "SN1234567", false, VFL_ERR_NOT_ALLOWED},
      {"11-character serial", "V3X", "SN123456789", false, 0},
      {"IMEI all zero", "V3X", "SN12345678", true, VFL_ERR_NOT_ALLOWED},
  };
  for (const auto& c : cases) {
    PhoneIdentity id;
    id.clear();
    std::memcpy(id.info + PhoneIdentity::kModel, c.model, std::strlen(c.model));
    std::memcpy(id.info + PhoneIdentity::kSerial, c.serial, std::strlen(c.serial));
    // One non-zero last byte is enough for the IMEI to count as present.
    if (!c.zeroImei) id.info[PhoneIdentity::kImei + 6] = 0x01;
    EXPECT_EQ(ValidatePhoneInfo(id), c.expected) << c.what;
  }
}

TEST(BuildConnectParams, KindPortAndBaudCodeAtTheirOffsets) {
  // LinkSettings{7, 3, 0} supplies port 7 and baud code 3; kind 2 and the 8 at offset 8 do not
  // come from the settings passed in.
  const auto params = BuildConnectParams(LinkSettings{7, 3, 0});
  ASSERT_EQ(params.size(), 297u);
  std::int32_t kind, eight, baud;
  std::uint16_t port;
  // The fields are read with memcpy in host byte order, at offsets 0, 4, 8 and 20 of the 297-byte
  // block.
  std::memcpy(&kind, params.data(), 4);
  std::memcpy(&port, params.data() + 4, 2);
  std::memcpy(&eight, params.data() + 8, 4);
  std::memcpy(&baud, params.data() + 20, 4);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(port, 7);
  EXPECT_EQ(eight, 8);
  EXPECT_EQ(baud, 3);
  // Every other byte is zero.
  auto rest = params;
  // The known fields are zeroed in a copy so that one loop can check that all the remaining bytes
  // are zero.
  for (std::size_t offset : {0, 8, 20}) std::memset(rest.data() + offset, 0, 4);
  std::memset(rest.data() + 4, 0, 2);
  for (std::uint8_t byte : rest) EXPECT_EQ(byte, 0);
}
