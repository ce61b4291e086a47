/*
 * Runs statusToHalconError over one table of statuses and expected codes: 0 to 2 give 2, -32768 to
 * -32758 each give a code of their own, and the other listed statuses give 5302.
 */
#include "status/status.h"

#include <gtest/gtest.h>

#include <climits>

#include "messages/messages.h"

namespace {

struct StatusCase {
  KYVStatus status;
  Herror code;
};

// The whole translation, with the boundaries on both sides of every range.
constexpr StatusCase kStatusCases[] = {
    {0, 2},          {1, 2},         {2, 2},
    {3, 5302},       {32767, 5302},  {INT32_MAX, 5302},
    {-1, 5302},      {-32757, 5302}, {-32768, 5326},
    {-32767, 5311},  {-32766, 5322}, {-32765, 5335},
    {-32764, 5300},  {-32763, 5328}, {-32762, 5306},
    {-32761, 6001},  {-32760, 5327}, {-32759, 5303},
    {-32758, 5305},  {-32769, 5302}, {INT32_MIN, 5302},
    {-100000, 5302},
};

TEST(StatusToHalconError, TranslatesEveryRangeAndBoundary) {
  for (const StatusCase& c : kStatusCases) {
    // All rows share one EXPECT_EQ, so the trace tells which status failed.
    SCOPED_TRACE(c.status);
    EXPECT_EQ(hacq::statusToHalconError(c.status), c.code);
  }
}

}  // namespace
