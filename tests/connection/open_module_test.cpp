// Opening and closing through the loaded module, as the host's operators
// do: what the device library receives, the messages the host prints, and
// that no host block outlives an open, on any path.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"
#include "kyvant_control.h"
#include "open_cases.h"
#include "print_switch.h"

namespace {

using test_support::Printing;

// Loads the module anew for each test and checks afterwards that the host's count of live blocks
// is back where it stood. A test that opens a device must also close it before it ends, or release
// the instance after a failed open.
class ModuleOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module = acq::loadModule("hAcqKyvant", &error);
    ASSERT_NE(module, nullptr) << error;
    // Taken after the load, so blocks that loading itself holds are part of both numbers and do
    // not look like a leak.
    liveBlocksBefore = hsLiveBlocks();
  }
  void TearDown() override {
    // Compared while the module is still loaded, as it was when the first number was taken. After
    // the unload the two numbers would describe different states.
    EXPECT_EQ(hsLiveBlocks(), liveBlocksBefore);
    acq::unloadModule(module);
  }
  // Requests and opens in one step. Tests that need the record between the two steps call
  // requestInstance and openInstance instead. The out pointer is null where the open is expected
  // to fail.
  Herror open(const std::vector<std::string>& generic, acq::Instance** out) {
    return acq::openDevice(module, generic, out);
  }
  const KyvCapturedConfig& received() const { return *kyvLastOpenConfig(); }

  acq::Module* module = nullptr;
  int64_t liveBlocksBefore = 0;
};

// Copies into std::array because its == compares the four values, while two plain arrays in
// EXPECT_EQ would be compared by address. The reference parameter makes a wrong length a compile
// error.
std::array<uint8_t, 4> bytes(const uint8_t (&address)[4]) {
  return {address[0], address[1], address[2], address[3]};
}

// Every key once, device type 2 (no queue defaults).
const std::vector<std::string> kEveryKey = {
    "device_type=2",
    "udp_data_ip_addr=192.168.0.10",
    "udp_data_port=50002",
    "udp_control_out_ip_addr=192.168.0.11",
    "udp_control_out_port=7001",
    "udp_control_in_ip_addr=192.168.0.12",
    "udp_control_in_port=7002",
    "tcp_device_ip_addr=10.1.2.3",
    "tcp_data_port=50010",
    "tcp_control_port=50011",
    "uart_port_name=/dev/ttyUSB0",
    "uart_baud_rate=115200",
    "uart_data_bits=8",
    "uart_stop_bits=3",
    "uart_parity=2",
    "uart_transmitter_addr=17",
    "uart_receiver_addr=18",
    "pon=K-100",
    "serial_number=4711",
    "calib_filename=c.bin",
    "z_factors_filename=z.bin",
    "frame_mode=6",
    "verbosity=3",
    "frame_queue_length=4",
    "frame_queue_mode=2",
    "average_window_length=9",
    "velstream_filename=s.vstr",
};

