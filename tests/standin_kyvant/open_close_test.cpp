// Opening and closing: which device types open, the Ethernet address rule,
// the stream file requirement, and what close does with the handle.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "kyv_test_support.h"
#include "kyvant_control.h"

namespace {

using kyvtest::EventLog;
using kyvtest::OpenDevice;

// Checks which configurations KYVopen accepts and that a closed handle stays dead. Two tables, one
// of device types and one of Ethernet addresses, run one test a row, each row naming the status it
// expects. The fixture declared here serves the single tests, which open and close devices and
// then read the event log and the count of open devices. The log is process-wide, so it is emptied
// before each of them. The counts are compared with exact values, so a device left open by an
// earlier test would fail them.
class OpenClose : public ::testing::Test {
 protected:
  void SetUp() override { EventLog::instance().clear(); }
};

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct TypeCase {
  const char* name;
  uint32_t deviceType;
  KYVStatus expected;
};

class DeviceTypes : public ::testing::TestWithParam<TypeCase> {
 protected:
  void SetUp() override { EventLog::instance().clear(); }
};

TEST_P(DeviceTypes, OpenAnswersByType) {
  const TypeCase& c = GetParam();
  OpenDevice device(c.deviceType);
  EXPECT_EQ(device.status(), c.expected);
  if (c.expected == KYV_OK) {
    ASSERT_NE(device.handle(), nullptr);
    KyvDeviceState state{};
    ASSERT_EQ(kyvGetDeviceState(device.handle(), &state), 1);
    EXPECT_EQ(state.deviceType, c.deviceType);
    EXPECT_EQ(kyvOpenDevices(), 1);
  } else {
    // OpenDevice starts with a null handle, so this shows that a refused open stored nothing in
    // it.
    EXPECT_EQ(device.handle(), nullptr);
    EXPECT_EQ(kyvOpenDevices(), 0);
  }
}

// Type 15 without a stream file is covered by the stream tests; here it
// must fail for want of the file.
INSTANTIATE_TEST_SUITE_P(
    Codes, DeviceTypes,
    ::testing::Values(TypeCase{"Ethernet", 1, KYV_OK}, TypeCase{"A18521", 18521, KYV_OK},
                      TypeCase{"A20530", 20530, KYV_OK}, TypeCase{"A31068", 31068, KYV_OK},
                      TypeCase{"A39846", 39846, KYV_OK}, TypeCase{"A43457", 43457, KYV_OK},
                      TypeCase{"A45856", 45856, KYV_OK}, TypeCase{"Usb", 2, KYV_OK},
                      TypeCase{"Uart", 3, KYV_OK}, TypeCase{"B5035", 5035, KYV_OK},
                      TypeCase{"B31293", 31293, KYV_OK}, TypeCase{"B41924", 41924, KYV_OK},
                      TypeCase{"StreamWithoutFile", 15, KYV_ERR_FILE},
                      TypeCase{"Any", 0, KYV_ERR_UNSUPPORTED},
                      TypeCase{"Four", 4, KYV_ERR_UNSUPPORTED},
                      TypeCase{"NearA18522", 18522, KYV_ERR_UNSUPPORTED},
                      TypeCase{"AllBits", 0xFFFFFFFFu, KYV_ERR_UNSUPPORTED}),
    [](const ::testing::TestParamInfo<TypeCase>& row) { return std::string(row.param.name); });

struct EthernetCase {
  const char* name;
  bool udp;
  std::array<uint8_t, 4> udpAddress;
  bool tcp;
  std::array<uint8_t, 4> tcpAddress;
  uint8_t length;
  KYVStatus expected;
};

class EthernetRule : public ::testing::TestWithParam<EthernetCase> {};

TEST_P(EthernetRule, CameraAddressDecidesTheOpen) {
  // The configuration gets pointers into this copy, which is declared before the device and so
  // outlives it.
  EthernetCase c = GetParam();
  OpenDevice device(KYV_DEVICE_ETHERNET, [&](KYVConfig& config) {
    if (c.udp) {
      config.udpDataIpAddr = c.udpAddress.data();
      config.udpDataIpAddrLen = c.length;
    }
    if (c.tcp) {
      config.tcpDeviceIpAddr = c.tcpAddress.data();
      config.tcpDeviceIpAddrLen = c.length;
    }
  });
  EXPECT_EQ(device.status(), c.expected);
  EXPECT_EQ(device.handle() != nullptr, c.expected == KYV_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, EthernetRule,
    ::testing::Values(
        EthernetCase{"NoAddressOpensFactoryCamera", false, {}, false, {}, 4, KYV_OK},
        EthernetCase{"UdpAndTcp", true, {{192, 168, 0, 1}}, true, {{192, 168, 0, 10}}, 4, KYV_OK},
        EthernetCase{"UdpOnly", true, {{192, 168, 0, 1}}, false, {}, 4, KYV_OK},
        EthernetCase{"MulticastDataAddress", true, {{239, 1, 2, 3}}, false, {}, 4, KYV_OK},
        EthernetCase{"TcpOnly", false, {}, true, {{10, 0, 0, 7}}, 4, KYV_OK},
        EthernetCase{"TcpZero", false, {}, true, {{0, 0, 0, 0}}, 4, KYV_ERR_NO_DEVICE},
        EthernetCase{"TcpBroadcast", false, {}, true, {{255, 255, 255, 255}}, 4, KYV_ERR_NO_DEVICE},
        EthernetCase{"TcpMulticast", false, {}, true, {{224, 0, 0, 1}}, 4, KYV_ERR_NO_DEVICE},
        EthernetCase{
            "LengthNotFour", true, {{192, 168, 0, 1}}, false, {}, 6, KYV_ERR_INVALID_ARGUMENT}),
    [](const ::testing::TestParamInfo<EthernetCase>& row) { return std::string(row.param.name); });

TEST_F(OpenClose, OpenRefusesNullArgumentsAndUnknownModes) {
  KYVConfig config;
  KYVinitConfig(&config);
  config.deviceType = KYV_DEVICE_USB;
  KYVHandle handle = nullptr;
  EXPECT_EQ(KYVopen(nullptr, &handle), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVopen(&config, nullptr), KYV_ERR_INVALID_ARGUMENT);
  config.frameQueueMode = 3;
  EXPECT_EQ(KYVopen(&config, &handle), KYV_ERR_INVALID_ARGUMENT);
  // The queue mode is made valid again before the frame mode is spoilt, so the next refusal can
  // only come from the 12.
  config.frameQueueMode = KYV_QUEUE_DROP_CURRENT;
  config.frameMode = 12;
  EXPECT_EQ(KYVopen(&config, &handle), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(kyvOpenDevices(), 0);
}

TEST_F(OpenClose, OpenAndCloseReportEventsAndCloseClearsTheHandle) {
  KYVHandle opened = nullptr;
  {
    OpenDevice device(KYV_DEVICE_USB);
    ASSERT_EQ(device.status(), KYV_OK);
    opened = device.handle();
    // The close is given the device's own handle, so it is cleared and the destructor at the end
    // of the block has nothing left to close. A second closing report would break the count of two
    // below.
    EXPECT_EQ(KYVclose(device.handleAddress()), KYV_OK);
    EXPECT_EQ(device.handle(), nullptr);
  }
  const auto events = EventLog::instance().events();
  // Read without a wait: both reports must be in the log by the time KYVclose returns.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "Device opened");
  EXPECT_EQ(events[0].status, KYV_OK);
  EXPECT_EQ(events[0].handle, opened);
  EXPECT_EQ(events[1].message, "Device closing");
  EXPECT_EQ(events[1].handle, opened);
  EXPECT_EQ(kyvOpenDevices(), 0);
}

TEST_F(OpenClose, CloseRefusesNullAndStaleHandles) {
  EXPECT_EQ(KYVclose(nullptr), KYV_ERR_INVALID_ARGUMENT);
  KYVHandle none = nullptr;
  // A null address is a bad argument, while a good address that holds a null handle is a bad
  // handle.
  EXPECT_EQ(KYVclose(&none), KYV_ERR_INVALID_HANDLE);

  OpenDevice device(KYV_DEVICE_UART);
  KYVHandle copy = device.handle();
  ASSERT_EQ(KYVclose(device.handleAddress()), KYV_OK);
  // A second close through a kept copy must not reach any device.
  EXPECT_EQ(KYVclose(&copy), KYV_ERR_INVALID_HANDLE);
  // A refused close leaves the caller's variable as it was, unlike the close that reached the
  // device.
  EXPECT_NE(copy, nullptr);
  uint32_t value = 0;
  EXPECT_EQ(KYVgetIntegrationTime(copy, &value), KYV_ERR_INVALID_HANDLE);
}

TEST_F(OpenClose, HandlesAreNotReusedAfterClose) {
  OpenDevice first(KYV_DEVICE_USB);
  const KYVHandle old = first.handle();
  KYVclose(first.handleAddress());
  OpenDevice second(KYV_DEVICE_USB);
  ASSERT_EQ(second.status(), KYV_OK);
  // If the old value came back for the new device, a copy kept from before the close would reach a
  // device it was never given for.
  EXPECT_NE(second.handle(), old);
  EXPECT_EQ(kyvGetDeviceState(old, nullptr), 0);
}

TEST_F(OpenClose, ScriptedCloseStatusStillClosesAndClearsTheHandle) {
  OpenDevice device(KYV_DEVICE_ETHERNET);
  kyvPushStatus(KYV_FN_CLOSE, KYV_ERR_IO);
  // The script changes the answer, not the work, so an error from KYVclose does not mean that the
  // handle can still be used. A scripted KYVsetFrameRate, by contrast, does nothing.
  EXPECT_EQ(KYVclose(device.handleAddress()), KYV_ERR_IO);
  EXPECT_EQ(device.handle(), nullptr);
  EXPECT_EQ(kyvOpenDevices(), 0);
}

TEST_F(OpenClose, ScriptedOpenStatusWithAndWithoutHandle) {
  // The second argument says whether the open stores a handle along with the scripted status.
  kyvPushOpenStatus(KYV_ERR_NOT_CONNECTED, 0);
  OpenDevice refused(KYV_DEVICE_USB);
  EXPECT_EQ(refused.status(), KYV_ERR_NOT_CONNECTED);
  EXPECT_EQ(refused.handle(), nullptr);

  kyvPushOpenStatus(KYV_WARNING, 1);
  OpenDevice warned(KYV_DEVICE_USB);
  EXPECT_EQ(warned.status(), KYV_WARNING);
  ASSERT_NE(warned.handle(), nullptr);
  // The device behind the handle works like any other.
  kyvtest::Frame frame;
  EXPECT_EQ(frame.fetch(warned.handle()), KYV_OK);
  EXPECT_EQ(kyvOpenDevices(), 1);
  // The refused open counts as a call, but not as an open device.
  EXPECT_EQ(kyvCallCount(KYV_FN_OPEN), 2);
}

TEST_F(OpenClose, ResetClosesEverythingWithoutEvents) {
  // Opened by hand and not through OpenDevice, whose destructor would call KYVclose on handles the
  // reset has already ended.
  KYVConfig config;
  KYVinitConfig(&config);
  config.deviceType = KYV_DEVICE_USB;
  config.infoEvent = &EventLog::callback;
  KYVHandle a = nullptr;
  KYVHandle b = nullptr;
  ASSERT_EQ(KYVopen(&config, &a), KYV_OK);
  ASSERT_EQ(KYVopen(&config, &b), KYV_OK);
  KYVFrame* frame = nullptr;
  ASSERT_EQ(KYVgetFrame(a, &frame, 0), KYV_OK);
  // The two opening reports are removed here, so whatever the log holds after the reset was caused
  // by it.
  EventLog::instance().clear();
  kyvReset();
  EXPECT_EQ(kyvOpenDevices(), 0);
  EXPECT_EQ(kyvLiveFrames(), 0);
  EXPECT_TRUE(EventLog::instance().events().empty());
  EXPECT_EQ(KYVclose(&a), KYV_ERR_INVALID_HANDLE);
  // The frame went with the reset; giving it back is refused, not a double free.
  EXPECT_EQ(KYVfreeFrame(&frame), KYV_ERR_INVALID_ARGUMENT);
}

}  // namespace
