// The message buffer, the print rule, status texts and the info-event line.
#include "messages/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <tuple>

#include "halcon_control.h"
#include "kyvant_control.h"
#include "print_switch.h"

namespace {

using hacq::errorMessage;

// Lets a test choose the exact bits that the event line must print as the handle.
KYVHandle handleOf(uint64_t bits) {
  return reinterpret_cast<KYVHandle>(static_cast<uintptr_t>(bits));
}

// Every routine that hands a message to the host, with the switch on and
// off: printed only while allowed, and kept in the message buffer either
// way by the routines that compose it (a fixed text leaves it alone).
struct ReportCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture; whatever a case needs
  // set up is done inside its lambda.
  void (*report)();
  // Filled in when the table is built, before any test runs, so a kyvSetStatusTextFails inside a
  // case does not alter the expected text.
  std::string message;  // the whole text; for the event line, its end
  bool eventLine;       // begins with the tick, which the test cannot know
  bool composed;
};

// Names for the two bools that end each row, eventLine first and composed second. kWholeText and
// kFixedText are both false but belong to different fields.
constexpr bool kWholeText = false;
constexpr bool kEventLine = true;
constexpr bool kComposed = true;
constexpr bool kFixedText = false;
constexpr char kUntouchedBuffer[] = "left from before";

bool holds(const ReportCase& c, const std::string& text) {
  if (!c.eventLine) return text == c.message;
  // The size check has to come first: for a text shorter than the message the subtraction would
  // wrap round and compare would throw std::out_of_range.
  return text.size() >= c.message.size() &&
         text.compare(text.size() - c.message.size(), c.message.size(), c.message) == 0;
}

// Combine pairs every routine with every print setting, so a new row in the table is tested under
// each of them.
class ReportRoutine
    : public ::testing::TestWithParam<std::tuple<ReportCase, test_support::Printing>> {};

