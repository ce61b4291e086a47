// The metadata queries: every parameter with every suffix, ranges whose
// defaults follow the instance, the allowed values, and the host's name
// text left as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "param_fixture.h"

namespace {

using params_test::CaseName;
using params_test::Got;
using params_test::intValue;
using params_test::kUnwrittenTag;
using params_test::OpenDevice;
using params_test::realValue;

// Adds only a suite name to OpenDevice, so each test starts with a freshly opened instance.
// Questions go through get(), which tags all 64 records as unwritten before the call; these tests
// can therefore tell a record the module filled from one it left alone.
class Metadata : public OpenDevice {};

// ---- the four text queries, for every name ----

struct TextRow {
  const char* param;
  const char* description;  // null: the query answers 5321
  // Null works here as it does for the description, query by query: available_param_names has a
  // description but answers none of these three.
  const char* access;
  const char* category;
  const char* visibility;
};

constexpr char kDevice[] = "Kyvant Interface";

// The last two rows are names without a parameter behind them. The empty one asks for
// "_description" and the like, a suffix with no base name, and must be refused the same way.
const TextRow kTextRows[] = {
    {"available_param_names", "Available parameters for this interface", nullptr, nullptr, nullptr},
    {"revision", "Current interface revision", "ro", "HALCON Interface", "Beginner"},
    {"grab_timeout", "Specifies the desired timeout for aborting a pending grab in milliseconds",
     "rw", kDevice, "Beginner"},
    {"integration_time", "Integration time", "rw", kDevice, "Beginner"},
    {"frame_rate", "Frame-rate", "rw", kDevice, "Beginner"},
    {"global_offset", "Offset for distance for all pixels", "rw", kDevice, "Beginner"},
    {"modulation_frequency", "Modulation frequency", "rw", kDevice, "Beginner"},
    {"register_addr", "Address to write a register value to", "rw", kDevice, "Expert"},
    {"register_value", "Register value of the corresponding register address", "rw", kDevice,
     "Expert"},
    {"lib_param_addr", "Address to write a lib param to", "rw", kDevice, "Expert"},
    {"lib_param_value", "Lib param value of the corresponding lib param address", "rw", kDevice,
     "Expert"},
    {"frame_mode", "Specifies the channels that compose a frame", "wo", kDevice, "Beginner"},
    {"firmware_version", "Firmware version", "ro", kDevice, "Expert"},
    {"do_write_current_config_to_nvm", "Write register values to flash", "wo", kDevice, "Expert"},
    {"do_restore_default_config", "Delete register values previously stored in flash", "wo",
     kDevice, "Expert"},
    {"do_send_reset", "Reset the device", "wo", kDevice, "Expert"},
    {"is_connected", "Check for live connection", "ro", kDevice, "Expert"},
    {"no_such_param", nullptr, nullptr, nullptr, nullptr},
    {"", nullptr, nullptr, nullptr, nullptr},
};

TEST_F(Metadata, TextQueriesAnswerEveryName) {
  for (const TextRow& row : kTextRows) {
    const struct {
      const char* suffix;
      const char* text;
    } queries[] = {{"description", row.description},
                   {"access", row.access},
                   {"category", row.category},
                   {"visibility", row.visibility}};
    for (const auto& q : queries) {
      const std::string name = std::string(row.param) + "_" + q.suffix;
      SCOPED_TRACE(name);
      const Got got = get(name.c_str());
      // This check and the next hold for refused names too. get() starts the count at kUnsetCount,
      // -5, so a 1 here was written by the call even when it failed.
      EXPECT_EQ(got.count, 1);
      EXPECT_EQ(got.values[1].type, kUnwrittenTag);
      if (q.text == nullptr) {
        EXPECT_EQ(got.result, H_ERR_FG_UNKNOWN_NAME);
        EXPECT_EQ(got.values[0].type, kUnwrittenTag);
        continue;
      }
      ASSERT_EQ(got.result, H_MSG_OK);
      ASSERT_EQ(got.values[0].type, H_TYPE_STRING);
      EXPECT_STREQ(got.values[0].value.s, q.text);
    }
  }
}

// ---- ranges ----

struct RangeRow {
  const char* param;
  bool answered;
  std::vector<HostValue> expected;  // minimum, maximum, step, default
};

// Defaults are what a fresh instance holds, such as 2000 for grab_timeout; a case that sets the
// parameter first belongs in kLiveDefaults. The type of each value matters as much as its number:
// an integer range for frame_rate would fail. A default need not lie inside its bounds, as
// lib_param_value shows with 0.0 under a positive minimum.
const std::vector<RangeRow> kRangeRows = {
    {"grab_timeout", true, {intValue(0), intValue(60000), intValue(1), intValue(2000)}},
    {"integration_time", true, {intValue(0), intValue(20000), intValue(100), intValue(1500)}},
    {"frame_rate", true, {realValue(0.0), realValue(160.0), realValue(1.0), realValue(40.0)}},
    {"global_offset",
     true,
     {realValue(-30000.0), realValue(30000.0), realValue(1.0), realValue(0.0)}},
    {"modulation_frequency",
     true,
     {intValue(5000000), intValue(60000000), intValue(1000000), intValue(20000000)}},
    {"register_addr", true, {intValue(0), intValue(65535), intValue(1), intValue(0)}},
    {"register_value", true, {intValue(0), intValue(4294967295), intValue(1), intValue(0)}},
    {"lib_param_addr", true, {intValue(0), intValue(4294967295), intValue(1), intValue(0)}},
    {"lib_param_value",
     true,
     {realValue(1.1754943508222875e-38), realValue(3.4028234663852886e+38),
      realValue(1.1920928955078125e-07), realValue(0.0)}},
    {"revision", false, {}},
    {"frame_mode", false, {}},
    {"firmware_version", false, {}},
    {"is_connected", false, {}},
    {"do_write_current_config_to_nvm", false, {}},
    {"do_restore_default_config", false, {}},
    {"do_send_reset", false, {}},
    {"available_param_names", false, {}},
};

// Compares the leading records one by one, then requires the next one to be untouched, so four
// expected values also prove that a fifth was not written. The list must therefore be shorter than
// got.values, which get() sizes to 64. An ASSERT in here leaves only this function; the calling
// test goes on.
void expectValues(const Got& got, const std::vector<HostValue>& expected) {
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(got.values[i].type, expected[i].type);
    // Handles integers and reals only: whatever is not H_TYPE_INT is compared through value.d, so
    // a string must not be passed in expected.
    if (expected[i].type == H_TYPE_INT) {
      EXPECT_EQ(got.values[i].value.l, expected[i].value.l);
    } else {
      EXPECT_EQ(got.values[i].value.d, expected[i].value.d);
    }
  }
  EXPECT_EQ(got.values[expected.size()].type, kUnwrittenTag);
}

