// The Generic stage on a configuration record: which key an entry belongs
// to, what lands in which member, every message and code of a faulty entry,
// and that no buffer outlives the record.
#include "connection/generic.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "connection/text_copy.h"
#include "halcon_control.h"
#include "host_values.h"
#include "messages/messages.h"
#include "print_switch.h"

namespace {

// A host-built instance record holding a Generic list.
class GenericList {
 public:
  // The record points into the vector's storage, so the list object must stay alive while the
  // record is in use. A copied GenericList would still carry a record that points at the
  // original's values.
  explicit GenericList(std::vector<HostValue> values) : values_(std::move(values)) {
    record_.generic = values_.data();
    record_.numGeneric = static_cast<int32_t>(values_.size());
  }
  const InstanceRecord* record() const { return &record_; }

 private:
  std::vector<HostValue> values_;
  InstanceRecord record_{};
};

using test_support::intValue;
using test_support::realValue;
using test_support::textValue;

// Turns plain strings into host string values, keeping their order, which matters because later
// entries overwrite earlier ones.
std::vector<HostValue> texts(const std::vector<const char*>& entries) {
  std::vector<HostValue> values;
  for (const char* entry : entries) values.push_back(textValue(entry));
  return values;
}

// A record as a library's defaults might leave it: every numeric member set
// to a marker, every buffer member null.
KYVConfig initialisedConfig() {
  KYVConfig config;
  // memset reaches padding bytes as well as members, which the whole-record memcmp checks below
  // depend on. A zero stored by the stage also stays distinguishable from a member it never wrote.
  std::memset(&config, 0x5A, sizeof config);
  // Pointer members must not keep the marker pattern: the release at the end of a test would take
  // such a value for a real buffer.
  for (uint8_t** address : {&config.udpDataIpAddr, &config.udpControlOutIpAddr,
                            &config.udpControlInIpAddr, &config.tcpDeviceIpAddr}) {
    *address = nullptr;
  }
  for (char** member : {&config.uartPortName, &config.pon, &config.calibFilename,
                        &config.zFactorsFilename, &config.velstreamFilename}) {
    *member = nullptr;
  }
  return config;
}

// Runs the stage, and after it has been checked, releases the record as the
// open does; every case then also proves that nothing is left behind.
class GenericStage : public ::testing::Test {
 protected:
  // Both baselines are taken before the test body runs, so the checks measure only what this test
  // allocated.
  void SetUp() override {
    liveBlocksBefore = hsLiveBlocks();
    textCopiesBefore = hacq::liveTextCopies();
    config = initialisedConfig();
  }
  // The release comes first, then the counts are compared with the baselines, so a test may end
  // with buffers still held in config. Resetting the allocator last keeps a failing one installed
  // by a test from reaching the next test.
  void TearDown() override {
    hacq::releaseConfigStrings(nullptr, &config, H_MSG_OK);
    EXPECT_EQ(hacq::liveTextCopies(), textCopiesBefore);
    EXPECT_EQ(hsLiveBlocks(), liveBlocksBefore);
    hacq::setTextAllocator(nullptr);
  }
  // Runs one list against the fixture's config. On failure config is replaced by a fresh record,
  // so a test that expects an error can look at the code and the messages but not at what the
  // stage had stored before it failed.
  Herror parse(const std::vector<HostValue>& values) {
    GenericList list(values);
    const Herror result = hacq::parseGenericList(nullptr, list.record(), &config);
    if (result != H_MSG_OK) {
      // A failed stage has released everything already; the record must not
      // be released a second time.
      EXPECT_EQ(hacq::liveTextCopies(), textCopiesBefore);
      EXPECT_EQ(hsLiveBlocks(), liveBlocksBefore);
      // With the pointers null again, TearDown can call the release without touching buffers that
      // are already gone.
      config = initialisedConfig();
    }
    return result;
  }
  // Lets a test write its entries as string literals; the leak checks on failure are still made by
  // the overload above.
  Herror parse(const std::vector<const char*>& entries) { return parse(texts(entries)); }