TEST_P(ReportRoutine, PrintsOnlyWhileTheSwitchIsOn) {
  const auto& [c, printing] = GetParam();
  test_support::setPrinting(printing);
  // Put there before the report, so that a routine which leaves the buffer alone can be told from
  // one that writes to it.
  std::strcpy(errorMessage, kUntouchedBuffer);
  c.report();
  if (printing == test_support::Printing::kOn) {
    ASSERT_EQ(hsMessageCount(), 1);
    EXPECT_TRUE(holds(c, hsLastMessage())) << hsLastMessage();
  } else {
    EXPECT_EQ(hsMessageCount(), 0) << hsLastMessage();
  }
  // Checked outside the print branch, because the buffer's content must not depend on the switch.
  if (c.composed) {
    EXPECT_TRUE(holds(c, errorMessage)) << errorMessage;
  } else {
    EXPECT_STREQ(errorMessage, kUntouchedBuffer);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Routines, ReportRoutine,
    ::testing::Combine(
        ::testing::Values(
            ReportCase{"ComposeAndPrint", [] { hacq::composeAndPrint("first %d", 1); }, "first 1",
                       kWholeText, kComposed},
            ReportCase{"PrintFixed", [] { hacq::printFixed("fixed text"); }, "fixed text",
                       kWholeText, kFixedText},
            ReportCase{"ComposeAndPrintFixedText",
                       [] { hacq::composeAndPrint("%s", "placed text"); }, "placed text",
                       kWholeText, kComposed},
            ReportCase{
                "DeviceFailureReport",
                [] {
                  hacq::composeDeviceFailure("KYVopen() returned an error: ",
                                             KYV_ERR_NOT_CONNECTED);
                },
                std::string("KYVopen() returned an error: ") + kyvStatusText(KYV_ERR_NOT_CONNECTED),
                kWholeText, kComposed},
            ReportCase{"DeviceFailureReportWithoutText",
                       [] {
                         // Set before the report, so that the status number has to take the place
                         // of the text.
                         kyvSetStatusTextFails(1);
                         hacq::composeDeviceFailure("KYVgetFrame() returned an error: ", -32764);
                       },
                       "KYVgetFrame() returned an error: -32764", kWholeText, kComposed},
            ReportCase{"InfoEvent", [] { hacq::infoEvent(nullptr, 0, "quiet"); },
                       "(" + std::string(kyvStatusText(0)) + ") quiet\n", kEventLine, kComposed}),
        test_support::bothPrintings()),
    test_support::RowAndPrintingName());

// The last byte of the buffer is the terminator's, which leaves kMessageSize - 1 characters. The
// printed message is cut at the same place as the buffer.
TEST(PrintRule, AComposedMessageIsCutToTheBufferAndTerminated) {
  const std::string longText(3000, 'q');
  hacq::composeAndPrint("%s", longText.c_str());
  EXPECT_EQ(std::strlen(errorMessage), hacq::kMessageSize - 1);
  ASSERT_EQ(hsMessageCount(), 1);
  EXPECT_EQ(std::string(hsMessage(0)), longText.substr(0, hacq::kMessageSize - 1));
}

TEST(StatusText, AppendsTheLibrarysTextAskedForWithThirtyBytes) {
  hacq::composeDeviceFailure("prefix: ", KYV_ERR_TIMEOUT);
  EXPECT_EQ(std::string(errorMessage), std::string("prefix: ") + kyvStatusText(KYV_ERR_TIMEOUT));
  EXPECT_EQ(kyvLastStatusTextSize(), 30);
}

TEST(StatusText, AppendsTheNumberWhenTheLibraryHasNoText) {
  kyvSetStatusTextFails(1);
  hacq::composeDeviceFailure("prefix: ", -32764);
  EXPECT_STREQ(errorMessage, "prefix: -32764");
}

// The prefix alone is ten characters longer than the buffer, so the cut prefix must be all there
// is, with no piece of the status text written behind it or over its end.
TEST(StatusText, APrefixThatFillsTheBufferLeavesNoRoomForTheText) {
  const std::string longPrefix(hacq::kMessageSize + 10, 'p');
  hacq::composeDeviceFailure(longPrefix.c_str(), KYV_ERR_IO);
  EXPECT_EQ(std::string(errorMessage), longPrefix.substr(0, hacq::kMessageSize - 1));
}

TEST(DeviceFailureReport, NamesTheCallAndTheCauseAndTranslates) {
  EXPECT_EQ(hacq::composeDeviceFailure("KYVopen() returned an error: ", KYV_ERR_NOT_CONNECTED),
            5311);
  // The report asks for the text with the size the failure reports use, not
  // the event line's.
  EXPECT_EQ(kyvLastStatusTextSize(), 30);
  ASSERT_EQ(hsMessageCount(), 1);
  EXPECT_EQ(std::string(hsMessage(0)),
            std::string("KYVopen() returned an error: ") + kyvStatusText(KYV_ERR_NOT_CONNECTED));

  kyvSetStatusTextFails(1);
  // A status without a text is still translated into a host code; the missing text changes only
  // the message.
  EXPECT_EQ(hacq::composeDeviceFailure("KYVgetFrame() returned an error: ", -32764), 5300);
}

struct LineCase {
  const char* name;
  uint32_t tick;
  uint64_t handle;
  const char* expected;
};

// Ticks are milliseconds shown as seconds with two decimals, after one blank and in a field of
// ten: 123456 gives 123.46. The second tick is 2^31 + 500, which a signed 32-bit conversion would
// show as negative. The largest, 4294967.295 seconds, ends in .29 because the nearest double lies
// just below that value. Handles are always sixteen upper-case hex digits, padded with zeros.
constexpr LineCase kLineCases[] = {
    {"seconds right-aligned in ten", 123456, 0xDEADBEEF,
     "     123.46: infoEvent: handle: 0x00000000DEADBEEF  (X) M\n"},
    {"tick past 2^31 stays positive", 2147484148u, 0x7FF0123456789ABCull,
     " 2147484.15: infoEvent: handle: 0x7FF0123456789ABC  (X) M\n"},
    {"largest tick", 4294967295u, 0, " 4294967.29: infoEvent: handle: 0x0000000000000000  (X) M\n"},
    {"zero tick", 0, 0xFFFFFFFFFFFFFFFFull,
     "       0.00: infoEvent: handle: 0xFFFFFFFFFFFFFFFF  (X) M\n"},
};

TEST(InfoEventLine, ComposedAsTheHostsPlatformPrintsIt) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    char line[hacq::kMessageSize];
    // Calls the formatter directly with a given tick, so the whole line can be compared; infoEvent
    // takes the tick itself, and the tests of it have to match a pattern instead.
    hacq::formatInfoEventLine(line, sizeof line, c.tick, handleOf(c.handle), "X", "M");
    EXPECT_STREQ(line, c.expected);
  }
}