TEST_F(Metadata, RangesOfEveryParameter) {
  for (const RangeRow& row : kRangeRows) {
    const std::string name = std::string(row.param) + "_range";
    SCOPED_TRACE(name);
    const Got got = get(name.c_str());
    if (!row.answered) {
      EXPECT_EQ(got.result, H_ERR_FG_UNKNOWN_NAME);
      EXPECT_EQ(got.count, 1);
      EXPECT_EQ(got.values[0].type, kUnwrittenTag);
      continue;
    }
    ASSERT_EQ(got.result, H_MSG_OK);
    ASSERT_EQ(got.count, 4);
    expectValues(got, row.expected);
  }
}

struct LiveDefault {
  const char* name;
  const char* param;
  int64_t set;
  int64_t expectedDefault;
};

// Both rows whose default differs from the value set keep the bits 0xFFFFFFFF. grab_timeout reads
// them unsigned, so -1 comes back as 4294967295; lib_param_addr reads them signed, so 4294967295
// comes back as -1.
const LiveDefault kLiveDefaults[] = {
    {"GrabTimeout", "grab_timeout", 750, 750},
    {"GrabTimeoutUnsigned", "grab_timeout", -1, 4294967295},
    {"RegisterAddr", "register_addr", 0x1234, 0x1234},
    {"RegisterAddrUnsigned", "register_addr", 4294967295, 4294967295},
    // Below its own minimum: the default reads as the get does.
    {"LibParamAddrWithSign", "lib_param_addr", 4294967295, -1},
};

// Each row runs as a test of its own with a new instance, so a value set for one row cannot show
// up as the default of the next.
class RangeDefault : public Metadata, public ::testing::WithParamInterface<LiveDefault> {};