  KYVConfig config{};
  int64_t liveBlocksBefore = 0;
  int64_t textCopiesBefore = 0;  // the module's count lives as long as the process
};

// --- Where each of the 27 keys lands ---------------------------------------

using Reader = uint64_t (*)(const KYVConfig&);
using Writer = void (*)(KYVConfig&, uint64_t);  // narrows to the member's own type
// The lambda captures nothing, so it converts to the plain function pointer type Reader. The value
// is widened to 64 bits, which lets one table hold members of different widths.
#define MEMBER(m) [](const KYVConfig& c) -> uint64_t { return c.m; }
// The cast to the member's own type gives expected records the same narrowing as a stored value:
// UINT64_MAX written to an 8-bit unsigned member leaves 255.
#define WRITER(m) [](KYVConfig& c, uint64_t v) { c.m = static_cast<decltype(c.m)>(v); }
// An integer member's reader and writer, as the two arguments integerCase takes.
#define INTEGER(m) MEMBER(m), WRITER(m)

// Selects which of the accessor fields in a KeyCase row are set and how the result is checked.
enum class Kind { Address, Integer, Text };

// One row per key. The accessors that do not belong to the row's kind are null, so a test must
// look at kind before using any of them.
struct KeyCase {
  const char* key;
  Kind kind;
  Reader integer;  // integers: the member
  Writer writeInteger;
  uint8_t* KYVConfig::*address;
  uint8_t KYVConfig::*addressLength;
  char* KYVConfig::*textMember;
  const char* rejected;  // a value the key rejects; null: it rejects none
};

// Three numbers are one short of an address, so the same bad value serves for each address key.
KeyCase addressCase(const char* key, uint8_t* KYVConfig::*m, uint8_t KYVConfig::*len) {
  return {key, Kind::Address, nullptr, nullptr, m, len, nullptr, "1.2.3"};
}
// The rejected value is given per key, because what counts as bad depends on the member's width;
// null marks a key that takes any number.
KeyCase integerCase(const char* key, Reader read, Writer write, const char* rejected) {
  return {key, Kind::Integer, read, write, nullptr, nullptr, nullptr, rejected};
}
// For a text key the bad value is the empty string, meaning an entry that ends right after its
// equals sign.
KeyCase textCase(const char* key, char* KYVConfig::*m) {
  return {key, Kind::Text, nullptr, nullptr, nullptr, nullptr, m, ""};
}

// Shared by the tests that walk over all keys, so a new key needs just one row here, plus the
// counts 27 and 17 checked below. Several bad values are nonzero in the text but zero once
// narrowed: 65536, 131072 and -65536 have 16 zero low bits, and 256 has 8. They prove that the
// check for zero looks at the stored value, not at the number as read.
const std::vector<KeyCase>& keyCases() {
  static const std::vector<KeyCase> cases = {
      addressCase("udp_data_ip_addr", &KYVConfig::udpDataIpAddr, &KYVConfig::udpDataIpAddrLen),
      integerCase("udp_data_port", INTEGER(udpDataPort), "65536"),
      addressCase("udp_control_out_ip_addr", &KYVConfig::udpControlOutIpAddr,
                  &KYVConfig::udpControlOutIpAddrLen),
      integerCase("udp_control_out_port", INTEGER(udpControlOutPort), "0"),
      addressCase("udp_control_in_ip_addr", &KYVConfig::udpControlInIpAddr,
                  &KYVConfig::udpControlInIpAddrLen),
      integerCase("udp_control_in_port", INTEGER(udpControlInPort), "131072"),
      addressCase("tcp_device_ip_addr", &KYVConfig::tcpDeviceIpAddr,
                  &KYVConfig::tcpDeviceIpAddrLen),
      integerCase("tcp_data_port", INTEGER(tcpDataPort), "x"),
      integerCase("tcp_control_port", INTEGER(tcpControlPort), "-65536"),
      textCase("uart_port_name", &KYVConfig::uartPortName),
      integerCase("uart_baud_rate", INTEGER(uartBaudRate), "0"),
      integerCase("uart_data_bits", INTEGER(uartDataBits), "256"),
      integerCase("uart_stop_bits", INTEGER(uartStopBits), nullptr),
      integerCase("uart_parity", INTEGER(uartParity), nullptr),
      integerCase("uart_transmitter_addr", INTEGER(uartTransmitterAddr), nullptr),
      integerCase("uart_receiver_addr", INTEGER(uartReceiverAddr), nullptr),
      integerCase("device_type", INTEGER(deviceType), "abc"),
      textCase("pon", &KYVConfig::pon),
      integerCase("serial_number", INTEGER(serialNumber), nullptr),
      textCase("calib_filename", &KYVConfig::calibFilename),
      textCase("z_factors_filename", &KYVConfig::zFactorsFilename),
      integerCase("frame_mode", INTEGER(frameMode), nullptr),
      integerCase("verbosity", INTEGER(verbosity), nullptr),
      integerCase("frame_queue_length", INTEGER(frameQueueLength), nullptr),
      integerCase("frame_queue_mode", INTEGER(frameQueueMode), nullptr),
      integerCase("average_window_length", INTEGER(averageWindowLength), nullptr),
      textCase("velstream_filename", &KYVConfig::velstreamFilename),
  };
  return cases;
}

// Each key is tried alone on a fresh record, then the whole record is compared, so a key wired to
// a neighbour's member fails even if its own member looks right.
TEST_F(GenericStage, EveryKeyFillsItsOwnMember) {
  ASSERT_EQ(keyCases().size(), 27u);
  for (const KeyCase& c : keyCases()) {
    SCOPED_TRACE(c.key);
    const KYVConfig untouched = initialisedConfig();
    config = initialisedConfig();
    std::string entry = std::string(c.key) + "=";
    // The sample values are picked to be telling: four different address bytes reveal a wrong
    // order, and 7 fits a member of any width while differing from the marker.
    switch (c.kind) {
      case Kind::Address:
        entry += "10.20.30.40";
        break;
      case Kind::Integer:
        entry += "7";
        break;
      case Kind::Text:
        entry += "name.bin";
        break;
    }
    ASSERT_EQ(parse({entry.c_str()}), H_MSG_OK);
    switch (c.kind) {
      case Kind::Address: {
        const uint8_t* bytes = config.*c.address;
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ((std::array<uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}),
                  (std::array<uint8_t, 4>{10, 20, 30, 40}));
        // The length started as the marker 0x5A, so a 4 here must have been written by the stage.
        EXPECT_EQ(config.*c.addressLength, 4);
        break;
      }
      case Kind::Integer:
        EXPECT_EQ(c.integer(config), 7u);
        break;
      case Kind::Text:
        ASSERT_NE(config.*c.textMember, nullptr);
        EXPECT_STREQ(config.*c.textMember, "name.bin");
        break;
    }
    // Nothing but the key's member (and an address's length) changed.
    KYVConfig expected = untouched;
    // The expected record starts from the untouched one and receives just the change this key may
    // make. Buffer pointers are copied from config because their addresses cannot be known
    // beforehand; their contents were checked above.
    switch (c.kind) {
      case Kind::Address:
        expected.*c.address = config.*c.address;
        expected.*c.addressLength = 4;
        break;
      case Kind::Integer:
        c.writeInteger(expected, 7);
        break;
      case Kind::Text:
        expected.*c.textMember = config.*c.textMember;
        break;
    }
    EXPECT_EQ(std::memcmp(&expected, &config, sizeof config), 0);
    // Buffers are released inside the loop, since the reset that follows would drop the last
    // pointers to them and TearDown would then report a leak.
    hacq::releaseConfigStrings(nullptr, &config, H_MSG_OK);
    config = initialisedConfig();
  }
}

