// Settings a device keeps: defaults, round trips, refused values, registers,
// library parameters, device information and the connection state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "kyv_test_support.h"
#include "kyvant_control.h"

namespace {

using kyvtest::OpenDevice;

// GoogleTest builds a new fixture for each test, so each one starts with a newly opened device at
// its defaults and no setting carries over.
class DeviceState : public ::testing::Test {
 protected:
  KYVHandle handle() const { return device_.handle(); }
  OpenDevice device_{KYV_DEVICE_ETHERNET};
};

TEST_F(DeviceState, DefaultsOfAFreshDevice) {
  uint32_t integration = 0;
  uint32_t modulation = 0;
  float rate = 0.0f;
  // Starts away from the expected 0, so the test notices a getter that reports success without
  // writing.
  float offset = 1.0f;
  ASSERT_EQ(KYVgetIntegrationTime(handle(), &integration), KYV_OK);
  ASSERT_EQ(KYVgetModulationFrequency(handle(), &modulation), KYV_OK);
  ASSERT_EQ(KYVgetFrameRate(handle(), &rate), KYV_OK);
  ASSERT_EQ(KYVgetGlobalOffset(handle(), &offset), KYV_OK);
  // Integration time is in microseconds and modulation frequency in hertz, so the defaults are 1.5
  // ms and 20 MHz.
  EXPECT_EQ(integration, 1500u);
  EXPECT_EQ(modulation, 20000000u);
  EXPECT_EQ(rate, 40.0f);
  EXPECT_EQ(offset, 0.0f);
  EXPECT_EQ(KYVisConnected(handle()), 1);
  KyvDeviceState state{};
  // The control functions answer 1 for success here, unlike the KYV calls, which return KYV_OK.
  ASSERT_EQ(kyvGetDeviceState(handle(), &state), 1);
  EXPECT_EQ(state.frameMode, 1u) << "the init default, DistAmp";
  // The firmware version is held as major, minor and patch, here 1.4.2.
  EXPECT_EQ(state.firmware[0], 1);
  EXPECT_EQ(state.firmware[1], 4);
  EXPECT_EQ(state.firmware[2], 2);
}

TEST_F(DeviceState, SettersRoundTrip) {
  // The largest 32-bit value is kept as given. The limit set by the frame period shows in the
  // picture, not in the stored setting.
  ASSERT_EQ(KYVsetIntegrationTime(handle(), 4294967295u), KYV_OK);
  ASSERT_EQ(KYVsetModulationFrequency(handle(), 60000000u), KYV_OK);
  ASSERT_EQ(KYVsetFrameRate(handle(), 12.5f), KYV_OK);
  ASSERT_EQ(KYVsetGlobalOffset(handle(), -30000.0f), KYV_OK);
  // The highest mode there is; 12 is refused in the next test.
  ASSERT_EQ(KYVsetFrameMode(handle(), 11), KYV_OK);
  uint32_t integration = 0;
  uint32_t modulation = 0;
  float rate = 0.0f;
  float offset = 0.0f;
  KYVgetIntegrationTime(handle(), &integration);
  KYVgetModulationFrequency(handle(), &modulation);
  KYVgetFrameRate(handle(), &rate);
  KYVgetGlobalOffset(handle(), &offset);
  EXPECT_EQ(integration, 4294967295u);
  EXPECT_EQ(modulation, 60000000u);
  // 12.5 has an exact float representation, so it can be compared without a tolerance.
  EXPECT_EQ(rate, 12.5f);
  EXPECT_EQ(offset, -30000.0f);
  KyvDeviceState state{};
  // The frame mode is read back through the control interface, which also confirms that the
  // integration time arrived in the device itself.
  kyvGetDeviceState(handle(), &state);
  EXPECT_EQ(state.frameMode, 11u);
  EXPECT_EQ(state.integrationTime, 4294967295u);
}

TEST_F(DeviceState, ValuesNoCameraTakesAreRefusedAndChangeNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Modes run from 0 to 11, so 12 is the first value outside.
  EXPECT_EQ(KYVsetFrameMode(handle(), 12), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVsetFrameMode(handle(), 99), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVsetFrameRate(handle(), 0.0f), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVsetFrameRate(handle(), -1.0f), KYV_ERR_INVALID_ARGUMENT);
  // NaN makes every ordered comparison false, so a check that only looks for too small or too
  // large would let it pass.
  EXPECT_EQ(KYVsetFrameRate(handle(), nan), KYV_ERR_INVALID_ARGUMENT);
  // Just above the upper limit of 1000 frames per second.
  EXPECT_EQ(KYVsetFrameRate(handle(), 1000.5f), KYV_ERR_INVALID_ARGUMENT);
  // Below one frame in 100 s the camera's frame period overflows its clock.
  EXPECT_EQ(KYVsetFrameRate(handle(), 1e-40f), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVsetFrameRate(handle(), 1e-30f), KYV_ERR_INVALID_ARGUMENT);
  // Just below the lower limit of 0.01, which is one frame in 100 seconds.
  EXPECT_EQ(KYVsetFrameRate(handle(), 0.0099f), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVsetGlobalOffset(handle(), inf), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVsetModulationFrequency(handle(), 0), KYV_ERR_INVALID_ARGUMENT);
  KyvDeviceState state{};
  kyvGetDeviceState(handle(), &state);
  // After all the refusals the device still holds its defaults, so a refused call must not store
  // its value first.
  EXPECT_EQ(state.frameMode, 1u);
  EXPECT_EQ(state.frameRate, 40.0f);
  EXPECT_EQ(state.globalOffset, 0.0f);
  EXPECT_EQ(state.modulationFrequency, 20000000u);
}

// The advertised range starts at 0 in steps of 1, so the step test alone
// would take any rate close enough to 0.
TEST(DeviceRangeChecks, FrameRatesBelowTheSlowestAreRefusedToo) {
  // Switched on before the device is opened. The DeviceState fixture would have opened its device
  // before the test body runs, so this test opens its own.
  kyvSetRangeChecks(1);
  kyvtest::OpenDevice device(KYV_DEVICE_USB);
  ASSERT_EQ(device.status(), KYV_OK);
  EXPECT_EQ(KYVsetFrameRate(device.handle(), 1e-40f), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVsetFrameRate(device.handle(), 1e-7f), KYV_ERR_INVALID_ARGUMENT);
  // 0.5 is above the slowest rate of 0.01, so only the step of 1 can refuse it.
  EXPECT_EQ(KYVsetFrameRate(device.handle(), 0.5f), KYV_ERR_INVALID_ARGUMENT) << "off its step";
  // The first step above 0 is also the lowest rate accepted with the range checks on.
  EXPECT_EQ(KYVsetFrameRate(device.handle(), 1.0f), KYV_OK);
}

TEST_F(DeviceState, GettersRefuseNullOutputs) {
  EXPECT_EQ(KYVgetIntegrationTime(handle(), nullptr), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVgetModulationFrequency(handle(), nullptr), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVgetFrameRate(handle(), nullptr), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVgetGlobalOffset(handle(), nullptr), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVreadRegister(handle(), 1, nullptr, 0), KYV_ERR_INVALID_ARGUMENT);
  // Writing takes its value through a pointer as well, so null is refused there too.
  EXPECT_EQ(KYVwriteRegister(handle(), 1, nullptr, 0), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVgetLibParam(handle(), 1, nullptr), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVgetDeviceInfo(handle(), nullptr), KYV_ERR_INVALID_ARGUMENT);
}

TEST_F(DeviceState, RegistersAndLibraryParametersAreMapsPerDevice) {
  // Open at the same time as the fixture's device, to show at the end that neither map is shared.
  OpenDevice other(KYV_DEVICE_USB);
  uint32_t value = 0xDEADBEEF;
  ASSERT_EQ(KYVwriteRegister(handle(), 0xFFFF, &value, 0), KYV_OK);
  // Parameter ids are signed, and a negative one is stored like any other.
  ASSERT_EQ(KYVsetLibParam(handle(), -1, 2.5f), KYV_OK);
  uint32_t read = 0;
  ASSERT_EQ(KYVreadRegister(handle(), 0xFFFF, &read, 0), KYV_OK);
  EXPECT_EQ(read, 0xDEADBEEFu);
  // The control function reads the same store as KYVreadRegister, so tests can look at a register
  // without going through the library call.
  EXPECT_EQ(kyvRegister(handle(), 0xFFFF), 0xDEADBEEFu);
  ASSERT_EQ(KYVreadRegister(handle(), 0x1234, &read, 0), KYV_OK);
  EXPECT_EQ(read, 0u) << "an unwritten register reads 0";
  float param = 0.0f;
  ASSERT_EQ(KYVgetLibParam(handle(), -1, &param), KYV_OK);
  EXPECT_EQ(param, 2.5f);
  EXPECT_EQ(kyvLibParam(handle(), -1), 2.5f);
  // The same keys were written on the first device only, so here they still give the value of an
  // unwritten entry.
  EXPECT_EQ(kyvRegister(other.handle(), 0xFFFF), 0u);
  EXPECT_EQ(kyvLibParam(other.handle(), -1), 0.0f);
}

TEST_F(DeviceState, DeviceInfoCarriesFirmwareAndIsCountedUntilFreed) {
  // Changes the version of a device that is already open; the record fetched afterwards carries
  // the new one.
  kyvSetFirmware(handle(), 2, 10, 0);
  KYVDeviceInfo* info = nullptr;
  ASSERT_EQ(KYVgetDeviceInfo(handle(), &info), KYV_OK);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->firmwareMajor, 2);
  EXPECT_EQ(info->firmwareMinor, 10);
  EXPECT_EQ(info->firmwarePatch, 0);
  EXPECT_EQ(info->deviceType, KYV_DEVICE_ETHERNET);
  // A length below the size of the array shows that the text is terminated inside it.
  EXPECT_LT(std::strlen(info->pon), sizeof info->pon);
  EXPECT_LT(std::strlen(info->name), sizeof info->name);
  EXPECT_EQ(kyvLiveDeviceInfos(), 1);
  KYVfreeDeviceInfo(info);
  EXPECT_EQ(kyvLiveDeviceInfos(), 0);
  KYVfreeDeviceInfo(info);  // a second free is recognised and ignored
  KYVfreeDeviceInfo(nullptr);
  // Counts every call, including the repeated one and the one with null, while the number of live
  // records stays at 0 and does not go negative.
  EXPECT_EQ(kyvCallCount(KYV_FN_FREE_DEVICE_INFO), 3);
  EXPECT_EQ(kyvLiveDeviceInfos(), 0);
}

