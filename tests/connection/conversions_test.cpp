// The two value conversions of the Generic list: decimal integers, with
// their saturation, and dotted IPv4 addresses in a host-local buffer.
#include "connection/conversions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "halcon_control.h"

namespace {

// The row's name becomes the suffix of the generated test name, so it must be unique within the
// table and hold only letters, digits or underscores.
struct IntegerCase {
  const char* name;
  const char* text;
  int32_t expected;
};

class IntegerConversion : public ::testing::TestWithParam<IntegerCase> {};

// No error is signalled for text without a number: the function just returns 0, so a caller cannot
// tell "abc" from "0" by the result alone.
TEST_P(IntegerConversion, ReadsTheLeadingDecimal) {
  EXPECT_EQ(hacq::parseGenericInteger(GetParam().text), GetParam().expected);
}

// "0x1F" gives 0 because reading ends at the x, after the leading 0. 4294967296 is 2 to the 32nd
// and would wrap to 0 in 32 bits; expecting INT32_MAX proves saturation. The 26-digit rows exceed
// even 64 bits, so the limit has to be applied while digits are being gathered, not afterwards.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerConversion,
    ::testing::Values(IntegerCase{"Plain", "2", 2}, IntegerCase{"Negative", "-17", -17},
                      IntegerCase{"PlusSign", "+15", 15},
                      IntegerCase{"LeadingWhiteSpace", " \t\n\v\f\r42", 42},
                      IntegerCase{"StopsAtFirstNonDigit", "12abc34", 12},
                      IntegerCase{"StopsAtBlank", "1 device_type=2", 1},
                      IntegerCase{"LeadingZeros", "000123", 123}, IntegerCase{"NoDigit", "abc", 0},
                      IntegerCase{"Empty", "", 0}, IntegerCase{"SignOnly", "-", 0},
                      IntegerCase{"DoubleSign", "--5", 0}, IntegerCase{"BlankAfterSign", "- 5", 0},
                      IntegerCase{"NotHexadecimal", "0x1F", 0},
                      IntegerCase{"MaxInt", "2147483647", 2147483647},
                      IntegerCase{"MinInt", "-2147483648", INT32_MIN},
                      IntegerCase{"JustAboveMax", "2147483648", INT32_MAX},
                      IntegerCase{"JustBelowMin", "-2147483649", INT32_MIN},
                      IntegerCase{"FarAboveMax", "99999999999999999999999999", INT32_MAX},
                      IntegerCase{"FarBelowMin", "-99999999999999999999999999", INT32_MIN},
                      IntegerCase{"TwoToThe32", "4294967296", INT32_MAX}),
    [](const ::testing::TestParamInfo<IntegerCase>& row) { return row.param.name; });

// Rows with fewer than four stored numbers leave the bytes empty, since the test does not compare
// them.
struct AddressCase {
  const char* name;
  const char* text;
  int stored;  // numbers stored before the scan stopped
  std::array<uint8_t, 4> bytes;
};

class AddressScan : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressScan, StoresTheDottedNumbersInOrder) {
  const AddressCase& c = GetParam();
  // The filler 0xEE (238) occurs in no expected address, so a byte the scan fails to write shows
  // up as a mismatch.
  std::array<uint8_t, 4> bytes = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(hacq::scanIpAddress(c.text, bytes.data()), c.stored);
  // After an incomplete scan the contents of the buffer are left unspecified here; only the count
  // is checked.
  if (c.stored == 4) {
    EXPECT_EQ(bytes, c.bytes);
  }
}

// 256 ends the scan with 3 stored instead of being narrowed to 0, and "010" must read as 10, where
// an octal reading would give 8. White space is accepted before a number but not before a dot, so
// "192 .168.0.10" stops after the first one.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressScan,
    ::testing::Values(AddressCase{"Plain", "192.168.0.10", 4, {192, 168, 0, 10}},
                      AddressCase{"Limits", "0.255.0.255", 4, {0, 255, 0, 255}},
                      AddressCase{"WhiteSpaceBeforeEachNumber", " 10.\t1. 2.\n3", 4, {10, 1, 2, 3}},
                      AddressCase{"TrailingTextIgnored", "10.0.0.1:8080", 4, {10, 0, 0, 1}},
                      AddressCase{"FifthNumberIgnored", "1.2.3.4.5", 4, {1, 2, 3, 4}},
                      AddressCase{"LeadingZerosAreDecimal", "010.001.000.009", 4, {10, 1, 0, 9}},
                      AddressCase{"ThreeNumbers", "192.168.0", 3, {}},
                      AddressCase{"BlankBeforeDot", "192 .168.0.10", 1, {}},
                      AddressCase{"DoubleDot", "192..168.0", 1, {}},
                      AddressCase{"CommaSeparated", "192,168,0,10", 1, {}},
                      AddressCase{"Empty", "", 0, {}},
                      AddressCase{"NotANumber", "camera.local", 0, {}},
                      AddressCase{"ByteOverflow", "192.168.0.256", 3, {}},
                      AddressCase{"LongDigitRun", "1.2.3.99999999999999999999", 3, {}},
                      AddressCase{"NegativeNumber", "192.-1.0.10", 1, {}}),
    [](const ::testing::TestParamInfo<AddressCase>& row) { return row.param.name; });

// The host-local buffer: handed out only for an address that parsed, given
// back otherwise, and never asked for in vain.
TEST(ParseIpAddress, ParsedAddressIsAFourByteHostLocalBlock) {
  // Block counts are compared with this starting figure, not with zero, so blocks already alive do
  // not disturb the result.
  const int64_t before = hsLiveBlocks();
  uint8_t* bytes = hacq::parseIpAddress(nullptr, "192.168.0.10");
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[0], 192);
  EXPECT_EQ(bytes[1], 168);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 10);
  EXPECT_EQ(hsBlockSize(bytes), 4);
  EXPECT_EQ(hsBlockOrigin(bytes), HS_FN_XALLOC_LOCAL);
  // The host's memory trace names the module's source.
  EXPECT_STREQ(hsBlockFile(bytes), "..\\src\\hAcqKyvant_v13.0.1");
  EXPECT_GT(hsBlockLine(bytes), 0);
  EXPECT_EQ(hsLiveBlocks(), before + 1);
  // The caller owns the returned block and has to hand it back with the host's local free, as done
  // here.
  HXFreeLocal(nullptr, bytes, "test", __LINE__);
  EXPECT_EQ(hsLiveBlocks(), before);
}

TEST(ParseIpAddress, UnparsedAddressGivesItsBlockBack) {
  const int64_t before = hsLiveBlocks();
  EXPECT_EQ(hacq::parseIpAddress(nullptr, "192.168.0"), nullptr);
  // One allocation shows that the block is requested even for text that then fails to parse, so
  // the failing path has something to release.
  EXPECT_EQ(hsCallCount(HS_FN_XALLOC_LOCAL), 1);
  EXPECT_EQ(hsLiveBlocks(), before);
}

TEST(ParseIpAddress, RefusedHostBlockGivesNull) {
  const int64_t before = hsLiveBlocks();
  // Makes the first host-local allocation fail although the address itself is valid, so null can
  // come only from the refused block.
  hsFailNthCall(HS_FN_XALLOC_LOCAL, 1, 6001);
  EXPECT_EQ(hacq::parseIpAddress(nullptr, "192.168.0.10"), nullptr);
  EXPECT_EQ(hsLiveBlocks(), before);
}

}  // namespace