// An entry that is the bare key, with no equals sign, is told apart from one with an empty value,
// which gets the "Error parsing" message instead.
TEST_F(GenericStage, EveryKeyWithoutArgumentNamesItself) {
  for (const KeyCase& c : keyCases()) {
    SCOPED_TRACE(c.key);
    // Without clearing, a key that reported nothing could pass on the message left by the key
    // before it.
    hsClearMessages();
    EXPECT_EQ(parse({c.key}), H_ERR_FG_BAD_VALUE);
    EXPECT_STREQ(hsLastMessage(),
                 ("No argument for Generic parameter " + std::string(c.key) + " found!").c_str());
  }
}

// The keys with a bad value are the 4 addresses, 8 of the integers and the 5 texts, which makes
// 17.
TEST_F(GenericStage, SeventeenKeysRejectTheirBadValue) {
  int rejecting = 0;
  for (const KeyCase& c : keyCases()) {
    SCOPED_TRACE(c.key);
    if (c.rejected == nullptr) continue;
    ++rejecting;
    hsClearMessages();
    const std::string entry = std::string(c.key) + "=" + c.rejected;
    EXPECT_EQ(parse({entry.c_str()}), H_ERR_FG_BAD_VALUE);
    EXPECT_STREQ(hsLastMessage(), ("Error parsing " + std::string(c.key) + "!").c_str());
  }
  // Guards the table itself: a row whose bad value was set to null by mistake would otherwise be
  // skipped without notice.
  EXPECT_EQ(rejecting, 17);
}