TEST_F(DeviceState, DeviceInfoTakesPonAndSerialFromTheConfiguration) {
  OpenDevice named(KYV_DEVICE_USB, [](KYVConfig& config) {
    // Static because the configuration keeps only a pointer, which is used after this lambda has
    // returned.
    static char pon[] = "KV-PON-0123456789";
    config.pon = pon;
    config.serialNumber = 4711;
  });
  KYVDeviceInfo* info = nullptr;
  ASSERT_EQ(KYVgetDeviceInfo(named.handle(), &info), KYV_OK);
  // The 12 bytes include the terminator, so 11 characters of the 17 remain.
  EXPECT_STREQ(info->pon, "KV-PON-0123") << "cut to the record's 12 bytes";
  EXPECT_EQ(info->serialNumber, 4711u);
  KYVfreeDeviceInfo(info);
}

TEST_F(DeviceState, DisconnectedDeviceAnswersNotConnectedToFrames) {
  kyvSetConnected(handle(), 0);
  EXPECT_EQ(KYVisConnected(handle()), 0);
  KYVFrame* frame = nullptr;
  EXPECT_EQ(KYVgetFrame(handle(), &frame, 0), KYV_ERR_NOT_CONNECTED);
  // A refused grab leaves no frame behind that the caller would have to release.
  EXPECT_EQ(frame, nullptr);
  // The handle survives the break: once connected again it delivers frames without being reopened.
  kyvSetConnected(handle(), 1);
  kyvtest::Frame again;
  EXPECT_EQ(again.fetch(handle()), KYV_OK);
}

