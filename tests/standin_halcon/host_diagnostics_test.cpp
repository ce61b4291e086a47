// The host stand-in's diagnostics: messages kept and echoed, call traces,
// error processing, the simple answers, and the reset that restores them.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "halcon_control.h"

namespace {

// Expects a host without messages at the start. A null text is kept as an empty message and
// counted, so index 2 gives an empty string, while an index outside the range gives null.
TEST(HostMessages, KeptInOrderAndClearedOnRequest) {
  EXPECT_EQ(hsMessageCount(), 0);
  EXPECT_STREQ(hsLastMessage(), "");
  IOPrintErrorMessage("first");
  IOPrintErrorMessage("second");
  IOPrintErrorMessage(nullptr);
  ASSERT_EQ(hsMessageCount(), 3);
  EXPECT_STREQ(hsMessage(0), "first");
  EXPECT_STREQ(hsMessage(1), "second");
  EXPECT_STREQ(hsMessage(2), "");
  EXPECT_EQ(hsMessage(3), nullptr);
  EXPECT_EQ(hsMessage(-1), nullptr);
  EXPECT_STREQ(hsLastMessage(), "");
  hsClearMessages();
  EXPECT_EQ(hsMessageCount(), 0);
}

TEST(HostMessages, APlannedThrowKeepsAndPrintsNothing) {
  // The second call from here on throws and leaves no trace, so "third" follows "first" at index
  // 1.
  hsThrowOnNthCall(HS_FN_PRINT_ERROR_MESSAGE, 2);
  hsThrowOnNthCall(HS_FN_COUNT + 1, 1);  // no such function: ignored
  IOPrintErrorMessage("first");
  EXPECT_THROW(IOPrintErrorMessage("second"), std::bad_alloc);
  IOPrintErrorMessage("third");
  ASSERT_EQ(hsMessageCount(), 2);
  EXPECT_STREQ(hsMessage(1), "third");
  // This plan would hit the very next message. The reset has to cancel it, or the call after the
  // reset would throw.
  hsThrowOnNthCall(HS_FN_PRINT_ERROR_MESSAGE, 1);
  hsReset();
  // The reset turns the echo back on, so it is switched off again to keep the test output quiet.
  hsSetEcho(0);
  IOPrintErrorMessage("kept");
  EXPECT_EQ(hsMessageCount(), 1) << "the reset cancels the plan";
}

// The pointer is taken before 200 more messages arrive. If the host's storage moved its strings as
// it grew, the short text, which typically sits inside the string object, would move too and the
// pointer would dangle.
TEST(HostMessages, EarlierTextsStayValidAsMoreArrive) {
  IOPrintErrorMessage("short");
  const char* first = hsMessage(0);
  for (int i = 0; i < 200; ++i) IOPrintErrorMessage("another message, longer than a small string");
  EXPECT_STREQ(first, "short");
}

TEST(HostMessages, EchoGoesToStandardErrorUnlessOff) {
  // Echo is switched on explicitly so that the first line is printed whatever the setting was. The
  // captured text must then hold that line and a line break, and nothing of the second.
  hsSetEcho(1);
  ::testing::internal::CaptureStderr();
  IOPrintErrorMessage("echoed line");
  hsSetEcho(0);
  IOPrintErrorMessage("quiet line");
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "echoed line\n");
  EXPECT_EQ(hsMessageCount(), 2) << "a quiet message is still kept";
}

TEST(HostMessages, ConcurrentPrintersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kEach = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string text = "thread " + std::to_string(t);
      for (int i = 0; i < kEach; ++i) IOPrintErrorMessage(text.c_str());
    });
  }
  // All threads are joined before the count, so the reads below do not race with the writers. The
  // total of 4 * 250 = 1000 stays well under the number of messages the host keeps.
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(hsMessageCount(), kThreads * kEach);
  int fromFirst = 0;
  // The comparison adds 1 for each match, so the sum is the number of messages from thread 0.
  for (int i = 0; i < hsMessageCount(); ++i) fromFirst += std::string(hsMessage(i)) == "thread 0";
  EXPECT_EQ(fromFirst, kEach);
}

// Messages 0 to 10004 are printed and 10000 are kept. The five oldest, 0 to 4, are dropped, so
// index 0 now holds "5".
TEST(HostMessages, OnlyTheNewestAreKept) {
  for (int i = 0; i < 10005; ++i) IOPrintErrorMessage(std::to_string(i).c_str());
  EXPECT_EQ(hsMessageCount(), 10000);
  EXPECT_STREQ(hsMessage(0), "5");
  EXPECT_STREQ(hsLastMessage(), "10004");
}

// Global because the observer is a plain function pointer and cannot carry a container of its own.
// The test using it clears it first.
std::vector<std::string> observed;
void observe(const char* text) {
  observed.emplace_back(text);
}

TEST(HostMessages, ObserverSeesEveryMessageInOrderBeyondThoseKept) {
  observed.clear();
  hsSetMessageObserver(&observe);
  for (int i = 0; i < 10005; ++i) IOPrintErrorMessage(std::to_string(i).c_str());
  IOPrintErrorMessage(nullptr);
  hsSetMessageObserver(nullptr);
  IOPrintErrorMessage("unobserved");
  // 10005 numbered messages and the null one, seen as an empty text, make 10006. The message sent
  // after the observer was removed is not among them.
  ASSERT_EQ(observed.size(), 10006u);
  EXPECT_EQ(observed.front(), "0");
  EXPECT_EQ(observed[10004], "10004");
  EXPECT_EQ(observed.back(), "");
  hsSetMessageObserver(&observe);
  hsReset();
  IOPrintErrorMessage("after reset");
  EXPECT_EQ(observed.size(), 10006u) << "a reset forgets the observer";
}