// Covers the remaining ten keys, all integers, for which zero is a legal setting and text without
// digits is stored as zero.
TEST_F(GenericStage, KeysThatRejectNothingAcceptZeroAndGarbage) {
  // Garbage reads as 0; -1 sets every bit of the member, whatever its width.
  const struct {
    const char* text;
    uint64_t stored;
  } values[] = {{"0", 0}, {"junk", 0}, {"-1", UINT64_MAX}};
  for (const KeyCase& c : keyCases()) {
    if (c.rejected != nullptr) continue;
    // The value accessors used below are null for address and text rows, so a row of another kind
    // must stop the test here.
    ASSERT_EQ(c.kind, Kind::Integer) << c.key;
    for (const auto& value : values) {
      SCOPED_TRACE(std::string(c.key) + "=" + value.text);
      // Each value starts from the marker pattern again, so a stored 0 cannot be mistaken for one
      // left by the previous round.
      config = initialisedConfig();
      const std::string entry = std::string(c.key) + "=" + value.text;
      ASSERT_EQ(parse({entry.c_str()}), H_MSG_OK);
      // The key's member holds the value and nothing else changed.
      KYVConfig expected = initialisedConfig();
      // Writing through the member's own type yields the expected bits without naming a width: -1
      // becomes 255 in an 8-bit member and 65535 in a 16-bit one.
      c.writeInteger(expected, value.stored);
      EXPECT_EQ(c.integer(config), c.integer(expected));
      EXPECT_EQ(std::memcmp(&expected, &config, sizeof config), 0);
    }
  }
}

// --- Accepted lists and what they store ------------------------------------

struct Stored {
  // Used only to label a failure; the value is read through the accessor.
  const char* member;
  Reader read;
  uint64_t value;
};

// The stored lists name just the members worth checking in that row; other members are not
// compared. A null text asserts that the member was left unset, which shows that a key seen inside
// a value did not claim the entry.
struct AcceptCase {
  const char* name;
  std::vector<const char*> entries;
  std::vector<Stored> stored;
  std::vector<std::pair<char * KYVConfig::*, const char*>> textsStored;  // null text: unset
};

class GenericAccepts : public GenericStage, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(GenericAccepts, StoresTheConvertedValues) {
  const AcceptCase& c = GetParam();
  ASSERT_EQ(parse(c.entries), H_MSG_OK);
  // A list that is accepted must also be silent, so even a message that does not fail the parse
  // breaks the test.
  EXPECT_EQ(hsMessageCount(), 0);
  for (const Stored& s : c.stored) {
    SCOPED_TRACE(s.member);
    EXPECT_EQ(s.read(config), s.value);
  }
  for (const auto& t : c.textsStored) {
    if (t.second == nullptr) {
      EXPECT_EQ(config.*t.first, nullptr);
    } else {
      ASSERT_NE(config.*t.first, nullptr);
      EXPECT_STREQ(config.*t.first, t.second);
    }
  }
}

// Builds a Stored row from one member name, so the label and the accessor cannot drift apart.
#define STORED(m, v) \
  Stored {           \
#m, MEMBER(m), v \
  }