TEST_P(RangeDefault, FollowsWhatTheInstanceHolds) {
  const LiveDefault& c = GetParam();
  ASSERT_EQ(set(c.param, intValue(c.set)), H_MSG_OK);
  const std::string name = std::string(c.param) + "_range";
  const Got got = get(name.c_str());
  ASSERT_EQ(got.result, H_MSG_OK);
  ASSERT_EQ(got.count, 4);
  ASSERT_EQ(got.values[3].type, H_TYPE_INT);
  EXPECT_EQ(got.values[3].value.l, c.expectedDefault);
  // Ties the range to the plain get: both must widen the stored 32 bits alike, whatever the table
  // says.
  EXPECT_EQ(got.values[3].value.l, get(c.param).values[0].value.l);
  // The bounds themselves do not move.
  EXPECT_EQ(got.values[0].value.l, 0);
}

INSTANTIATE_TEST_SUITE_P(Params, RangeDefault, ::testing::ValuesIn(kLiveDefaults), CaseName());

// With both instances open, the set on the second must move its own default and leave the first at
// the 2000 it was opened with. A default kept once for the whole module would give 9000 twice.
TEST_F(Metadata, RangeDefaultsAreThoseOfTheAskingInstance) {
  InstanceRecord* other = openInstance();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(set(other, "grab_timeout", intValue(9000)), H_MSG_OK);
  EXPECT_EQ(get("grab_timeout_range").values[3].value.l, 2000);
  EXPECT_EQ(get(other, "grab_timeout_range").values[3].value.l, 9000);
}

TEST_F(Metadata, RangesNeverCallTheDevice) {
  std::vector<int64_t> before;
  // A count for each function, taken after the open, since whatever calls opening made must not be
  // blamed on the ranges. The index is the function number, which the second loop relies on.
  for (int32_t fn = 0; fn < KYV_FN_COUNT; ++fn) before.push_back(kyvCallCount(fn));
  // A plain get of either parameter does ask the device, so these are ranges where a device call
  // could slip in.
  ASSERT_EQ(get("integration_time_range").result, H_MSG_OK);
  ASSERT_EQ(get("frame_rate_range").result, H_MSG_OK);
  for (int32_t fn = 0; fn < KYV_FN_COUNT; ++fn) {
    EXPECT_EQ(kyvCallCount(fn), before[static_cast<size_t>(fn)]) << "function " << fn;
  }
}

// ---- allowed values ----

TEST_F(Metadata, FrameModeValuesAreTheNumbersThenTheNames) {
  const Got got = get("frame_mode_values");
  ASSERT_EQ(got.result, H_MSG_OK);
  ASSERT_EQ(got.count, 24);
  // The position is the mode number, so the order matters: "XYZAmp" at 4 and "XYZColor" at 11 are
  // the numbers that setting those names hands to the library.
  const char* const names[] = {"CurrentConfig", "DistAmp",      "DistAmpFlags",   "XYZ",
                               "XYZAmp",        "DistAmpColor", "XYZAmpFlags",    "RawPhases",
                               "Intensities",   "DistColor",    "DistAmpBalance", "XYZColor"};
  for (int32_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(got.values[i].type, H_TYPE_INT);
    EXPECT_EQ(got.values[i].value.l, i);
    // Number and name of one mode lie 12 records apart: mode 4 is in record 4 and its name in
    // record 16.
    ASSERT_EQ(got.values[12 + i].type, H_TYPE_STRING);
    EXPECT_STREQ(got.values[12 + i].value.s, names[i]);
  }
  EXPECT_EQ(got.values[24].type, kUnwrittenTag);
}

TEST_F(Metadata, ValuesOfEveryOtherName) {
  for (const char* command :
       {"do_write_current_config_to_nvm", "do_restore_default_config", "do_send_reset"}) {
    const std::string name = std::string(command) + "_values";
    SCOPED_TRACE(name);
    const Got got = get(name.c_str());
    ASSERT_EQ(got.result, H_MSG_OK);
    EXPECT_EQ(got.count, 1);
    expectValues(got, {intValue(0)});
  }
  for (const char* param :
       {"revision", "grab_timeout", "integration_time", "frame_rate", "global_offset",
        "modulation_frequency", "register_addr", "register_value", "lib_param_addr",
        "lib_param_value", "firmware_version", "is_connected", "available_param_names"}) {
    const std::string name = std::string(param) + "_values";
    SCOPED_TRACE(name);
    const Got got = get(name.c_str());
    EXPECT_EQ(got.result, H_ERR_FG_UNKNOWN_NAME);
    // The same count as for a command's single value, so the count alone does not tell a refusal
    // from an answer; the result and the untouched record do.
    EXPECT_EQ(got.count, 1);
    EXPECT_EQ(got.values[0].type, kUnwrittenTag);
  }
}