TEST(InfoEvent, LogsTheLibrarysTextAskedForWithAHundredBytes) {
  hacq::infoEvent(handleOf(0xABC), KYV_ERR_BUSY, "device busy");
  // The event line asks with 100 bytes where the failure reports ask with 30, so the two sizes
  // must stay apart.
  EXPECT_EQ(kyvLastStatusTextSize(), 100);
  ASSERT_EQ(hsMessageCount(), 1);
  const std::regex line(R"( {1,}[0-9]+\.[0-9]{2}: infoEvent: handle: 0x0000000000000ABC  \()" +
                        std::string(kyvStatusText(KYV_ERR_BUSY)) + R"(\) device busy\n)");
  EXPECT_TRUE(std::regex_match(hsMessage(0), line)) << hsMessage(0);
}

TEST(InfoEvent, ShowsTheStatusNumberWhenTheLibraryHasNoText) {
  kyvSetStatusTextFails(1);
  hacq::infoEvent(nullptr, -42, "odd");
  ASSERT_EQ(hsMessageCount(), 1);
  // The null handle is printed as sixteen zeros, and the number stands in the parentheses that
  // otherwise hold the text.
  EXPECT_NE(std::string(hsMessage(0)).find("0x0000000000000000  (-42) odd\n"), std::string::npos)
      << hsMessage(0);
}

TEST(InfoEvent, ALongDeviceMessageIsCutAndTerminated) {
  const std::string message(5000, 'm');
  hacq::infoEvent(handleOf(1), 0, message.c_str());
  EXPECT_EQ(std::strlen(errorMessage), hacq::kMessageSize - 1);
  ASSERT_EQ(hsMessageCount(), 1);
  EXPECT_EQ(std::strlen(hsMessage(0)), hacq::kMessageSize - 1);
  // The cut falls inside the device message, so the line ends in 'm' and its closing newline is
  // lost.
  EXPECT_EQ(std::string(hsMessage(0)).back(), 'm');
}

// Events from the library's thread while the host's thread prints its own
// messages: every printed message is one writer's whole text, never a mix.
TEST(InfoEvent, EventsFromAnotherThreadNeverMixWithHostMessages) {
  constexpr int kRounds = 2000;
  // Both writers compose in the one errorMessage buffer, so without a lock around composing and
  // printing a message could carry parts of both texts. The host text has no character but 'h',
  // which makes a foreign piece easy to see.
  const std::string hostText(600, 'h');
  std::atomic<bool> go{false};
  std::thread library([&] {
    // Spins until the flag is set, so thread start-up does not let the host's loop get far ahead
    // and the two loops overlap.
    while (!go.load()) {
    }
    for (int i = 0; i < kRounds; ++i) hacq::infoEvent(handleOf(0x55), 0, "frame dropped");
  });
  go.store(true);
  for (int i = 0; i < kRounds; ++i) hacq::composeAndPrint("%s", hostText.c_str());
  // The thread has to be finished before its messages are counted and read.
  library.join();

  const std::regex eventLine(R"( +[0-9]+\.[0-9]{2}: infoEvent: handle: 0x0000000000000055  \()" +
                             std::string(kyvStatusText(0)) + R"(\) frame dropped\n)");
  ASSERT_EQ(hsMessageCount(), 2 * kRounds);
  int events = 0;
  for (int i = 0; i < hsMessageCount(); ++i) {
    const std::string text = hsMessage(i);
    // A message is either the host's text in full or must match the event line from end to end; a
    // mixture fits neither.
    if (text == hostText) continue;
    ASSERT_TRUE(std::regex_match(text, eventLine)) << "mixed message: " << text.substr(0, 80);
    ++events;
  }
  // With 4000 messages in all and 2000 of them events, the other 2000 are the host's, so none was
  // lost or printed twice in place of another.
  EXPECT_EQ(events, kRounds);
}

}  // namespace
