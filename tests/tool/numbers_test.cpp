// Numbers on the command line: decimal only and read whole.
#include "session/numbers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs each text through both number checks and compares the two answers with the row, so the
// table pins where integers and reals part as well as what both refuse.
struct NumberCase {
  const char* text;
  bool integer;  // decimalInteger
  bool real;     // decimalReal
};

class Number : public ::testing::TestWithParam<NumberCase> {};

// Both checks are EXPECTs, so a wrong integer answer still lets the real one be reported for the
// same text.
TEST_P(Number, ReadWholeAndDecimal) {
  EXPECT_EQ(tool::decimalInteger(GetParam().text), GetParam().integer);
  EXPECT_EQ(tool::decimalReal(GetParam().text), GetParam().real);
}

// No name function is given, so gtest numbers the rows from 0: "010" runs as
// ReadWholeAndDecimal/3, and a row added above it shifts that number.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Number,
    ::testing::Values(NumberCase{"0", true, true}, NumberCase{"-12", true, true},
                      NumberCase{"+7", true, true}, NumberCase{"010", false, true},
                      NumberCase{"0x3", false, false}, NumberCase{"", false, false},
                      NumberCase{"-", false, false}, NumberCase{"2.5", false, true},
                      NumberCase{".5", false, true}, NumberCase{"1e5", false, true},
                      NumberCase{"1.5E-3", false, true},
                      // An exponent mark without digits is no number.
                      NumberCase{"1e", false, false}, NumberCase{"1e+", false, false},
                      NumberCase{"e5", false, false}, NumberCase{"1.2.3", false, false},
                      NumberCase{"inf", false, false}, NumberCase{"nan", false, false},
                      NumberCase{"12 ", false, false}));

}  // namespace
