// The information queries as the host makes them: through the class record
// of the loaded module, with the host releasing every list afterwards.
#include <gtest/gtest.h>

#include <string>

#include "acq_host.h"
#include "halcon_control.h"
#include "live_counts.h"

namespace {

class ModuleInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module = acq::loadModule("hAcqKyvant", &error);
    ASSERT_NE(module, nullptr) << error;
  }
  void TearDown() override {
    if (module != nullptr) acq::unloadModule(module);
  }
  acq::Module* module = nullptr;
};

TEST_F(ModuleInfo, ListsReachTheHostWhole) {
  acq::Info params;
  ASSERT_EQ(acq::info(module, 4, &params), H_MSG_OK);
  EXPECT_EQ(params.text, "Additional parameters for this image acquisition interface.");
  ASSERT_EQ(params.count, 16);
  ASSERT_EQ(params.strings.size(), 16u);
  EXPECT_EQ(params.strings.front(), "revision");
  EXPECT_EQ(params.strings.back(), "is_connected");

  acq::Info generic;
  ASSERT_EQ(acq::info(module, 23, &generic), H_MSG_OK);
  ASSERT_EQ(generic.count, 27);
  ASSERT_EQ(generic.strings.size(), 27u);
  EXPECT_EQ(generic.strings[16],
            "device_type=# (0: Any, 1: Ethernet, 2: USB, 3: UART, 15: Velstream)");
  EXPECT_EQ(generic.strings.back(), "velstream_filename=<filename>");
  // The host released what it was handed; nothing else was left behind.
  EXPECT_EQ(test_support::newLiveBlocks(), 0);
}

TEST_F(ModuleInfo, DefaultsAreTheOnesTheModuleWroteAtLoad) {
  acq::Info defaults;
  ASSERT_EQ(acq::info(module, 3, &defaults), H_MSG_OK);
  EXPECT_EQ(defaults.text, "Default values (as used for open_framegrabber).");
  ASSERT_EQ(defaults.count, 8);
  ASSERT_EQ(defaults.values.size(), 8u);
  EXPECT_EQ(defaults.values[0].value.l, 5);
  EXPECT_EQ(defaults.values[1].value.l, -1);
  ASSERT_EQ(defaults.values[2].type, H_TYPE_STRING);
  EXPECT_STREQ(defaults.values[2].value.s, "default");
  EXPECT_EQ(defaults.values[3].value.d, -1.0);
  EXPECT_EQ(defaults.values[7].value.l, -1);
}

TEST_F(ModuleInfo, UnknownCodeIsNoError) {
  acq::Info answer;
  ASSERT_EQ(acq::info(module, 24, &answer), H_MSG_OK);
  EXPECT_TRUE(answer.textSet);
  EXPECT_EQ(answer.text, "Unsupported query!");
  EXPECT_TRUE(answer.listNull);
  EXPECT_EQ(answer.count, 0);
}

}  // namespace