TEST_F(ModuleOpen, LibraryReceivesEveryGenericValue) {
  acq::Instance* instance = nullptr;
  ASSERT_EQ(open(kEveryKey, &instance), H_MSG_OK);
  ASSERT_TRUE(received().valid);
  const KYVConfig& raw = received().raw;
  // Addresses are read from the library's own capture and not through the pointers in raw, whose
  // blocks the module has already returned to the host by now.
  EXPECT_EQ(bytes(received().udpDataIpAddr), (std::array<uint8_t, 4>{192, 168, 0, 10}));
  EXPECT_EQ(bytes(received().udpControlOutIpAddr), (std::array<uint8_t, 4>{192, 168, 0, 11}));
  EXPECT_EQ(bytes(received().udpControlInIpAddr), (std::array<uint8_t, 4>{192, 168, 0, 12}));
  EXPECT_EQ(bytes(received().tcpDeviceIpAddr), (std::array<uint8_t, 4>{10, 1, 2, 3}));
  EXPECT_EQ(raw.udpDataIpAddrLen, 4);
  EXPECT_EQ(raw.udpControlOutIpAddrLen, 4);
  EXPECT_EQ(raw.udpControlInIpAddrLen, 4);
  EXPECT_EQ(raw.tcpDeviceIpAddrLen, 4);
  // Port numbers above 32767 also catch a signed 16-bit step on the way, which would turn 50002
  // into -15534.
  EXPECT_EQ(raw.udpDataPort, 50002);
  EXPECT_EQ(raw.udpControlOutPort, 7001);
  EXPECT_EQ(raw.udpControlInPort, 7002);
  EXPECT_EQ(raw.tcpDataPort, 50010);
  EXPECT_EQ(raw.tcpControlPort, 50011);
  EXPECT_STREQ(received().uartPortName, "/dev/ttyUSB0");
  EXPECT_EQ(raw.uartBaudRate, 115200u);
  EXPECT_EQ(raw.uartDataBits, 8);
  EXPECT_EQ(raw.uartStopBits, 3);
  EXPECT_EQ(raw.uartParity, 2);
  EXPECT_EQ(raw.uartTransmitterAddr, 17);
  EXPECT_EQ(raw.uartReceiverAddr, 18);
  EXPECT_EQ(raw.deviceType, 2u);
  EXPECT_STREQ(received().pon, "K-100");
  EXPECT_EQ(raw.serialNumber, 4711u);
  EXPECT_STREQ(received().calibFilename, "c.bin");
  EXPECT_STREQ(received().zFactorsFilename, "z.bin");
  EXPECT_EQ(raw.frameMode, 6u);
  EXPECT_EQ(raw.verbosity, 3);
  EXPECT_EQ(raw.frameQueueLength, 4);
  EXPECT_EQ(raw.frameQueueMode, 2u);
  EXPECT_EQ(raw.averageWindowLength, 9);
  EXPECT_STREQ(received().velstreamFilename, "s.vstr");
  // No key names the callback. What it prints is checked in
  // RegisteredCallbackIsTheModulesEventLine.
  EXPECT_NE(raw.infoEvent, nullptr);
  // Only the library's "opened" event line, no failure report.
  for (int32_t i = 0; i < hsMessageCount(); ++i) {
    EXPECT_NE(std::string(hsMessage(i)).find(": infoEvent: "), std::string::npos) << hsMessage(i);
  }
  // The four address blocks went back to the host before the open returned.
  EXPECT_EQ(hsLiveBlocks(), liveBlocksBefore);
  EXPECT_EQ(acq::closeDevice(module, instance), H_MSG_OK);
  EXPECT_EQ(kyvOpenDevices(), 0);
}

// The bytes of the record the module writes, by offset and width as the
// library's 64-bit build places them: the members of the 27 keys, the four
// address lengths and the event callback.
struct Written {
  size_t offset;
  // In bytes, without the padding that follows: {8, 1} covers byte 8 and leaves 9 to 15 to the
  // defaults.
  size_t width;
};
// 32 rows: 27 keys, four lengths, one callback. Pointers are 8 wide, so the table fits a 64-bit
// build only. The 8-byte slots at 200, 216, 240 and 248 are absent because the module must not
// touch them. A new key needs a row here, or its bytes are reported as written by mistake.
constexpr Written kWrittenBytes[] = {
    {0, 8},   {8, 1},   {16, 2},  {24, 8},  {32, 1},  {40, 2},  {48, 8},  {56, 1},
    {64, 2},  {72, 8},  {80, 1},  {88, 2},  {96, 2},  {104, 8}, {112, 4}, {120, 1},
    {128, 1}, {136, 1}, {144, 1}, {152, 1}, {160, 4}, {168, 8}, {176, 4}, {184, 8},
    {192, 8}, {208, 4}, {224, 8}, {232, 1}, {256, 2}, {264, 4}, {272, 2}, {280, 8},
};

bool written(size_t offset) {
  for (const Written& w : kWrittenBytes) {
    // The end is exclusive: for {16, 2} the offsets 16 and 17 match and 18 does not.
    if (offset >= w.offset && offset < w.offset + w.width) return true;
  }
  return false;
}

