// The example that lives through a lost connection, run to its end against
// the simulated device library as HDevelop runs it: its opens, grabs and
// closes go to the loaded module, and nobody calls the stand-in's control
// interface (this program does not link it). KYVANT_SIMULATION (set by the
// test's registration) makes the first open find no camera and every
// camera lose its connection a second after its open, so the program must
// take both of its ways back before it has its frames.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"
#include "hdev_run.h"
#include "program_check.h"

namespace {

std::vector<std::string> programLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return examples::hdevCodeLines(text.str());
}

int64_t integerOf(const hdevrun::Outcome& outcome, const std::string& name) {
  const auto it = outcome.variables.find(name);
  if (it == outcome.variables.end() || it->second.size() != 1) return -1;
  return it->second[0].integer;
}

int messagesWith(const char* part) {
  int n = 0;
  for (int32_t i = 0; i < hsMessageCount(); ++i) {
    if (std::string(hsMessage(i)).find(part) != std::string::npos) ++n;
  }
  return n;
}

class ExampleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    hsSetEcho(0);
    hsClearMessages();
    std::string error;
    module = acq::loadModule("hAcqKyvant", &error);
    ASSERT_NE(module, nullptr) << error;
  }
  void TearDown() override {
    if (module != nullptr) acq::unloadModule(module);
  }
  acq::Module* module = nullptr;
};

TEST_F(ExampleRun, ReconnectAfterLossTakesBothWaysBackAndEnds) {
  const std::vector<std::string> lines =
      programLines(std::string(HACQ_EXAMPLES_DIR) + "/reconnect_after_loss.hdev");
  ASSERT_FALSE(lines.empty());
  const hdevrun::Outcome outcome = hdevrun::run(module, lines, 60);
  ASSERT_TRUE(outcome.finished) << outcome.stopped;
  EXPECT_EQ(integerOf(outcome, "Frames"), integerOf(outcome, "Wanted"));
  const int64_t losses = integerOf(outcome, "Losses");
  std::printf("%lld frames, %lld lost connections, %d refused opens\n",
              static_cast<long long>(integerOf(outcome, "Frames")), static_cast<long long>(losses),
              outcome.count("open_framegrabber", H_ERR_FG_NO_DEVICE));
  EXPECT_GE(losses, 1) << "the reconnect was taken";
  EXPECT_EQ(outcome.count("grab_image", H_ERR_FG_NOT_CONNECTED), losses);
  EXPECT_EQ(outcome.count("open_framegrabber", H_ERR_FG_NO_DEVICE), 1) << "refuse-open=1";
  EXPECT_EQ(outcome.count("open_framegrabber", H_MSG_OK), losses + 1);
  EXPECT_EQ(outcome.count("close_framegrabber", H_MSG_OK), losses + 1) << "every camera let go";
  EXPECT_EQ(outcome.count("grab_image", H_MSG_OK), integerOf(outcome, "Frames"));
  EXPECT_GE(messagesWith("Connection lost"), static_cast<int>(losses));
}

// The runner itself: a program it cannot run, or an error nobody catches,
// stops it with the line; an error caught goes to the catch branch.
struct RunnerCase {
  const char* name;
  std::vector<std::string> lines;
  bool finishes;
  const char* stoppedWith;  // a part of the reason when it stops
};

class Runner : public ::testing::TestWithParam<RunnerCase> {};

TEST_P(Runner, RunsOrStopsAsHDevelopWould) {
  const RunnerCase& c = GetParam();
  const hdevrun::Outcome outcome = hdevrun::run(nullptr, c.lines, 1);
  EXPECT_EQ(outcome.finished, c.finishes) << outcome.stopped;
  if (!c.finishes) {
    EXPECT_NE(outcome.stopped.find(c.stoppedWith), std::string::npos) << outcome.stopped;
    return;
  }
  {
    const auto it = outcome.variables.find("R");
    ASSERT_NE(it, outcome.variables.end());
    EXPECT_EQ(it->second.size(), 1u);
    EXPECT_EQ(it->second[0].integer, 7);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Runner,
    ::testing::Values(
        RunnerCase{"Loops",
                   {"R := 0", "for I := 1 to 10 by 1", "if (I > 7)", "break", "endif", "R := R + 1",
                    "endfor"},
                   true,
                   ""},
        RunnerCase{"CatchesAThrow",
                   {"try", "throw ([5311, 'lost'])", "R := 0", "catch (E)",
                    "dev_get_exception_data (E, 'error_code', C)", "R := C - 5304", "endtry"},
                   true,
                   ""},
        RunnerCase{"WhileAndElse",
                   {"R := 0", "while (R < 10 and not (R == 7))", "if (R < 3)", "R := R + 2",
                    "elseif (R == 4)", "R := R + 3", "else", "R := R - 1", "endif", "endwhile"},
                   true,
                   ""},
        RunnerCase{
            "UncaughtError", {"throw ([5322, 'timeout'])"}, false, "line 1: uncaught error 5322"},
        RunnerCase{"UnknownOperator",
                   {"R := 7", "threshold (I, Region, 0, 10)"},
                   false,
                   "line 2: operator threshold"},
        RunnerCase{"UnreadVariable", {"R := Q + 1"}, false, "Q is read before"},
        RunnerCase{"UnclosedLoop", {"while (true)", "R := 7"}, false, "endwhile"},
        RunnerCase{"WaitBeyondTheRun", {"wait_seconds (5)"}, false, "waits longer"}),
    [](const ::testing::TestParamInfo<RunnerCase>& row) { return std::string(row.param.name); });

}  // namespace