// Keys are searched anywhere in the entry, in table order: "calib_filename=response.bin" contains
// "pon" inside "response", and pon stands before calib_filename, so pon receives the text. The
// value begins after the first equals sign, so "x=1 device_type=2" stores 1. Numbers saturate at
// 32 bits first and are narrowed second: 65537 leaves 1 in 16 bits, while 99999999999 becomes
// 0x7FFFFFFF and leaves 0xFFFF.
INSTANTIATE_TEST_SUITE_P(
    Cases, GenericAccepts,
    ::testing::Values(
        AcceptCase{"KeyInsideTheValueWinsByTableOrder",
                   {"calib_filename=response.bin"},
                   {},
                   {{&KYVConfig::pon, "response.bin"}, {&KYVConfig::calibFilename, nullptr}}},
        AcceptCase{
            "ValueStartsAtTheFirstEqualsSign", {"x=1 device_type=2"}, {STORED(deviceType, 1)}, {}},
        AcceptCase{"ValueKeepsFurtherEqualsSigns",
                   {"calib_filename=cal\\a=b.bin"},
                   {},
                   {{&KYVConfig::calibFilename, "cal\\a=b.bin"}}},
        AcceptCase{"ValueKeepsBlanks",
                   {"uart_port_name= COM 3 "},
                   {},
                   {{&KYVConfig::uartPortName, " COM 3 "}}},
        AcceptCase{"KeyNeedNotStandAtTheStart", {"my device_type=3"}, {STORED(deviceType, 3)}, {}},
        AcceptCase{"NarrowedToSixteenBits", {"udp_data_port=65537"}, {STORED(udpDataPort, 1)}, {}},
        AcceptCase{
            "NegativeNarrowedToEightBits", {"uart_parity=-1"}, {STORED(uartParity, 255)}, {}},
        AcceptCase{"ZeroStopBitsAccepted", {"uart_stop_bits=0"}, {STORED(uartStopBits, 0)}, {}},
        AcceptCase{"FrameModeNameStoresZero", {"frame_mode=XYZ"}, {STORED(frameMode, 0)}, {}},
        AcceptCase{
            "SignAndBlanksBeforeTheNumber", {"device_type= \t+15"}, {STORED(deviceType, 15)}, {}},
        AcceptCase{"OverflowSaturatesInsteadOfWrapping",
                   {"uart_baud_rate=4294967296"},
                   {STORED(uartBaudRate, 2147483647u)},
                   {}},
        AcceptCase{"UnderflowSaturates",
                   {"serial_number=-99999999999"},
                   {STORED(serialNumber, 0x80000000u)},
                   {}},
        AcceptCase{"SaturatedValueIsNarrowed",
                   {"udp_data_port=99999999999"},
                   {STORED(udpDataPort, 0xFFFF)},
                   {}},
        AcceptCase{"LaterEntryOverwrites",
                   {"udp_data_port=1", "device_type=2", "udp_data_port=2"},
                   {STORED(udpDataPort, 2), STORED(deviceType, 2)},
                   {}},
        AcceptCase{"LaterTextReplacesTheEarlierCopy",
                   {"calib_filename=first.bin", "calib_filename=second.bin"},
                   {},
                   {{&KYVConfig::calibFilename, "second.bin"}}},
        AcceptCase{"EmptyEntriesSkipped", {"", "device_type=2", ""}, {STORED(deviceType, 2)}, {}}),
    [](const ::testing::TestParamInfo<AcceptCase>& row) { return row.param.name; });

// Byte 0 holds the first number of the text, so the buffer reads in the order the address is
// written, whatever the machine's byte order.
TEST_F(GenericStage, AddressStoresFourBytesInTextOrder) {
  ASSERT_EQ(parse({"udp_data_ip_addr=192.168.0.10"}), H_MSG_OK);
  ASSERT_NE(config.udpDataIpAddr, nullptr);
  EXPECT_EQ(config.udpDataIpAddr[0], 192);
  EXPECT_EQ(config.udpDataIpAddr[1], 168);
  EXPECT_EQ(config.udpDataIpAddr[2], 0);
  EXPECT_EQ(config.udpDataIpAddr[3], 10);
  EXPECT_EQ(config.udpDataIpAddrLen, 4);
}

TEST_F(GenericStage, RepeatedBufferKeysKeepOnlyTheLastBuffer) {
  ASSERT_EQ(parse({"tcp_device_ip_addr=1.1.1.1", "pon=A", "tcp_device_ip_addr=2.2.2.2", "pon=B"}),
            H_MSG_OK);
  // Two copies of pon and two address blocks were made, yet the counts grow by one each: a
  // repeated key must release the buffer it replaces, or the earlier one could no longer be
  // reached.
  EXPECT_EQ(hacq::liveTextCopies(), textCopiesBefore + 1);
  EXPECT_EQ(hsLiveBlocks(), liveBlocksBefore + 1);
  ASSERT_NE(config.tcpDeviceIpAddr, nullptr);
  EXPECT_EQ(config.tcpDeviceIpAddr[0], 2);
  EXPECT_STREQ(config.pon, "B");
}

// --- Lists that are not parsed ---------------------------------------------

struct UnparsedCase {
  const char* name;
  std::vector<HostValue> values;
};

class GenericNotParsed : public GenericStage, public ::testing::WithParamInterface<UnparsedCase> {};

