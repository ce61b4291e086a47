// Every number on the command line is read the one way: decimal and whole.
// Octal ("010" is not eight), hexadecimal ("0x1") and a cut-off exponent
// ("1e") are refused for every numeric option, before any work, with the
// option named, so no option reads a number differently from another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_support.h"

namespace {

using tooltest::contains;

struct NumericOption {
  const char* name;
  std::vector<std::string> args;  // "N" stands for the number
  bool real;                      // a real number: "010" is ten, not refused
};

class EveryNumber : public ::testing::TestWithParam<NumericOption> {};

TEST_P(EveryNumber, IsDecimalAndWhole) {
  const NumericOption& o = GetParam();
  std::vector<std::string> refused = {"0x1", "1e", "12abc", "inf"};
  if (!o.real) refused.push_back("010");
  for (const std::string& number : refused) {
    std::vector<std::string> args = o.args;
    for (std::string& a : args) {
      if (a == "N") a = number;
    }
    const tooltest::Run run = tooltest::kyvant(args, 20);
    EXPECT_EQ(run.exit, 2) << number << ": " << run.out << run.err;
    EXPECT_TRUE(contains(run.err, "must be a decimal number")) << number << ": " << run.err;
    EXPECT_EQ(run.out, "") << number;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, EveryNumber,
    ::testing::Values(
        NumericOption{"GrabFrames", {"grab", "--no-files", "-n", "N"}, false},
        NumericOption{"GrabJobs", {"grab", "--no-files", "-n", "1", "-j", "N"}, false},
        NumericOption{"GrabReconnectTries",
                      {"grab", "--no-files", "--reconnect", "--reconnect-tries", "N"},
                      false},
        NumericOption{"GrabReconnectWait",
                      {"grab", "--no-files", "--reconnect", "--reconnect-wait", "N"},
                      true},
        NumericOption{"RecordFrames", {"record", "-o", "x.vstr", "-n", "N"}, false},
        NumericOption{"RecordMode", {"record", "-o", "x.vstr", "--mode", "N"}, false},
        NumericOption{"RecordRate", {"record", "-o", "x.vstr", "--rate", "N"}, true},
        NumericOption{
            "CutFrom", {"stream", "cut", "x.vstr", "--from", "N", "--to", "2", "-o", "y"}, false},
        NumericOption{
            "CutTo", {"stream", "cut", "x.vstr", "--from", "0", "--to", "N", "-o", "y"}, false},
        NumericOption{"ViewPort", {"view", "--port", "N"}, false}),
    [](const ::testing::TestParamInfo<NumericOption>& row) { return row.param.name; });

}  // namespace
