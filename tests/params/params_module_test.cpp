// Parameters as the host reaches them: through the class record of the
// loaded module, on a simulated camera.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"
#include "kyvant_control.h"
#include "open_camera.h"

namespace {

// Where the OpenDevice suites look for untouched records, these tests look at the size of the
// vector that acq::getParam fills, which must match the number of values answered.
class ModuleParams : public OpenCamera {};

TEST_F(ModuleParams, ContextParametersReadBackInTheirWidths) {
  // The -1 is kept as 32 set bits. grab_timeout reads them back unsigned and lib_param_addr
  // signed, so the two values below come back swapped: 4294967295 for -1, and -1 for 4294967295.
  ASSERT_EQ(acq::setParam(module, instance, "Grab_Timeout", acq::intValue(-1)), H_MSG_OK);
  ASSERT_EQ(acq::setParam(module, instance, "lib_param_addr", acq::intValue(4294967295)), H_MSG_OK);
  std::vector<HostValue> values;
  ASSERT_EQ(acq::getParam(module, instance, "grab_timeout", &values), H_MSG_OK);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].value.l, 4294967295);
  ASSERT_EQ(acq::getParam(module, instance, "lib_param_addr", &values), H_MSG_OK);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].value.l, -1);
  ASSERT_EQ(acq::getParam(module, instance, "lib_param_addr_range", &values), H_MSG_OK);
  ASSERT_EQ(values.size(), 4u);
  // Bound and default part ways here: the maximum stays 4294967295, while the default follows what
  // the instance holds, read with its sign.
  EXPECT_EQ(values[1].value.l, 4294967295);
  EXPECT_EQ(values[3].value.l, -1);
}

TEST_F(ModuleParams, DeviceSettingsRoundTrip) {
  // 25.0 fits single precision exactly, so it survives the device's float; 30.1 would not come
  // back equal.
  ASSERT_EQ(acq::setParam(module, instance, "frame_rate", acq::realValue(25.0)), H_MSG_OK);
  ASSERT_EQ(acq::setParam(module, instance, "frame_mode", acq::stringValue("xyzamp")), H_MSG_OK);
  std::vector<HostValue> values;
  ASSERT_EQ(acq::getParam(module, instance, "FRAME_RATE", &values), H_MSG_OK);
  ASSERT_EQ(values.size(), 1u);
  ASSERT_EQ(values[0].type, H_TYPE_DOUBLE);
  EXPECT_EQ(values[0].value.d, 25.0);
  // A name outside the table never reaches the library.
  const int64_t calls = kyvCallCount(KYV_FN_SET_FRAME_MODE);
  // Starts like the valid name XYZAmp, so a match on a prefix would let it through.
  EXPECT_EQ(acq::setParam(module, instance, "frame_mode", acq::stringValue("XYZAmpColour")),
            H_ERR_FG_BAD_VALUE);
  EXPECT_EQ(kyvCallCount(KYV_FN_SET_FRAME_MODE), calls);
}

TEST_F(ModuleParams, FirmwareRecordIsGivenBack) {
  std::vector<HostValue> values;
  ASSERT_EQ(acq::getParam(module, instance, "firmware_version", &values), H_MSG_OK);
  ASSERT_EQ(values.size(), 1u);
  ASSERT_EQ(values[0].type, H_TYPE_STRING);
  // Only the first letter is checked, because the version numbers belong to the simulated device
  // and are not set here.
  EXPECT_EQ(values[0].value.s[0], 'v');
  EXPECT_EQ(kyvCallCount(KYV_FN_FREE_DEVICE_INFO), 1);
  EXPECT_EQ(kyvLiveDeviceInfos(), 0);
}

// What a failed device-info call left in the variable was never handed out,
// so it is not released.
TEST_F(ModuleParams, AFailedRecordCallsLeftoverPointerIsNotReleased) {
  kyvLeavePointerOnFailure(1);
  kyvPushStatus(KYV_FN_GET_DEVICE_INFO, KYV_ERR_NOT_CONNECTED);
  std::vector<HostValue> values;
  EXPECT_EQ(acq::getParam(module, instance, "firmware_version", &values), H_ERR_FG_NOT_CONNECTED);
  EXPECT_EQ(kyvCallCount(KYV_FN_FREE_DEVICE_INFO), 0);
  EXPECT_EQ(kyvRefusedReleases(), 0);
}

TEST_F(ModuleParams, MetadataLeavesTheHostsNameAlone) {
  // Writable, with room behind the terminator, compared byte for byte.
  char name[32];
  std::memset(name, 'x', sizeof name);
  // The sizeof of a string literal counts the terminator, so 18 of the 32 bytes are written and
  // the filler stays behind them.
  std::memcpy(name, "Frame_Mode_Values", sizeof "Frame_Mode_Values");
  char before[sizeof name];
  std::memcpy(before, name, sizeof name);
  std::vector<HostValue> values;
  ASSERT_EQ(acq::getParam(module, instance, name, &values), H_MSG_OK);
  EXPECT_EQ(std::memcmp(name, before, sizeof name), 0);
  ASSERT_EQ(values.size(), 24u);
  // Numbers fill records 0 to 11 and names start at 12, so these checks sit on both sides of the
  // seam.
  EXPECT_EQ(values[11].value.l, 11);
  ASSERT_EQ(values[12].type, H_TYPE_STRING);
  EXPECT_STREQ(values[12].value.s, "CurrentConfig");
}

TEST_F(ModuleParams, AvailableNamesAreTheInfoQuerysList) {
  std::vector<HostValue> values;
  ASSERT_EQ(acq::getParam(module, instance, "available_param_names", &values), H_MSG_OK);
  acq::Info listed;
  ASSERT_EQ(acq::info(module, 4, &listed), H_MSG_OK);
  // Both sizes are asserted first, because the loop indexes the second list by the length of the
  // first.
  ASSERT_EQ(values.size(), 16u);
  ASSERT_EQ(listed.strings.size(), 16u);
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i].value.s, listed.strings[i]);
}

}  // namespace