TEST(HostTracing, SwitchIsReportedAndCallsRecorded) {
  EXPECT_EQ(IOGetSpyProcCallSwitch(), 0);
  hsSetSpySwitch(1);
  EXPECT_EQ(IOGetSpyProcCallSwitch(), 1);
  EXPECT_EQ(IOSpyProcCall("HXAlloc(proc_id, size, &list)", 120, "..\\src\\module"), H_MSG_OK);
  EXPECT_EQ(IOSpyProcCall("HAccessGlVar(...)", 7, "other"), H_MSG_OK);
  ASSERT_EQ(hsTraceCount(), 2);
  EXPECT_STREQ(hsTraceText(0), "HXAlloc(proc_id, size, &list)");
  EXPECT_EQ(hsTraceLine(0), 120);
  EXPECT_STREQ(hsTraceFile(0), "..\\src\\module");
  EXPECT_STREQ(hsTraceText(1), "HAccessGlVar(...)");
  // Past the end or below zero, text and file give null and the line gives -1.
  EXPECT_EQ(hsTraceText(2), nullptr);
  EXPECT_EQ(hsTraceLine(2), -1);
  EXPECT_EQ(hsTraceFile(-1), nullptr);
}

TEST(HostErrors, ProcessErrReturnsTheCodeOrTheConfiguredResult) {
  EXPECT_EQ(hsProcessErrCount(), 0);
  EXPECT_EQ(HProcessErr("HXAlloc(a)", 6001, 10, "f"), 6001);
  EXPECT_EQ(hsProcessErrCount(), 1);
  EXPECT_EQ(hsLastProcessErrCode(), 6001);
  EXPECT_STREQ(hsLastProcessErrCall(), "HXAlloc(a)");

  // A configured result replaces the returned code, even with success, while the recorded code and
  // call stay those received. Setting it to 0 brings back the default of returning the code
  // itself.
  hsSetProcessErrResult(H_MSG_OK);
  EXPECT_EQ(HProcessErr("HNewImage(b)", 3513, 11, "f"), H_MSG_OK);
  hsSetProcessErrResult(9999);
  EXPECT_EQ(HProcessErr("HNewImage(c)", 3513, 12, "f"), 9999);
  EXPECT_EQ(hsProcessErrCount(), 3);
  EXPECT_EQ(hsLastProcessErrCode(), 3513) << "the code received, not the one returned";
  EXPECT_STREQ(hsLastProcessErrCall(), "HNewImage(c)");
  hsSetProcessErrResult(0);
  EXPECT_EQ(HProcessErr("x", 4000, 13, "f"), 4000);
}

TEST(HostAnswers, GlobalVariableAccessIsCountedAndCanFail) {
  EXPECT_EQ(hsLastGlVarId(), -1);
  EXPECT_EQ(HAccessGlVar(nullptr, 64, 0, nullptr, 0.0, nullptr, nullptr, 0), H_MSG_OK);
  EXPECT_EQ(hsLastGlVarId(), 64);
  EXPECT_EQ(hsLastGlVarMode(), 0);
  // The plan counts from this point, so 1 means the next call although one was made before. The
  // failed call is counted too, which gives 2.
  hsFailNthCall(HS_FN_ACCESS_GL_VAR, 1, 2100);
  EXPECT_EQ(HAccessGlVar(nullptr, 64, 0, nullptr, 0.0, nullptr, nullptr, 0), 2100);
  EXPECT_EQ(hsCallCount(HS_FN_ACCESS_GL_VAR), 2);
}

TEST(HostAnswers, CacheFigureIsSettable) {
  EXPECT_EQ(HGVGet_CPUCache(1), 16);
  hsSetCPUCache(4);
  EXPECT_EQ(HGVGet_CPUCache(1), 4);
}

// Each setting is first moved away from its default, so the checks after the reset cannot pass by
// chance.
TEST(HostReset, RestoresAFreshHost) {
  HDoLowError = 0;
  HTraceMemory = 1;
  hsSetCPUCache(2);
  hsSetSpySwitch(1);
  hsSetProcessErrResult(H_MSG_OK);
  IOPrintErrorMessage("old");
  IOSpyProcCall("old", 1, "f");
  HProcessErr("old", 3000, 1, "f");
  HAccessGlVar(nullptr, 64, 0, nullptr, 0.0, nullptr, nullptr, 0);
  // Left unused on purpose: the access after the reset succeeds only if the reset also dropped
  // this plan.
  hsFailNthCall(HS_FN_ACCESS_GL_VAR, 1, 2100);

  hsReset();
  hsSetEcho(0);
  EXPECT_EQ(HDoLowError, 1);
  EXPECT_EQ(HTraceMemory, 0);
  EXPECT_EQ(HGVGet_CPUCache(1), 16);
  EXPECT_EQ(IOGetSpyProcCallSwitch(), 0);
  EXPECT_EQ(hsMessageCount(), 0);
  EXPECT_EQ(hsTraceCount(), 0);
  EXPECT_EQ(hsProcessErrCount(), 0);
  EXPECT_EQ(hsLastGlVarId(), -1);
  EXPECT_EQ(hsCallCount(HS_FN_ACCESS_GL_VAR), 0);
  EXPECT_EQ(HAccessGlVar(nullptr, 64, 0, nullptr, 0.0, nullptr, nullptr, 0), H_MSG_OK);
  EXPECT_EQ(HProcessErr("new", 3000, 1, "f"), 3000);
}

TEST(HostReset, EchoComesBackOn) {
  hsReset();
  ::testing::internal::CaptureStderr();
  IOPrintErrorMessage("after reset");
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // Switched off again before the check, so that later tests do not print their messages.
  hsSetEcho(0);
  EXPECT_EQ(printed, "after reset\n");
}

}  // namespace
