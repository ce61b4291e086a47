// The trace-and-check wrapping of host calls.
#include "boundary/host_call.h"

#include <gtest/gtest.h>

#include <string>

#include "halcon_control.h"

namespace {

// Hands its argument back, so each test chooses the code a host call returns and knows the text
// the trace must quote.
Herror answer(Herror code) {
  return code;
}

TEST(TraceAndCheck, AnnouncesTheCallOnlyWhileTracingIsOn) {
  EXPECT_EQ(HACQ_TRACE_AND_CHECK(answer(2)), H_MSG_OK);
  EXPECT_EQ(hsTraceCount(), 0);

  hsSetSpySwitch(1);
  // Holds the number of the line right below, so nothing may be put between this and the traced
  // call.
  const int32_t line = __LINE__ + 1;
  EXPECT_EQ(HACQ_TRACE_AND_CHECK(answer(2)), H_MSG_OK);
  ASSERT_EQ(hsTraceCount(), 1);
  EXPECT_STREQ(hsTraceText(0), "answer(2)");
  EXPECT_EQ(hsTraceLine(0), line);
  EXPECT_STREQ(hsTraceFile(0), "..\\src\\hAcqKyvant_v13.0.1");
  EXPECT_EQ(hsProcessErrCount(), 0);
}

TEST(TraceAndCheck, FailureGoesThroughTheHostsErrorProcessing) {
  EXPECT_EQ(HACQ_TRACE_AND_CHECK(answer(4711)), 4711);
  ASSERT_EQ(hsProcessErrCount(), 1);
  EXPECT_EQ(hsLastProcessErrCode(), 4711);
  EXPECT_STREQ(hsLastProcessErrCall(), "answer(4711)");
}

// 9000 replaces the call's own 4711; when error processing answers H_MSG_OK, the 4711 comes back,
// so a failure never turns into success.
TEST(TraceAndCheck, TheHostsAnswerWinsUnlessItIsSuccess) {
  hsSetProcessErrResult(9000);
  EXPECT_EQ(HACQ_TRACE_AND_CHECK(answer(4711)), 9000);
  hsSetProcessErrResult(H_MSG_OK);
  EXPECT_EQ(HACQ_TRACE_AND_CHECK(answer(4711)), 4711);
}

}  // namespace