// A narrow member fills only the start of its 8-byte slot, and four slots
// belong to the library alone: all of those bytes reach the library as its
// own defaults left them.
TEST_F(ModuleOpen, BytesNoMemberCoversKeepTheLibrarysDefaults) {
  // Not zero, so that a module which cleared the record or built one of its own would be noticed
  // as well.
  constexpr uint8_t kMarker = 0xA7;
  KYVConfig* defaults = kyvInitDefaults();
  // Fills the padding too, which setting the members one by one would not do reliably.
  std::memset(defaults, kMarker, sizeof *defaults);
  // The marker pattern is no usable address, so every pointer member is set to null after the fill
  // and before anything can follow it. These bytes are in the table and are not compared with the
  // marker.
  for (uint8_t** address : {&defaults->udpDataIpAddr, &defaults->udpControlOutIpAddr,
                            &defaults->udpControlInIpAddr, &defaults->tcpDeviceIpAddr}) {
    *address = nullptr;
  }
  for (char** member : {&defaults->uartPortName, &defaults->pon, &defaults->calibFilename,
                        &defaults->zFactorsFilename, &defaults->velstreamFilename}) {
    *member = nullptr;
  }
  defaults->infoEvent = nullptr;
  // A scripted result with a handle, so that the marker values left in the library's own slots do
  // not decide whether the open succeeds.
  kyvPushOpenStatus(KYV_OK, 1);
  acq::Instance* instance = nullptr;
  ASSERT_EQ(open(kEveryKey, &instance), H_MSG_OK);
  ASSERT_TRUE(received().valid);
  // Looking at the record as plain bytes is allowed for any object and is the way to reach its
  // padding.
  const auto* raw = reinterpret_cast<const uint8_t*>(&received().raw);
  for (size_t offset = 0; offset < sizeof(KYVConfig); ++offset) {
    if (written(offset)) continue;
    EXPECT_EQ(raw[offset], kMarker) << "byte " << offset << " was written";
  }
  EXPECT_EQ(acq::closeDevice(module, instance), H_MSG_OK);
}

// The device's handle where the module's context keeps it: after the 32-bit
// grab timeout, at the next pointer boundary.
KYVHandle handleOf(const acq::Instance* instance) {
  KYVHandle handle = nullptr;
  // The timeout takes bytes 0 to 3 and padding 4 to 7, which puts the handle at 8 in a 64-bit
  // build. The offset must follow any change to the first members of the context.
  std::memcpy(&handle, static_cast<const char*>(instance->record->context) + 8, sizeof handle);
  return handle;
}

TEST_F(ModuleOpen, RegisteredCallbackIsTheModulesEventLine) {
  acq::Instance* instance = nullptr;
  ASSERT_EQ(open({"device_type=3"}, &instance), H_MSG_OK);
  ASSERT_NE(handleOf(instance), nullptr);
  // Drops the line printed by the open, so that the count of one below belongs to the fired event
  // alone.
  hsClearMessages();
  kyvFireEvent(handleOf(instance), KYV_OK, "hello");
  ASSERT_EQ(hsMessageCount(), 1);
  const std::string line = hsLastMessage();
  EXPECT_NE(line.find(": infoEvent: handle: 0x"), std::string::npos) << line;
  // Seven characters: a space, the five letters and the newline. The handle's digits differ from
  // run to run, so the line is checked in parts.
  EXPECT_EQ(line.substr(line.size() - 7), " hello\n");
  EXPECT_EQ(acq::closeDevice(module, instance), H_MSG_OK);
}

// --- Queue defaults --------------------------------------------------------

struct QueueCase {
  const char* name;
  const char* deviceType;
  const char* length;  // null: not given
  // Null means not given here too.
  const char* mode;
  uint16_t expectedLength;
  uint32_t expectedMode;
};

class QueueDefaults : public ModuleOpen, public ::testing::WithParamInterface<QueueCase> {};