// Leaving the record alone is a success, not an error: the code is H_MSG_OK and every byte still
// equals the initial pattern.
TEST_P(GenericNotParsed, LeavesTheLibraryDefaults) {
  ASSERT_EQ(parse(GetParam().values), H_MSG_OK);
  const KYVConfig untouched = initialisedConfig();
  EXPECT_EQ(std::memcmp(&untouched, &config, sizeof config), 0);
  EXPECT_EQ(hsMessageCount(), 0);
}

// The number -1 counts as the host's default only when it is the sole entry; as a second entry it
// is rejected as a wrong type in the table further down. Empty strings are skipped one by one, so
// a list made up of them changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, GenericNotParsed,
    ::testing::Values(UnparsedCase{"HostDefaultInteger", {intValue(-1)}},
                      UnparsedCase{"HostDefaultReal", {realValue(-1.0)}},
                      UnparsedCase{"EmptyList", {}},
                      UnparsedCase{"OnlyEmptyStrings", {textValue(""), textValue("")}}),
    [](const ::testing::TestParamInfo<UnparsedCase>& row) { return row.param.name; });

TEST_F(GenericStage, NegativeCountOrMissingArrayParsesNothing) {
  // A single 5 is refused with 5325 when the count is right, so success below shows that the entry
  // was not looked at.
  std::vector<HostValue> values = {intValue(5)};
  GenericList list(values);
  // The accessor returns a const record, so a copy is altered instead. It still points at the
  // values held by list, which therefore has to outlive the calls.
  InstanceRecord record = *list.record();
  record.numGeneric = -3;
  EXPECT_EQ(hacq::parseGenericList(nullptr, &record, &config), H_MSG_OK);
  record.numGeneric = 2;
  // A positive count with no array must not lead to a read through the null pointer.
  record.generic = nullptr;
  EXPECT_EQ(hacq::parseGenericList(nullptr, &record, &config), H_MSG_OK);
  EXPECT_EQ(hsMessageCount(), 0);
}

// --- Faulty lists ----------------------------------------------------------

struct RejectCase {
  const char* name;
  std::vector<HostValue> values;
  Herror code;
  const char* message;
  // The message is composed in the module's message buffer, which keeps it
  // printed or not; the other messages are fixed texts that leave the
  // buffer alone.
  bool composed;
};

// Names for the last column of the table below, so that a row does not end in a bare true or
// false.
constexpr bool kComposed = true;
constexpr bool kFixedText = false;
// Text that no message of the stage equals, so finding it afterwards proves that the buffer was
// not written.
constexpr char kUntouchedBuffer[] = "left from before";

// Pairs each faulty list with both print settings, because the returned code and the release of
// buffers must not depend on whether messages are shown.
class GenericRejects
    : public GenericStage,
      public ::testing::WithParamInterface<std::tuple<RejectCase, test_support::Printing>> {};

TEST_P(GenericRejects, ReportsTheMessageAndReleasesEverything) {
  const auto& [c, printing] = GetParam();
  test_support::setPrinting(printing);
  // The buffer keeps its text between tests, so it is filled with a known one before each parse.
  std::strcpy(hacq::errorMessage, kUntouchedBuffer);
  // The parse helper also checks here that text copies and host blocks are back at their starting
  // counts.
  EXPECT_EQ(parse(c.values), c.code);
  test_support::expectPrinted(printing, c.message);
  EXPECT_STREQ(hacq::errorMessage, c.composed ? c.message : kUntouchedBuffer);
}

// Buffers taken before the faulty entry, to prove the failure releases them.
std::vector<HostValue> afterBuffers(std::vector<HostValue> tail) {
  // Takes one host-local block and two text copies, so a failure path that forgets either kind of
  // buffer is caught.
  std::vector<HostValue> values = {textValue("udp_data_ip_addr=1.2.3.4"), textValue("pon=P1"),
                                   textValue("velstream_filename=a.vstr")};
  values.insert(values.end(), tail.begin(), tail.end());
  return values;
}

