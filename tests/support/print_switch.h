// The host's switch for printing messages (HDoLowError) as a column of the
// failure tables: every failing row runs once with printing allowed and once
// with it switched off, where the code and every other effect stay the same
// and nothing is printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "halcon_control.h"

namespace test_support {

enum class Printing { kOn, kOff };

inline auto bothPrintings() {
  return ::testing::Values(Printing::kOn, Printing::kOff);
}

inline void setPrinting(Printing printing) {
  HDoLowError = printing == Printing::kOn ? 1 : 0;
}

// With printing on, `message` is the one message printed; with it off,
// nothing is printed.
inline void expectPrinted(Printing printing, const std::string& message) {
  if (printing == Printing::kOff) {
    EXPECT_EQ(hsMessageCount(), 0) << "printed while printing is off: " << hsLastMessage();
    return;
  }
  ASSERT_EQ(hsMessageCount(), 1);
  EXPECT_EQ(std::string(hsLastMessage()), message);
}

// The same where the device library's event lines may be printed before
// the message: with printing on, `message` is the last message printed.
inline void expectPrintedLast(Printing printing, const std::string& message) {
  if (printing == Printing::kOff) {
    EXPECT_EQ(hsMessageCount(), 0) << "printed while printing is off: " << hsLastMessage();
    return;
  }
  EXPECT_EQ(std::string(hsLastMessage()), message);
}

inline const char* printingName(Printing printing) {
  return printing == Printing::kOn ? "PrintingOn" : "PrintingOff";
}

// Test names for a table row combined with the switch: "<row>_PrintingOff".
struct RowAndPrintingName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<std::tuple<Row, Printing>>& info) const {
    return std::string(std::get<0>(info.param).name) + "_" + printingName(std::get<1>(info.param));
  }
};

}  // namespace test_support