TEST(DeviceStateClosed, EveryDeviceFunctionRefusesAClosedHandle) {
  OpenDevice device(KYV_DEVICE_USB);
  // The value is copied first, because KYVclose is given the address of the device's own handle
  // and can change it.
  KYVHandle stale = device.handle();
  KYVclose(device.handleAddress());
  uint32_t u = 0;
  float f = 0.0f;
  KYVDeviceInfo* info = nullptr;
  // Apart from the handle the arguments of these calls are acceptable, with modes and rates in
  // range and outputs not null, so the refusal can only come from the handle.
  EXPECT_EQ(KYVsetFrameMode(stale, 1), KYV_ERR_INVALID_HANDLE);
  EXPECT_EQ(KYVsetIntegrationTime(stale, 1), KYV_ERR_INVALID_HANDLE);
  EXPECT_EQ(KYVgetIntegrationTime(stale, &u), KYV_ERR_INVALID_HANDLE);
  EXPECT_EQ(KYVsetModulationFrequency(stale, 1), KYV_ERR_INVALID_HANDLE);
  EXPECT_EQ(KYVgetModulationFrequency(stale, &u), KYV_ERR_INVALID_HANDLE);
  EXPECT_EQ(KYVsetFrameRate(stale, 1.0f), KYV_ERR_INVALID_HANDLE);
  EXPECT_EQ(KYVgetFrameRate(stale, &f), KYV_ERR_INVALID_HANDLE);
  EXPECT_EQ(KYVsetGlobalOffset(stale, 1.0f), KYV_ERR_INVALID_HANDLE);
  EXPECT_EQ(KYVgetGlobalOffset(stale, &f), KYV_ERR_INVALID_HANDLE);
  EXPECT_EQ(KYVreadRegister(stale, 0, &u, 0), KYV_ERR_INVALID_HANDLE);
  EXPECT_EQ(KYVwriteRegister(stale, 0, &u, 0), KYV_ERR_INVALID_HANDLE);
  EXPECT_EQ(KYVsetLibParam(stale, 0, 1.0f), KYV_ERR_INVALID_HANDLE);
  EXPECT_EQ(KYVgetLibParam(stale, 0, &f), KYV_ERR_INVALID_HANDLE);
  EXPECT_EQ(KYVgetDeviceInfo(stale, &info), KYV_ERR_INVALID_HANDLE);
  // This function returns a yes or no and not a status, so a closed handle simply counts as not
  // connected.
  EXPECT_EQ(KYVisConnected(stale), 0);
  EXPECT_EQ(info, nullptr);
}

}  // namespace