// Three codes are told apart: 5321 for an entry in which no key is found, 5325 for an entry that
// is not a string, and 5326 for a known key whose value is missing or bad. Key matching respects
// case, so "Device_Type=2" is unknown. NaN is neither -1 nor a string and gets 5325. In the last
// row three entries are faulty, and the message about the first shows that parsing ends there.
INSTANTIATE_TEST_SUITE_P(
    Cases, GenericRejects,
    ::testing::Combine(
        ::testing::Values(
            RejectCase{"DeviceTypeZero",
                       {textValue("device_type=0")},
                       5326,
                       "Error parsing device_type!",
                       kFixedText},
            RejectCase{"DeviceTypeNotANumber",
                       {textValue("device_type=abc")},
                       5326,
                       "Error parsing device_type!",
                       kFixedText},
            RejectCase{"DeviceTypeEmptyValue",
                       {textValue("device_type=")},
                       5326,
                       "Error parsing device_type!",
                       kFixedText},
            RejectCase{"DeviceTypeAlone",
                       {textValue("device_type")},
                       5326,
                       "No argument for Generic parameter device_type found!",
                       kFixedText},
            RejectCase{"PortZeroAfterNarrowing",
                       {textValue("udp_data_port=65536")},
                       5326,
                       "Error parsing udp_data_port!",
                       kFixedText},
            RejectCase{"DataBitsZeroAfterNarrowing",
                       {textValue("uart_data_bits=256")},
                       5326,
                       "Error parsing uart_data_bits!",
                       kFixedText},
            RejectCase{"ThreeNumberAddress",
                       {textValue("udp_data_ip_addr=192.168.0")},
                       5326,
                       "Error parsing udp_data_ip_addr!",
                       kFixedText},
            RejectCase{"AddressByteAbove255",
                       {textValue("udp_data_ip_addr=192.168.0.300")},
                       5326,
                       "Error parsing udp_data_ip_addr!",
                       kFixedText},
            RejectCase{"EmptyText",
                       {textValue("calib_filename=")},
                       5326,
                       "Error parsing calib_filename!",
                       kFixedText},
            RejectCase{"KeyCaseCounts",
                       {textValue("Device_Type=2")},
                       5321,
                       "Wrong parameter input: Device_Type=2!",
                       kComposed},
            RejectCase{"IntegerEntry",
                       {textValue("device_type=2"), intValue(-1)},
                       5325,
                       "Generic parameter accepts only string values!",
                       kFixedText},
            RejectCase{"SingleIntegerOtherThanDefault",
                       {intValue(5)},
                       5325,
                       "Generic parameter accepts only string values!",
                       kFixedText},
            RejectCase{"SingleNaN",
                       {realValue(std::nan(""))},
                       5325,
                       "Generic parameter accepts only string values!",
                       kFixedText},
            RejectCase{"ReleasesOnUnknownKey", afterBuffers({textValue("colour=red")}), 5321,
                       "Wrong parameter input: colour=red!", kComposed},
            RejectCase{"ReleasesOnWrongType", afterBuffers({realValue(1.5)}), 5325,
                       "Generic parameter accepts only string values!", kFixedText},
            RejectCase{"ReleasesOnMissingArgument", afterBuffers({textValue("z_factors_filename")}),
                       5326, "No argument for Generic parameter z_factors_filename found!",
                       kFixedText},
            RejectCase{"ReleasesOnBadValue", afterBuffers({textValue("udp_data_ip_addr=9.9.9")}),
                       5326, "Error parsing udp_data_ip_addr!", kFixedText},
            RejectCase{"FirstFailureEndsTheParse",
                       {textValue("device_type=abc"), textValue("Unknown=1"), intValue(3)},
                       5326,
                       "Error parsing device_type!",
                       kFixedText}),
        test_support::bothPrintings()),
    test_support::RowAndPrintingName());

TEST_F(GenericStage, UnknownEntryIsQuotedUpTo999Characters) {
  // The lengths straddle the limit: 998 and 999 are still quoted, 1000 is the first that gets the
  // general text, and 5000 is far beyond it.
  for (size_t length : {size_t{998}, size_t{999}, size_t{1000}, size_t{5000}}) {
    SCOPED_TRACE(length);
    // A run of q contains none of the keys, which matters because a key is recognised anywhere in
    // an entry.
    const std::string entry(length, 'q');
    const std::string expected = length <= 999 ? "Wrong parameter input: " + entry + "!"
                                               : "Wrong parameter input for Generic!";
    hsClearMessages();
    EXPECT_EQ(parse({entry.c_str()}), H_ERR_FG_UNKNOWN_NAME);
    // Both forms go through the message buffer, the general text included, unlike the fixed
    // messages of the other errors.
    EXPECT_EQ(std::string(hacq::errorMessage), expected);
    EXPECT_STREQ(hsLastMessage(), expected.c_str());
  }
}

// --- Buffers that cannot be had --------------------------------------------

int textCopiesBeforeFailure = 0;