// ---- splitting the name ----

struct SplitCase {
  const char* name;
  const char* query;
  Herror expected;
  // Null on a successful row means that the answer must be the four values of the frame_rate
  // range, so such a row has to ask for that range.
  const char* text;  // the first value's text, when it is one
};

// Cut at the last underscore, "frame_rate__range" leaves the base name "frame_rate_" and
// "frame_range" leaves "frame". Neither is a parameter, because the base name has to match whole.
// "range" has no underscore to cut at.
const SplitCase kSplits[] = {
    {"CapitalBaseName", "FRAME_RATE_RANGE", H_MSG_OK, nullptr},
    {"CapitalSuffix", "frame_rate_RANGE", H_MSG_OK, nullptr},
    {"MixedCase", "Frame_Rate_Range", H_MSG_OK, nullptr},
    {"SuffixOfTheListName", "available_param_names_description", H_MSG_OK,
     "Available parameters for this interface"},
    {"MixedCaseSuffix", "is_connected_CaTeGoRy", H_MSG_OK, "Kyvant Interface"},
    {"GrabTimeoutVisibility", "grab_timeout_visibility", H_MSG_OK, "Beginner"},
    {"EmptySuffix", "frame_rate_", H_ERR_FG_UNKNOWN_NAME, nullptr},
    {"EmptyBaseName", "_range", H_ERR_FG_UNKNOWN_NAME, nullptr},
    {"UnknownSuffix", "frame_rate_minimum", H_ERR_FG_UNKNOWN_NAME, nullptr},
    {"SuffixPlural", "frame_rate_ranges", H_ERR_FG_UNKNOWN_NAME, nullptr},
    {"DoubleUnderscore", "frame_rate__range", H_ERR_FG_UNKNOWN_NAME, nullptr},
    {"SuffixOnly", "range", H_ERR_FG_UNKNOWN_NAME, nullptr},
    {"BaseNamePrefix", "frame_range", H_ERR_FG_UNKNOWN_NAME, nullptr},
};

class MetadataSplit : public Metadata, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(MetadataSplit, AnswersTheQueryTheLastUnderscoreSelects) {
  const SplitCase& c = GetParam();
  const Got got = get(c.query);
  EXPECT_EQ(got.result, c.expected);
  if (c.expected != H_MSG_OK) {
    EXPECT_EQ(got.values[0].type, kUnwrittenTag);
    return;
  }
  if (c.text != nullptr) {
    ASSERT_EQ(got.values[0].type, H_TYPE_STRING);
    EXPECT_STREQ(got.values[0].value.s, c.text);
  } else {
    ASSERT_EQ(got.count, 4);
    expectValues(got, {realValue(0.0), realValue(160.0), realValue(1.0), realValue(40.0)});
  }
}

INSTANTIATE_TEST_SUITE_P(Names, MetadataSplit, ::testing::ValuesIn(kSplits), CaseName());

TEST_F(Metadata, HostsNameTextIsLeftAsItWas) {
  // Capitals too: the names are compared without regard to case, which must
  // not be done by lowering the host's text.
  for (const char* text :
       {"frame_rate_range", "grab_timeout_description", "frame_mode_values", "no_such_thing",
        "revision_access", "Frame_Rate_RANGE", "FRAME_MODE_VALUES", "No_Such_Thing"}) {
    SCOPED_TRACE(text);
    // Writable, with room behind the terminator, compared byte for byte.
    char buffer[64];
    // A known filler behind the terminator makes a write past the end of the name show up in the
    // comparison.
    std::memset(buffer, 'x', sizeof buffer);
    std::memcpy(buffer, text, std::strlen(text) + 1);
    char before[sizeof buffer];
    std::memcpy(before, buffer, sizeof buffer);
    get(buffer);
    // The answer itself is not looked at, since refused names are in the list too; what counts is
    // that all 64 bytes are unchanged.
    EXPECT_EQ(std::memcmp(buffer, before, sizeof buffer), 0);
  }
}

}  // namespace
