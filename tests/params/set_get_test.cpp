// Setting and getting the named parameters: names without regard to case,
// the order of the checks, the 32-bit read-backs, what the device library
// is handed, and how its statuses come back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "param_fixture.h"
#include "param_names.h"

namespace {

using params_test::CaseName;
using params_test::Got;
using params_test::intValue;
using params_test::kUnwrittenTag;
using params_test::OpenDevice;
using params_test::realValue;
using params_test::textValue;

// Base of the suites below. A setting lives in one of two places: the grab timeout and the two
// addresses in the instance's context, the others in the device, reached through the kyv library.
// Tests of the first kind look at that context or read back with get(); tests of the second can
// also use state(), kyvRegister or kyvLibParam to see what arrived, and kyvCallCount to see
// whether a call was made at all.
class SetGet : public OpenDevice {};

// ---- set, then get ----

struct RoundTrip {
  const char* name;
  // Set and get may spell the name in different case, which checks that both ends ignore case on
  // their own.
  const char* setName;
  HostValue value;
  const char* getName;
  // Differs from value where the parameter keeps fewer bits than the host hands over: an integer
  // is cut to its low 32 bits, a real is rounded to single precision.
  HostValue expected;
};

// 4294967296 is 2 to the power 32, so its low 32 bits are 0; adding 900 leaves 900. A -1 has all
// 32 bits set, and the parameter's own signedness decides whether they read as 4294967295 or -1.
const RoundTrip kRoundTrips[] = {
    {"GrabTimeoutMixedCase", "Grab_Timeout", intValue(500), "grab_timeout", intValue(500)},
    {"GrabTimeoutMinusOneReadsUnsigned", "grab_timeout", intValue(-1), "GRAB_TIMEOUT",
     intValue(4294967295)},
    {"GrabTimeoutKeepsLow32Bits", "grab_timeout", intValue(4294967296), "grab_timeout",
     intValue(0)},
    {"RegisterAddrReadsUnsigned", "register_addr", intValue(4294967295), "register_addr",
     intValue(4294967295)},
    {"LibParamAddrReadsWithSign", "lib_param_addr", intValue(4294967295), "lib_param_addr",
     intValue(-1)},
    {"LibParamAddrNegative", "LIB_PARAM_ADDR", intValue(-7), "lib_param_addr", intValue(-7)},
    {"IntegrationTime", "integration_time", intValue(1234), "Integration_Time", intValue(1234)},
    {"IntegrationTimeLow32Bits", "integration_time", intValue((int64_t{1} << 32) + 900),
     "integration_time", intValue(900)},
    {"ModulationFrequency", "modulation_frequency", intValue(30000000), "modulation_frequency",
     intValue(30000000)},
    // The device keeps single precision; the get widens exactly what it holds.
    {"FrameRateInSinglePrecision", "frame_rate", realValue(30.1), "frame_rate",
     realValue(static_cast<double>(30.1f))},
    {"GlobalOffset", "Global_Offset", realValue(-12.5), "global_offset", realValue(-12.5)},
};

class SetGetRoundTrip : public SetGet, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(SetGetRoundTrip, ReadsBackWhatWasStored) {
  const RoundTrip& c = GetParam();
  ASSERT_EQ(set(c.setName, c.value), H_MSG_OK);
  const Got got = get(c.getName);
  ASSERT_EQ(got.result, H_MSG_OK);
  EXPECT_EQ(got.count, 1);
  ASSERT_EQ(got.values[0].type, c.expected.type);
  if (c.expected.type == H_TYPE_INT) {
    EXPECT_EQ(got.values[0].value.l, c.expected.value.l);
  } else {
    // Compared without a tolerance: 30.1 rounded to single precision and widened again is not
    // 30.1, and the table expects the widened value.
    EXPECT_EQ(got.values[0].value.d, c.expected.value.d);
  }
  EXPECT_EQ(got.values[1].type, kUnwrittenTag);
}

INSTANTIATE_TEST_SUITE_P(Params, SetGetRoundTrip, ::testing::ValuesIn(kRoundTrips), CaseName());

// ---- what the device library is handed ----

TEST_F(SetGet, DeviceGetsSettingsInItsOwnWidths) {
  ASSERT_EQ(set("frame_rate", realValue(30.0)), H_MSG_OK);
  ASSERT_EQ(set("global_offset", realValue(0.1)), H_MSG_OK);
  ASSERT_EQ(set("integration_time", intValue((int64_t{1} << 32) + 1500)), H_MSG_OK);
  ASSERT_EQ(set("modulation_frequency", intValue(15000000)), H_MSG_OK);
  // Read after all four sets, so it also shows that a later set leaves the earlier settings alone.
  const KyvDeviceState s = state();
  EXPECT_EQ(s.frameRate, 30.0f);
  // The nearest single-precision value, not a truncation of the double.
  EXPECT_EQ(s.globalOffset, 0.1f);
  EXPECT_EQ(s.integrationTime, 1500u);
  EXPECT_EQ(s.modulationFrequency, 15000000u);
}

struct FrameModeCase {
  const char* name;
  HostValue value;
  uint32_t expected;
};

// A name is turned into its position in the list that frame_mode_values gives, so XYZAMP becomes 4
// and xyzcolor 11. A number skips the list and is cut to 32 bits: 2 to the power 32 plus 3 becomes
// 3.
const FrameModeCase kFrameModes[] = {
    {"NameInCapitals", textValue("XYZAMP"), 4},
    {"NameInLowerCase", textValue("xyzcolor"), 11},
    {"FirstName", textValue("CurrentConfig"), 0},
    {"MixedCaseName", textValue("distAMPflags"), 2},
    {"Number", intValue(7), 7},
    {"NumberLow32Bits", intValue((int64_t{1} << 32) + 3), 3},
};

class SetFrameMode : public SetGet, public ::testing::WithParamInterface<FrameModeCase> {};

TEST_P(SetFrameMode, PassesTheModeNumber) {
  const FrameModeCase& c = GetParam();
  ASSERT_EQ(set("Frame_Mode", c.value), H_MSG_OK);
  // An absolute count, so it relies on the library's counters starting from zero for each test and
  // on opening an instance setting no frame mode.
  EXPECT_EQ(kyvCallCount(KYV_FN_SET_FRAME_MODE), 1);
  EXPECT_EQ(state().frameMode, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Params, SetFrameMode, ::testing::ValuesIn(kFrameModes), CaseName());

// The module does not judge frame-mode numbers; the library refuses the
// ones it does not know, and its status comes back.
TEST_F(SetGet, FrameModeNumberIsPassedUnchecked) {
  // The listed frame modes run from 0 to 11. The single call shows that the refusal came from the
  // library; an unknown name, by contrast, is refused without one.
  EXPECT_EQ(set("frame_mode", intValue(99)), H_ERR_FG_BAD_VALUE);
  EXPECT_EQ(kyvCallCount(KYV_FN_SET_FRAME_MODE), 1);
}

// Setting register_addr stores an address in the instance's context, and a later set or get of
// register_value uses whatever address is stored by then. Writing to two addresses in turn shows
// that each value went to the one current at its own set.
TEST_F(SetGet, RegisterValueGoesToTheLatchedAddress) {
  ASSERT_EQ(set("register_addr", intValue(0x20)), H_MSG_OK);
  // Above the largest signed 32-bit number, so it shows that no sign is applied on the way: read
  // as signed, the same bits would give -559038737.
  ASSERT_EQ(set("register_value", intValue(0xDEADBEEF)), H_MSG_OK);
  ASSERT_EQ(set("register_addr", intValue(0x21)), H_MSG_OK);
  ASSERT_EQ(set("register_value", intValue((int64_t{1} << 32) + 17)), H_MSG_OK);
  EXPECT_EQ(kyvRegister(handle, 0x20), 0xDEADBEEFu);
  EXPECT_EQ(kyvRegister(handle, 0x21), 17u);

  // The stored address is still 0x21, where a get would read 17, so the first address is set
  // again.
  ASSERT_EQ(set("register_addr", intValue(0x20)), H_MSG_OK);
  const Got got = get("register_value");
  ASSERT_EQ(got.result, H_MSG_OK);
  ASSERT_EQ(got.values[0].type, H_TYPE_INT);
  // The 32 bits as unsigned.
  EXPECT_EQ(got.values[0].value.l, 0xDEADBEEF);
}

TEST_F(SetGet, LibParamValueGoesToTheLatchedNumber) {
  ASSERT_EQ(set("lib_param_addr", intValue(3)), H_MSG_OK);
  ASSERT_EQ(set("lib_param_value", realValue(2.3)), H_MSG_OK);
  ASSERT_EQ(set("lib_param_addr", intValue(4)), H_MSG_OK);
  ASSERT_EQ(set("lib_param_value", realValue(-8.0)), H_MSG_OK);
  EXPECT_EQ(kyvLibParam(handle, 3), 2.3f);
  EXPECT_EQ(kyvLibParam(handle, 4), -8.0f);

  ASSERT_EQ(set("lib_param_addr", intValue(3)), H_MSG_OK);
  const Got got = get("lib_param_value");
  ASSERT_EQ(got.result, H_MSG_OK);
  ASSERT_EQ(got.values[0].type, H_TYPE_DOUBLE);
  EXPECT_EQ(got.values[0].value.d, static_cast<double>(2.3f));
}

TEST_F(SetGet, LatchesAreThisInstancesOwn) {
  InstanceRecord* other = openInstance();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(set("grab_timeout", intValue(111)), H_MSG_OK);
  ASSERT_EQ(set(other, "grab_timeout", intValue(222)), H_MSG_OK);
  ASSERT_EQ(set(other, "register_addr", intValue(9)), H_MSG_OK);
  EXPECT_EQ(get("grab_timeout").values[0].value.l, 111);
  EXPECT_EQ(get(other, "grab_timeout").values[0].value.l, 222);
  EXPECT_EQ(get("register_addr").values[0].value.l, 0);
}

// ---- refused sets: the name first, then the count, then the type ----

struct Refusal {
  const char* name;
  const char* param;
  std::vector<HostValue> values;  // the count is their number
  Herror expected;
};

// Rows that break two rules pin the order of the checks: no_such_param with no values answers
// unknown name, not bad value, while grab_timeout with none answers bad value. Parameters that
// cannot be set, such as revision or the commands, count as unknown here, even with a value of a
// fitting type. XYZAmpF is the start of XYZAmpFlags, so frame-mode names must match whole.
const Refusal kRefusals[] = {
    {"UnknownNameWithNoValues", "no_such_param", {}, H_ERR_FG_UNKNOWN_NAME},
    {"UnknownNameWrongType", "grab_timeoutx", {realValue(1.0)}, H_ERR_FG_UNKNOWN_NAME},
    {"Revision", "revision", {textValue("13.0.1")}, H_ERR_FG_UNKNOWN_NAME},
    {"FirmwareVersion", "firmware_version", {textValue("v1.2.3")}, H_ERR_FG_UNKNOWN_NAME},
    {"IsConnected", "is_connected", {intValue(1)}, H_ERR_FG_UNKNOWN_NAME},
    {"AvailableParamNames", "available_param_names", {intValue(0)}, H_ERR_FG_UNKNOWN_NAME},
    {"CommandWriteNvm", "do_write_current_config_to_nvm", {intValue(0)}, H_ERR_FG_UNKNOWN_NAME},
    {"CommandRestore", "do_restore_default_config", {intValue(0)}, H_ERR_FG_UNKNOWN_NAME},
    {"CommandReset", "do_send_reset", {intValue(0)}, H_ERR_FG_UNKNOWN_NAME},
    {"MetadataNameIsNotSettable", "frame_rate_range", {realValue(1.0)}, H_ERR_FG_UNKNOWN_NAME},
    {"NoValuesBeforeType", "grab_timeout", {}, H_ERR_FG_BAD_VALUE},
    {"GrabTimeoutReal", "grab_timeout", {realValue(500.0)}, H_ERR_FG_WRONG_TYPE},
    {"GrabTimeoutText", "grab_timeout", {textValue("500")}, H_ERR_FG_WRONG_TYPE},
    {"FrameRateInteger", "frame_rate", {intValue(30)}, H_ERR_FG_WRONG_TYPE},
    {"GlobalOffsetInteger", "global_offset", {intValue(0)}, H_ERR_FG_WRONG_TYPE},
    {"IntegrationTimeReal", "integration_time", {realValue(1500.0)}, H_ERR_FG_WRONG_TYPE},
    {"LibParamValueInteger", "lib_param_value", {intValue(2)}, H_ERR_FG_WRONG_TYPE},
    {"RegisterAddrReal", "register_addr", {realValue(1.0)}, H_ERR_FG_WRONG_TYPE},
    {"FrameModeReal", "frame_mode", {realValue(4.0)}, H_ERR_FG_WRONG_TYPE},
    {"OnlyTheFirstValueCounts", "grab_timeout", {realValue(1.0), intValue(5)}, H_ERR_FG_WRONG_TYPE},
    {"FrameModeUnknownName", "frame_mode", {textValue("NoSuchMode")}, H_ERR_FG_BAD_VALUE},
    {"FrameModeNamePrefix", "frame_mode", {textValue("XYZAmpF")}, H_ERR_FG_BAD_VALUE},
    {"FrameModeEmptyName", "frame_mode", {textValue("")}, H_ERR_FG_BAD_VALUE},
    {"FrameModeNullText", "frame_mode", {textValue(nullptr)}, H_ERR_FG_BAD_VALUE},
};

class SetRefused : public SetGet, public ::testing::WithParamInterface<Refusal> {};

// Sums the calls of the seven functions behind the settable device parameters. Taken before and
// after a set, an equal sum means that none of them ran. A new setter function has to be added
// here, or the refusal tests will not notice calls to it.
int64_t deviceSetterCalls() {
  int64_t calls = 0;
  for (int32_t fn : {KYV_FN_SET_FRAME_MODE, KYV_FN_SET_INTEGRATION_TIME,
                     KYV_FN_SET_MODULATION_FREQUENCY, KYV_FN_SET_FRAME_RATE,
                     KYV_FN_SET_GLOBAL_OFFSET, KYV_FN_WRITE_REGISTER, KYV_FN_SET_LIB_PARAM}) {
    calls += kyvCallCount(fn);
  }
  return calls;
}

TEST_P(SetRefused, AnswersItsCodeAndChangesNothing) {
  const Refusal& c = GetParam();
  // A copy, not a reference: after refers to the live context, and two references would compare it
  // with itself.
  const hacq::DeviceContext before = *hacq::contextOf(instance);
  const int64_t callsBefore = deviceSetterCalls();
  // Calls FGSetParam directly, because set() always passes one value. An empty row passes null
  // with count 0, so the count has to be checked before the value is read.
  const Herror result =
      hacq::FGSetParam(nullptr, instance, c.param, c.values.empty() ? nullptr : c.values.data(),
                       static_cast<int32_t>(c.values.size()));
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(deviceSetterCalls(), callsBefore);
  const hacq::DeviceContext& after = *hacq::contextOf(instance);
  EXPECT_EQ(after.grab_timeout, before.grab_timeout);
  EXPECT_EQ(after.register_addr, before.register_addr);
  EXPECT_EQ(after.lib_param_addr, before.lib_param_addr);
}

INSTANTIATE_TEST_SUITE_P(Params, SetRefused, ::testing::ValuesIn(kRefusals), CaseName());

TEST_F(SetGet, NegativeCountIsMissingValues) {
  const HostValue value = intValue(5);
  // The pointer is valid here, so the refusal rests on the count alone, and the timeout keeps the
  // 2000 it had after open.
  EXPECT_EQ(hacq::FGSetParam(nullptr, instance, "grab_timeout", &value, -1), H_ERR_FG_BAD_VALUE);
  EXPECT_EQ(get("grab_timeout").values[0].value.l, 2000);
}

// ---- device statuses ----

struct SetterStatus {
  const char* name;
  const char* param;
  HostValue value;
  int32_t function;
};

// Frame mode has two rows because a number and a name take different ways to the same library
// call.
const SetterStatus kSetters[] = {
    {"IntegrationTime", "integration_time", intValue(1000), KYV_FN_SET_INTEGRATION_TIME},
    {"FrameRate", "frame_rate", realValue(20.0), KYV_FN_SET_FRAME_RATE},
    {"GlobalOffset", "global_offset", realValue(5.0), KYV_FN_SET_GLOBAL_OFFSET},
    {"ModulationFrequency", "modulation_frequency", intValue(20000000),
     KYV_FN_SET_MODULATION_FREQUENCY},
    {"FrameModeNumber", "frame_mode", intValue(1), KYV_FN_SET_FRAME_MODE},
    {"FrameModeName", "frame_mode", textValue("DistAmp"), KYV_FN_SET_FRAME_MODE},
    {"RegisterValue", "register_value", intValue(1), KYV_FN_WRITE_REGISTER},
    {"LibParamValue", "lib_param_value", realValue(1.0), KYV_FN_SET_LIB_PARAM},
};

class SetterStatuses : public SetGet, public ::testing::WithParamInterface<SetterStatus> {};

TEST_P(SetterStatuses, AreTranslated) {
  const SetterStatus& c = GetParam();
  // Statuses with a counterpart keep their meaning, 3 falls back to the general device error, and
  // the two that are not failures become H_MSG_OK.
  const struct {
    KYVStatus status;
    Herror expected;
  } statuses[] = {
      {KYV_ERR_NOT_CONNECTED, H_ERR_FG_NOT_CONNECTED},
      {KYV_ERR_INVALID_ARGUMENT, H_ERR_FG_BAD_VALUE},
      {3, H_ERR_FG_DEVICE},
      {KYV_WARNING, H_MSG_OK},
      {KYV_PARTIAL, H_MSG_OK},
  };
  for (const auto& s : statuses) {
    SCOPED_TRACE(s.status);
    kyvPushStatus(c.function, s.status);
    const int64_t calls = kyvCallCount(c.function);
    EXPECT_EQ(set(c.param, c.value), s.expected);
    // Exactly one call: a failed set is not tried again.
    EXPECT_EQ(kyvCallCount(c.function), calls + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Params, SetterStatuses, ::testing::ValuesIn(kSetters), CaseName());

struct GetterStatus {
  const char* name;
  const char* param;
  int32_t function;
  // The type a successful get writes. Only GetterWarnings uses it, since GetterFailures expects
  // nothing to be written.
  int32_t type;
};

// Order matters: the GetterWarnings suite drops the last row by its position, so a new row has to
// go before FirmwareVersion.
const GetterStatus kGetters[] = {
    {"IntegrationTime", "integration_time", KYV_FN_GET_INTEGRATION_TIME, H_TYPE_INT},
    {"FrameRate", "frame_rate", KYV_FN_GET_FRAME_RATE, H_TYPE_DOUBLE},
    {"GlobalOffset", "global_offset", KYV_FN_GET_GLOBAL_OFFSET, H_TYPE_DOUBLE},
    {"ModulationFrequency", "modulation_frequency", KYV_FN_GET_MODULATION_FREQUENCY, H_TYPE_INT},
    {"RegisterValue", "register_value", KYV_FN_READ_REGISTER, H_TYPE_INT},
    {"LibParamValue", "lib_param_value", KYV_FN_GET_LIB_PARAM, H_TYPE_DOUBLE},
    // Last: a warning here may come without a record to show (below).
    {"FirmwareVersion", "firmware_version", KYV_FN_GET_DEVICE_INFO, H_TYPE_STRING},
};

class GetterFailures : public SetGet, public ::testing::WithParamInterface<GetterStatus> {};

TEST_P(GetterFailures, WriteNothing) {
  const GetterStatus& c = GetParam();
  const struct {
    KYVStatus status;
    Herror expected;
  } failures[] = {
      {KYV_ERR_NOT_CONNECTED, H_ERR_FG_NOT_CONNECTED},
      {KYV_ERR_TIMEOUT, H_ERR_FG_TIMEOUT},
      {3, H_ERR_FG_DEVICE},
      {-1, H_ERR_FG_DEVICE},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.status);
    kyvPushStatus(c.function, f.status);
    const Got got = get(c.param);
    EXPECT_EQ(got.result, f.expected);
    EXPECT_EQ(got.count, 1);
    EXPECT_EQ(got.values[0].type, kUnwrittenTag);
  }
  // A failed device-information call leaves no record to give back.
  EXPECT_EQ(kyvCallCount(KYV_FN_FREE_DEVICE_INFO), 0);
}

// A status that counts as success delivers the value read with it: the
// host never sees success with an unwritten record.
INSTANTIATE_TEST_SUITE_P(Params, GetterFailures, ::testing::ValuesIn(kGetters), CaseName());

class GetterWarnings : public SetGet, public ::testing::WithParamInterface<GetterStatus> {};

TEST_P(GetterWarnings, DeliverTheValue) {
  const GetterStatus& c = GetParam();
  for (KYVStatus status : {KYV_WARNING, KYV_PARTIAL}) {
    SCOPED_TRACE(status);
    kyvPushStatus(c.function, status);
    const Got got = get(c.param);
    EXPECT_EQ(got.result, H_MSG_OK);
    EXPECT_EQ(got.count, 1);
    // Only the type is checked: it shows that a record was written, whatever number the device
    // holds.
    EXPECT_EQ(got.values[0].type, c.type);
  }
}

INSTANTIATE_TEST_SUITE_P(Params, GetterWarnings,
                         ::testing::ValuesIn(std::begin(kGetters), std::end(kGetters) - 1),
                         CaseName());

// ---- the other gets ----

TEST_F(SetGet, FirmwareVersionIsComposedAndTheRecordReleasedOnce) {
  // The last text is 36 characters long: the v, three numbers of 11 characters and two dots. A
  // buffer for it needs 37 bytes with the terminator.
  const struct {
    int32_t major, minor, patch;
    const char* text;
  } versions[] = {
      {2, 10, 0, "v2.10.0"},
      {1, 2, 3, "v1.2.3"},
      // The longest text the format can give.
      {INT32_MIN, INT32_MIN, INT32_MIN, "v-2147483648.-2147483648.-2147483648"},
  };
  int64_t freed = 0;
  for (const auto& v : versions) {
    SCOPED_TRACE(v.text);
    // Changed while the instance stays open, so a version remembered from an earlier get would
    // fail here.
    kyvSetFirmware(handle, v.major, v.minor, v.patch);
    const Got got = get("Firmware_Version");
    ASSERT_EQ(got.result, H_MSG_OK);
    EXPECT_EQ(got.count, 1);
    ASSERT_EQ(got.values[0].type, H_TYPE_STRING);
    EXPECT_STREQ(got.values[0].value.s, v.text);
    // The expected count rises by one with each turn, so a missing release and a double one both
    // fail, in the turn where they happen.
    EXPECT_EQ(kyvCallCount(KYV_FN_FREE_DEVICE_INFO), ++freed);
    EXPECT_EQ(kyvLiveDeviceInfos(), 0);
  }
}

// A host copies the text after the call has returned, with no lock of the
// module's held: the text one instance was given must stay as it was while
// another instance asks for its own.
TEST_F(SetGet, FirmwareTextStaysUntilTheSameInstanceAsksAgain) {
  InstanceRecord* second = openInstance();
  ASSERT_NE(second, nullptr);
  const KYVHandle secondHandle = hacq::contextOf(second)->handle;
  kyvSetFirmware(handle, 1, 2, 3);
  kyvSetFirmware(secondHandle, 40, 50, 60);

  // Got keeps the pointer, not a copy of the text. What the checks below read is the memory the
  // module handed out, after the second get has had its chance to overwrite it.
  const Got first = get("firmware_version");
  ASSERT_EQ(first.result, H_MSG_OK);
  const Got other = get(second, "firmware_version");
  ASSERT_EQ(other.result, H_MSG_OK);
  EXPECT_STREQ(first.values[0].value.s, "v1.2.3");
  EXPECT_STREQ(other.values[0].value.s, "v40.50.60");

  // Asking again on the same instance gives the new text.
  kyvSetFirmware(handle, 7, 8, 9);
  // From here on, first must not be read any more, as its text may have been replaced. The other
  // instance's text is still good and is checked again.
  const Got again = get("firmware_version");
  ASSERT_EQ(again.result, H_MSG_OK);
  EXPECT_STREQ(again.values[0].value.s, "v7.8.9");
  EXPECT_STREQ(other.values[0].value.s, "v40.50.60");
}

// Two host threads, each on an instance of its own, read every text they
// are given; under the thread sanitizer a text shared between instances is
// reported, and in any build a text that changed under its reader fails.
TEST_F(SetGet, FirmwareTextsOfTwoInstancesOnTwoThreads) {
  InstanceRecord* second = openInstance();
  ASSERT_NE(second, nullptr);
  kyvSetFirmware(handle, 1, 1, 1);
  kyvSetFirmware(hacq::contextOf(second)->handle, 22, 22, 22);
  // Mismatches are counted in an atomic, as both threads may add to it, and judged once after both
  // have ended.
  std::atomic<int> wrong{0};
  const auto reader = [&](InstanceRecord* on, const char* expected) {
    for (int i = 0; i < 2000; ++i) {
      HostValue value{};
      int32_t count = 0;
      // The order matters: a failed get has written no text, and the || then keeps value.s from
      // being read.
      if (hacq::FGGetParam(nullptr, on, "firmware_version", &value, &count) != H_MSG_OK ||
          std::string(value.value.s) != expected) {
        ++wrong;
      }
    }
  };
  std::thread one(reader, instance, "v1.1.1");
  std::thread two(reader, second, "v22.22.22");
  // Joined before wrong is read and before the test returns, because reader refers to local
  // variables and TearDown closes the instances the threads use.
  one.join();
  two.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Success without a device record leaves no version to show; the get must
// not answer success with nothing written.
TEST_F(SetGet, FirmwareWarningWithoutARecordIsADeviceError) {
  for (KYVStatus status : {KYV_WARNING, KYV_PARTIAL}) {
    SCOPED_TRACE(status);
    kyvPushStatus(KYV_FN_GET_DEVICE_INFO, status);
    const Got got = get("firmware_version");
    EXPECT_EQ(got.result, H_ERR_FG_DEVICE);
    EXPECT_EQ(got.count, 1);
    EXPECT_EQ(got.values[0].type, kUnwrittenTag);
  }
  EXPECT_EQ(kyvCallCount(KYV_FN_FREE_DEVICE_INFO), 0);
}

TEST_F(SetGet, IsConnectedIsTheLibrarysByteUnsigned) {
  // 255 is the telling value: widened from a signed byte it would read -1.
  for (uint8_t connected : {uint8_t{1}, uint8_t{0}, uint8_t{255}}) {
    SCOPED_TRACE(static_cast<int>(connected));
    kyvSetConnected(handle, connected);
    const Got got = get("IS_CONNECTED");
    ASSERT_EQ(got.result, H_MSG_OK);
    ASSERT_EQ(got.values[0].type, H_TYPE_INT);
    EXPECT_EQ(got.values[0].value.l, connected);
  }
}

TEST_F(SetGet, RevisionIsFixed) {
  const Got got = get("Revision");
  ASSERT_EQ(got.result, H_MSG_OK);
  EXPECT_EQ(got.count, 1);
  ASSERT_EQ(got.values[0].type, H_TYPE_STRING);
  EXPECT_STREQ(got.values[0].value.s, "13.0.1");
}

TEST_F(SetGet, AvailableParamNamesListsAllSixteenInOrder) {
  for (const char* name : {"available_param_names", "Available_Param_Names"}) {
    SCOPED_TRACE(name);
    const Got got = get(name);
    ASSERT_EQ(got.result, H_MSG_OK);
    ASSERT_EQ(got.count, 16);
    // Copied into strings so that the comparison looks at the text and not at the addresses, and
    // covers order and length in one step.
    std::vector<std::string> names;
    for (int32_t i = 0; i < got.count; ++i) {
      ASSERT_EQ(got.values[i].type, H_TYPE_STRING);
      names.emplace_back(got.values[i].value.s);
    }
    EXPECT_EQ(names, test_support::kParamNames);
    EXPECT_EQ(got.values[16].type, kUnwrittenTag);
  }
}

TEST_F(SetGet, GrabTimeoutAfterOpenIs2000) {
  const Got got = get("grab_timeout");
  ASSERT_EQ(got.result, H_MSG_OK);
  // Other tests take this 2000 as the untouched value, among them the one for a negative count and
  // those for the range defaults.
  EXPECT_EQ(got.values[0].value.l, 2000);
}

TEST_F(SetGet, NamesThatAreNotGettableAnswer5321) {
  std::vector<int64_t> callsBefore;
  for (int32_t fn = 0; fn < KYV_FN_COUNT; ++fn) callsBefore.push_back(kyvCallCount(fn));
  // Names are neither trimmed nor repaired: a space before or after, or a missing underscore,
  // makes them unknown. The last one has a line break where frame_rate_description has its
  // underscore. frame_mode is a real parameter, but it can only be set.
  for (const char* name :
       {"frame_mode", "do_send_reset", "do_write_current_config_to_nvm",
        "do_restore_default_config", "nosuchname", "grabtimeout", "frame_rate_", "_", "",
        "frame_rate_rangex", "revision ", " revision", "frame_rate\ndescription"}) {
    SCOPED_TRACE(name);
    const Got got = get(name);
    EXPECT_EQ(got.result, H_ERR_FG_UNKNOWN_NAME);
    EXPECT_EQ(got.count, 1);
    EXPECT_EQ(got.values[0].type, kUnwrittenTag);
  }
  // No device call for any of them.
  for (int32_t fn = 0; fn < KYV_FN_COUNT; ++fn) {
    EXPECT_EQ(kyvCallCount(fn), callsBefore[static_cast<size_t>(fn)]) << "function " << fn;
  }
}

}  // namespace