// The counter is tested before it is lowered. Starting at 2, two calls succeed, the third finds 0
// and returns null, and later calls see negative values and succeed again, so exactly one
// allocation fails per setting.
void* failingAllocator(size_t size) {
  if (textCopiesBeforeFailure-- == 0) return nullptr;
  return std::malloc(size);
}

// Each entry needs one text copy, so letting n copies succeed makes entry n, counted from 0, the
// one that fails. The copies made for the entries before it must be released, which the parse
// helper verifies.
TEST_F(GenericStage, TextCopyThatCannotBeAllocatedIsAParseError) {
  const std::vector<const char*> entries = {"uart_port_name=COM1", "pon=P1", "calib_filename=c",
                                            "z_factors_filename=z", "velstream_filename=v"};
  const std::vector<const char*> keys = {"uart_port_name", "pon", "calib_filename",
                                         "z_factors_filename", "velstream_filename"};
  for (size_t failing = 0; failing < entries.size(); ++failing) {
    SCOPED_TRACE(keys[failing]);
    // Set again in every round, since the previous round has left the counter below zero.
    textCopiesBeforeFailure = static_cast<int>(failing);
    hacq::setTextAllocator(failingAllocator);
    hsClearMessages();
    EXPECT_EQ(parse(entries), H_ERR_FG_BAD_VALUE);
    EXPECT_STREQ(hsLastMessage(), ("Error parsing " + std::string(keys[failing]) + "!").c_str());
  }
}

// The first entry is a text and takes no host-local block, so the failing call number, 1 to 4, is
// also the index of the address entry it hits. It also puts a text copy at stake, which has to be
// released along with the earlier address blocks.
TEST_F(GenericStage, AddressBufferThatCannotBeHadIsAParseError) {
  const std::vector<const char*> entries = {
      "calib_filename=c", "udp_data_ip_addr=1.1.1.1", "udp_control_out_ip_addr=2.2.2.2",
      "udp_control_in_ip_addr=3.3.3.3", "tcp_device_ip_addr=4.4.4.4"};
  // Refused, or answered 2 without a block: the key's parse error either way.
  for (Herror answer : {Herror{H_ERR_OUT_OF_MEMORY}, Herror{H_MSG_OK}}) {
    for (int failing = 1; failing <= 4; ++failing) {
      SCOPED_TRACE(std::string(entries[failing]) + " answered " + std::to_string(answer));
      // With H_MSG_OK as the answer the call claims success yet delivers no block, so checking the
      // returned code alone would not be enough.
      hsFailNthCall(HS_FN_XALLOC_LOCAL, failing, answer);
      hsClearMessages();
      EXPECT_EQ(parse(entries), H_ERR_FG_BAD_VALUE);
      const std::string entry = entries[failing];
      EXPECT_EQ(std::string(hsLastMessage()),
                "Error parsing " + entry.substr(0, entry.find('=')) + "!");
      EXPECT_EQ(hsLiveBlocks(), liveBlocksBefore);
    }
  }
}

// --- releaseConfigStrings --------------------------------------------------

TEST_F(GenericStage, ReleaseReturnsTheCodeAndAcceptsNull) {
  // With no record there is nothing to release, and the code still comes back, so an error path
  // can release and return in one statement.
  EXPECT_EQ(hacq::releaseConfigStrings(nullptr, nullptr, 5302), 5302);
  ASSERT_EQ(
      parse({"udp_data_ip_addr=1.2.3.4", "udp_control_out_ip_addr=1.2.3.5",
             "udp_control_in_ip_addr=1.2.3.6", "tcp_device_ip_addr=1.2.3.7", "uart_port_name=a",
             "pon=b", "calib_filename=c", "z_factors_filename=d", "velstream_filename=e"}),
      H_MSG_OK);
  // The two kinds of buffer are counted apart: the four addresses are host-local blocks, the five
  // texts are the module's own copies.
  EXPECT_EQ(hsLiveBlocks(), liveBlocksBefore + 4);
  EXPECT_EQ(hacq::liveTextCopies(), textCopiesBefore + 5);
  EXPECT_EQ(hacq::releaseConfigStrings(nullptr, &config, 5326), 5326);
  EXPECT_EQ(hsLiveBlocks(), liveBlocksBefore);
  EXPECT_EQ(hacq::liveTextCopies(), textCopiesBefore);
  // The buffers are gone, so the record is renewed before TearDown passes it to the release once
  // more.
  config = initialisedConfig();
}

}  // namespace