// The default of length 1 and mode 1 applies when both values are zero and the device type is in
// the group. One value that is not zero keeps both as given: length 0 with mode 2 stays 0 and 2,
// length 5 with mode 0 stays 5 and 0.
TEST_P(QueueDefaults, OnlyTheStreamingGroupGetsAQueueOfOne) {
  const QueueCase& c = GetParam();
  // The library's defaults leave both unset, so that only the keys decide.
  kyvInitDefaults()->frameQueueLength = 0;
  kyvInitDefaults()->frameQueueMode = 0;
  std::vector<std::string> generic = {c.deviceType};
  // A null leaves the key out altogether, while "0" sends it. The rows expect the same result from
  // both.
  if (c.length != nullptr) generic.push_back(std::string("frame_queue_length=") + c.length);
  if (c.mode != nullptr) generic.push_back(std::string("frame_queue_mode=") + c.mode);
  // The open is played by the library, so that device types whose own
  // requirements (addresses, a stream file) are not met still open.
  kyvPushOpenStatus(KYV_OK, 1);
  acq::Instance* instance = nullptr;
  ASSERT_EQ(open(generic, &instance), H_MSG_OK);
  EXPECT_EQ(received().raw.frameQueueLength, c.expectedLength);
  EXPECT_EQ(received().raw.frameQueueMode, c.expectedMode);
  EXPECT_EQ(acq::closeDevice(module, instance), H_MSG_OK);
}

// Types 1 and 15 and the six codes expecting 1 and 1 form the group; the other types must keep
// their zeros.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueueDefaults,
    ::testing::Values(QueueCase{"EthernetBothZero", "device_type=1", "0", "0", 1, 1},
                      QueueCase{"EthernetNeitherGiven", "device_type=1", nullptr, nullptr, 1, 1},
                      QueueCase{"EthernetModeGiven", "device_type=1", "0", "2", 0, 2},
                      QueueCase{"EthernetLengthGiven", "device_type=1", "5", "0", 5, 0},
                      QueueCase{"VelstreamBothZero", "device_type=15", "0", "0", 1, 1},
                      QueueCase{"Code18521", "device_type=18521", nullptr, nullptr, 1, 1},
                      QueueCase{"Code20530", "device_type=20530", nullptr, nullptr, 1, 1},
                      QueueCase{"Code31068", "device_type=31068", nullptr, nullptr, 1, 1},
                      QueueCase{"Code39846", "device_type=39846", nullptr, nullptr, 1, 1},
                      QueueCase{"Code43457", "device_type=43457", nullptr, nullptr, 1, 1},
                      QueueCase{"Code45856", "device_type=45856", nullptr, nullptr, 1, 1},
                      QueueCase{"UsbBothZero", "device_type=2", "0", "0", 0, 0},
                      QueueCase{"Uart", "device_type=3", nullptr, nullptr, 0, 0},
                      QueueCase{"Code5035", "device_type=5035", nullptr, nullptr, 0, 0},
                      QueueCase{"Code31293", "device_type=31293", nullptr, nullptr, 0, 0},
                      QueueCase{"Code41924", "device_type=41924", nullptr, nullptr, 0, 0}),
    [](const ::testing::TestParamInfo<QueueCase>& row) { return row.param.name; });

// --- Failing opens through the host ----------------------------------------

TEST_F(ModuleOpen, HostDefaultGenericOpensWithTheLibrarysDeviceType) {
  // A lone -1.0 carries no device type, so the library's default decides. Without this line the
  // same list fails with 5326, as the first row of failCases() shows.
  kyvInitDefaults()->deviceType = KYV_DEVICE_USB;
  acq::Instance* instance = nullptr;
  ASSERT_EQ(acq::openDevice(module, std::vector<HostValue>{acq::realValue(-1.0)}, &instance),
            H_MSG_OK);
  EXPECT_EQ(received().raw.deviceType, 2u);
  EXPECT_EQ(acq::closeDevice(module, instance), H_MSG_OK);
}

// The failing opens of the direct tests, as the host sees them: the code,
// the message (none while printing is off), the record's state, and the
// slot free for the next request.
class ModuleOpenFails
    : public ModuleOpen,
      public ::testing::WithParamInterface<std::tuple<open_cases::FailCase, Printing>> {};

