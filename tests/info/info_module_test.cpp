// The information queries as the host makes them: through the class record
// of the loaded module, with the host releasing every list afterwards.
#include <gtest/gtest.h>

#include <string>

#include "acq_host.h"
#include "halcon_control.h"
#include "info_cases.h"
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

// Every code of the direct tests' table, as the host receives it: the
// text, the list copied out whole, and nothing left once the host has
// released the list.
class ModuleInfoQuery : public ModuleInfo,
                        public ::testing::WithParamInterface<info_cases::QueryCase> {};

TEST_P(ModuleInfoQuery, ReachesTheHostWhole) {
  const info_cases::QueryCase& c = GetParam();
  acq::Info answer;
  ASSERT_EQ(acq::info(module, c.code, &answer), H_MSG_OK);
  EXPECT_TRUE(answer.textSet);
  EXPECT_EQ(answer.text, c.text);
  if (c.list.empty()) {
    EXPECT_TRUE(answer.listNull);
    EXPECT_EQ(answer.count, 0);
  } else {
    EXPECT_FALSE(answer.listNull);
    ASSERT_EQ(answer.count, static_cast<int32_t>(c.list.size()));
    EXPECT_EQ(answer.strings, c.list);
  }
  EXPECT_EQ(test_support::newLiveBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, ModuleInfoQuery, ::testing::ValuesIn(info_cases::kQueryCases),
                         [](const auto& row) { return std::string(row.param.name); });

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

}  // namespace
