// The list builder behind the information queries: counted as filled, and
// refused with its consistency message when the count is not the declared
// size. The module's own lists always match; a table that does not stands
// in for a list that drifted from its size.
#include "info/info_lists.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>

#include "halcon_control.h"
#include "messages/messages.h"
#include "print_switch.h"

namespace {

HostValue* const kUntouchedList = reinterpret_cast<HostValue*>(uintptr_t{0x5a5a5a50});

constexpr std::array<const char*, 3> kThree = {"one", "two", "three"};

struct Built {
  Herror result;
  HostValue* list = kUntouchedList;
  int32_t count = -1;
};

Built build(int32_t declared) {
  Built built{};
  built.result = hacq::buildStringList(nullptr, kThree.data(), 3, declared, "FG_PARAM_WO_NUM",
                                       &built.list, &built.count);
  return built;
}

TEST(InfoList, MatchingCountHandsOutStringEntries) {
  Built built = build(3);
  ASSERT_EQ(built.result, H_MSG_OK);
  ASSERT_EQ(built.count, 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(built.list[i].type, H_TYPE_STRING);
    EXPECT_EQ(built.list[i].value.s, kThree[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(hsMessageCount(), 0);
  hsFree(built.list);
}

struct MismatchCase {
  const char* name;
  int32_t declared;
  const char* message;
};

const MismatchCase kMismatches[] = {
    {"Longer", 4, "numValues(3) != FG_PARAM_WO_NUM(4)"},
    {"Shorter", 2, "numValues(3) != FG_PARAM_WO_NUM(2)"},
};

class InfoListMismatch
    : public ::testing::TestWithParam<std::tuple<MismatchCase, test_support::Printing>> {};

TEST_P(InfoListMismatch, RefusesTheListWith5330AndItsMessage) {
  const auto& [c, printing] = GetParam();
  test_support::setPrinting(printing);
  const Built built = build(c.declared);
  EXPECT_EQ(built.result, H_ERR_FG_LIST_LENGTH);
  EXPECT_EQ(built.list, kUntouchedList);
  EXPECT_EQ(built.count, 3);
  // Composed either way; printed only while the host allows it.
  EXPECT_STREQ(hacq::errorMessage, c.message);
  test_support::expectPrinted(printing, c.message);
}

INSTANTIATE_TEST_SUITE_P(Sizes, InfoListMismatch,
                         ::testing::Combine(::testing::ValuesIn(kMismatches),
                                            test_support::bothPrintings()),
                         test_support::RowAndPrintingName());

}  // namespace