TEST_P(ModuleOpenFails, LeaveNoBlockAndFreeTheSlot) {
  const auto& [c, printing] = GetParam();
  if (c.prepare != nullptr) c.prepare();
  test_support::setPrinting(printing);
  // Requested separately from the open, so that the record can be prepared in between.
  acq::Instance* probe = acq::requestInstance(module);
  ASSERT_NE(probe, nullptr);
  ASSERT_NE(probe->entry, nullptr);
  // Copied now because the probe is released before the comparison at the end.
  InstanceRecord** firstEntry = probe->entry;
  // Values other than the 5 and 0 expected below, which proves that the failing open wrote both.
  probe->record->openState = 0;
  probe->record->openFlag = 1;
  EXPECT_EQ(acq::openInstance(module, probe, c.generic), c.code);
  EXPECT_EQ(probe->record->openState, 5);
  EXPECT_EQ(probe->record->openFlag, 0);
  // The configuration is initialised even in rows that fail before KYVopen, for which openCalls is
  // 0.
  EXPECT_EQ(kyvCallCount(KYV_FN_INIT_CONFIG), 1);
  EXPECT_EQ(kyvCallCount(KYV_FN_OPEN), c.openCalls);
  EXPECT_EQ(kyvOpenDevices(), 0);
  // Checked before the next open, which may print an event line of its own.
  test_support::expectPrinted(printing, c.message);
  acq::releaseInstance(probe);

  // The next open gets the slot and succeeds.
  acq::Instance* next = nullptr;
  // The type is given outright, so this open also works after the row that sets the library's
  // default to 7.
  ASSERT_EQ(open({"device_type=2"}, &next), H_MSG_OK);
  EXPECT_EQ(next->entry, firstEntry);
  EXPECT_EQ(acq::closeDevice(module, next), H_MSG_OK);
}

// The rows are built when the tests are registered, before any prepare runs, so kyvStatusText
// still answers when the expected messages are composed.
INSTANTIATE_TEST_SUITE_P(Cases, ModuleOpenFails,
                         ::testing::Combine(::testing::ValuesIn(open_cases::failCases()),
                                            test_support::bothPrintings()),
                         test_support::RowAndPrintingName());

TEST_F(ModuleOpen, RefusedHostBlockOnEveryAddressLeavesNothingBehind) {
  const std::vector<std::string> generic = {"device_type=1",
                                            "udp_data_ip_addr=1.1.1.1",
                                            "udp_control_out_ip_addr=2.2.2.2",
                                            "udp_control_in_ip_addr=3.3.3.3",
                                            "tcp_device_ip_addr=4.4.4.4",
                                            "pon=P"};
  // In the order in which the open asks for its blocks, since call n is matched with keys[n - 1].
  const char* keys[] = {"udp_data_ip_addr", "udp_control_out_ip_addr", "udp_control_in_ip_addr",
                        "tcp_device_ip_addr"};
  // With n = 3 the first two blocks are already held when the third is refused, so the cleanup is
  // tried with zero to three blocks in hand.
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(keys[n - 1]);
    hsFailNthCall(HS_FN_XALLOC_LOCAL, n, H_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(open(generic, nullptr), 5326);
    // Code 5326 also stands for a missing or unsupported device type. The message shows that the
    // intended address failed.
    EXPECT_EQ(std::string(hsLastMessage()), std::string("Error parsing ") + keys[n - 1] + "!");
    // Checked in each round, so that a leak is tied to its key.
    EXPECT_EQ(hsLiveBlocks(), liveBlocksBefore);
  }
  EXPECT_EQ(kyvCallCount(KYV_FN_OPEN), 0);
}

class ModuleCloseFails
    : public ModuleOpen,
      public ::testing::WithParamInterface<std::tuple<open_cases::CloseCase, Printing>> {};

TEST_P(ModuleCloseFails, AreReportedAndStillSucceed) {
  const auto& [c, printing] = GetParam();
  acq::Instance* instance = nullptr;
  ASSERT_EQ(open({"device_type=2"}, &instance), H_MSG_OK);
  test_support::setPrinting(printing);
  // Removes the open's event line, leaving only what the close prints.
  hsClearMessages();
  // Queued after the open has succeeded. The close returns H_MSG_OK all the same, so the message
  // is the host's only sign of the refusal.
  kyvPushStatus(KYV_FN_CLOSE, c.status);
  EXPECT_EQ(acq::closeDevice(module, instance), H_MSG_OK);
  // The library reports the close on its event line too.
  test_support::expectPrintedLast(printing, open_cases::kCloseMessage);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModuleCloseFails,
                         ::testing::Combine(::testing::ValuesIn(open_cases::closeCases()),
                                            test_support::bothPrintings()),
                         test_support::RowAndPrintingName());

}  // namespace
