// Fault injection: scripted frames, scripted statuses and the status texts.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kyv_test_support.h"
#include "kyvant_control.h"

namespace {

using kyvtest::Frame;
using kyvtest::OpenDevice;

// Makes the library answer as a test dictates, through queued frames, queued statuses, planned
// failures and planned throws, and checks that each is used up by the call it was meant for. A
// test scripts first, then calls, then compares the answer with state that shows whether the call
// did its work, such as the frame rate or the counters. Queued scripts are consumed in order, so
// the order of calls is part of what is checked. The status texts and the way they are cut come
// last. This fixture opens a device of its own for each frame test.
class ScriptedFrames : public ::testing::Test {
 protected:
  OpenDevice device_{KYV_DEVICE_USB};
};

TEST_F(ScriptedFrames, DeliverExactBytesAndDeclaredLengths) {
  const std::vector<uint8_t> grey = {1, 2, 3, 4, 5, 6};
  const std::vector<uint8_t> colour = {0x10, 0x20, 0x30};
  // The last two numbers of a row are the bytes delivered and the length the channel declares, so
  // a script can tell the reader a length that is not true.
  const KyvScriptChannel channels[] = {
      {KYV_FORMAT_U8, 3, 2, grey.data(), 6, 6},
      // Declared longer than delivered: the buffer stays 3 bytes.
      {KYV_FORMAT_RGB888, 1, 1, colour.data(), 3, 300},
      {0x13, 7, 7, nullptr, 0, 0},
  };
  kyvPushFrame(device_.handle(), channels, 3);
  EXPECT_EQ(kyvScriptedFramesLeft(), 1);

  Frame frame;
  ASSERT_EQ(frame.fetch(device_.handle()), KYV_OK);
  ASSERT_EQ(frame.get()->channelCount, 3);
  EXPECT_EQ(kyvScriptedFramesLeft(), 0);
  const KYVChannel& a = frame.channel(0);
  EXPECT_EQ(a.dataFormat, KYV_FORMAT_U8);
  EXPECT_EQ(a.width, 3);
  EXPECT_EQ(a.height, 2);
  EXPECT_EQ(a.dataLength, 6);
  EXPECT_EQ(std::memcmp(a.data, grey.data(), grey.size()), 0);
  const KYVChannel& b = frame.channel(1);
  EXPECT_EQ(b.dataLength, 300);
  // Compares the 3 bytes delivered and not the 300 declared; going by dataLength would read past
  // the buffer.
  EXPECT_EQ(std::memcmp(b.data, colour.data(), colour.size()), 0);
  const KYVChannel& c = frame.channel(2);
  EXPECT_EQ(c.dataFormat, 0x13u);
  EXPECT_EQ(c.data, nullptr);
  EXPECT_EQ(kyvLiveFrames(), 1);
}

TEST_F(ScriptedFrames, ServeInOrderBeforeTheCamerasOwnAndPerHandle) {
  OpenDevice other(KYV_DEVICE_USB);
  const uint8_t one = 1;
  const uint8_t two = 2;
  const uint8_t three = 3;
  const KyvScriptChannel forOther{KYV_FORMAT_U8, 1, 1, &one, 1, 1};
  const KyvScriptChannel anyFirst{KYV_FORMAT_U8, 1, 1, &two, 1, 1};
  const KyvScriptChannel anySecond{KYV_FORMAT_U8, 1, 1, &three, 1, 1};
  // This frame is queued first and bound to the other device; a null handle means any device. So
  // device_ must step over the front entry to get 2 and then 3, and the other device still gets
  // its 1 although it asks last.
  kyvPushFrame(other.handle(), &forOther, 1);
  kyvPushFrame(nullptr, &anyFirst, 1);
  kyvPushFrame(nullptr, &anySecond, 1);

  auto firstByte = [](const Frame& f) { return *static_cast<uint8_t*>(f.channel(0).data); };
  Frame frame;
  // The frame for the other device is passed over, not lost.
  ASSERT_EQ(frame.fetch(device_.handle()), KYV_OK);
  EXPECT_EQ(firstByte(frame), 2);
  ASSERT_EQ(frame.fetch(device_.handle()), KYV_OK);
  EXPECT_EQ(firstByte(frame), 3);
  ASSERT_EQ(frame.fetch(device_.handle()), KYV_OK);
  EXPECT_EQ(frame.get()->channelCount, 2) << "then the simulated camera's DistAmp frame";
  ASSERT_EQ(frame.fetch(other.handle()), KYV_OK);
  EXPECT_EQ(firstByte(frame), 1);
}

TEST_F(ScriptedFrames, FrameWithoutChannels) {
  kyvPushFrame(device_.handle(), nullptr, 0);
  Frame frame;
  ASSERT_EQ(frame.fetch(device_.handle()), KYV_OK);
  // An empty frame is still a frame: the grab succeeds and stores a pointer, so a reader has to
  // check the count before it touches channel 0.
  EXPECT_EQ(frame.get()->channelCount, 0);
}

TEST_F(ScriptedFrames, FreeCountsAndRefusesWhatItDidNotHandOut) {
  KYVFrame* frame = nullptr;
  ASSERT_EQ(KYVgetFrame(device_.handle(), &frame, 0), KYV_OK);
  // KYVfreeFrame clears only the pointer it is given, so the copy keeps the old address and can be
  // offered a second time.
  KYVFrame* copy = frame;
  EXPECT_EQ(kyvLiveFrames(), 1);
  EXPECT_EQ(KYVfreeFrame(&frame), KYV_OK);
  EXPECT_EQ(frame, nullptr);
  EXPECT_EQ(kyvLiveFrames(), 0);
  EXPECT_EQ(KYVfreeFrame(&copy), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVfreeFrame(&frame), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVfreeFrame(nullptr), KYV_ERR_INVALID_ARGUMENT);
  // Refused calls count as well: one release and three refusals make 4.
  EXPECT_EQ(kyvCallCount(KYV_FN_FREE_FRAME), 4);
}

TEST_F(ScriptedFrames, GetFrameRefusesBadHandlesAndRecordsItsArguments) {
  KYVFrame* frame = nullptr;
  EXPECT_EQ(KYVgetFrame(nullptr, &frame, 10), KYV_ERR_INVALID_HANDLE);
  // Gives a non-null address that no KYVopen ever stored, so the refusal cannot rest on a null
  // check alone.
  int notADevice = 0;
  EXPECT_EQ(KYVgetFrame(&notADevice, &frame, 20), KYV_ERR_INVALID_HANDLE);
  EXPECT_EQ(frame, nullptr);
  // Arguments are recorded even when the call is refused, and the latest call wins: 20 and not 10.
  // This is checked before the third call, which passes another handle and timeout.
  EXPECT_EQ(kyvLastFrameHandle(), &notADevice);
  EXPECT_EQ(kyvLastFrameTimeout(), 20u);
  EXPECT_EQ(KYVgetFrame(device_.handle(), nullptr, 0), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kyvCallCount(KYV_FN_GET_FRAME), 3);
}

TEST_F(ScriptedFrames, ScriptedFrameStatusWithAndWithoutFrame) {
  kyvPushFrameStatus(KYV_ERR_TIMEOUT, 1);  // an error never carries a frame
  // The flag asks for a frame along with the status. The warning brings one and the partial status
  // below, with 0, does not, so a caller cannot tell from a status that is no error whether the
  // pointer was set.
  kyvPushFrameStatus(KYV_WARNING, 1);
  kyvPushFrameStatus(KYV_PARTIAL, 0);
  KYVFrame* frame = nullptr;
  EXPECT_EQ(KYVgetFrame(device_.handle(), &frame, 0), KYV_ERR_TIMEOUT);
  EXPECT_EQ(frame, nullptr);
  EXPECT_EQ(KYVgetFrame(device_.handle(), &frame, 0), KYV_WARNING);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(kyvLiveFrames(), 1);
  KYVFrame* none = nullptr;
  EXPECT_EQ(KYVgetFrame(device_.handle(), &none, 0), KYV_PARTIAL);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(KYVfreeFrame(&frame), KYV_OK);
}

TEST_F(ScriptedFrames, ScriptedFreeStatusStillReleases) {
  KYVFrame* frame = nullptr;
  ASSERT_EQ(KYVgetFrame(device_.handle(), &frame, 0), KYV_OK);
  // A scripted free answers with an error but still releases the frame and clears the pointer, so
  // the caller must not free it again.
  kyvPushStatus(KYV_FN_FREE_FRAME, KYV_ERR_IO);
  EXPECT_EQ(KYVfreeFrame(&frame), KYV_ERR_IO);
  EXPECT_EQ(frame, nullptr);
  EXPECT_EQ(kyvLiveFrames(), 0);
}

TEST(ScriptedStatuses, QueuePerFunctionConsumedOneCallEach) {
  OpenDevice device(KYV_DEVICE_USB);
  // Each function has a queue of its own: the status for KYVgetIntegrationTime waits while the
  // frame rate calls use up theirs.
  kyvPushStatus(KYV_FN_SET_FRAME_RATE, KYV_ERR_BUSY);
  kyvPushStatus(KYV_FN_SET_FRAME_RATE, KYV_WARNING);
  kyvPushStatus(KYV_FN_GET_INTEGRATION_TIME, KYV_ERR_NOT_CONNECTED);
  kyvPushStatus(KYV_FN_COUNT, KYV_ERR_IO);  // no such function: ignored
  kyvPushStatus(-1, KYV_ERR_IO);

  EXPECT_EQ(KYVsetFrameRate(device.handle(), 30.0f), KYV_ERR_BUSY);
  EXPECT_EQ(KYVsetFrameRate(device.handle(), 31.0f), KYV_WARNING);
  KyvDeviceState state{};
  kyvGetDeviceState(device.handle(), &state);
  // Still the default 40 and not 31: even KYV_WARNING, which is no error, came from the script
  // without setting the rate.
  EXPECT_EQ(state.frameRate, 40.0f) << "scripted calls do not do the work";
  EXPECT_EQ(KYVsetFrameRate(device.handle(), 32.0f), KYV_OK);
  kyvGetDeviceState(device.handle(), &state);
  EXPECT_EQ(state.frameRate, 32.0f);

  // 77 differs from the 1500 the device answers, so an output left alone can be told from one that
  // was written.
  uint32_t value = 77;
  EXPECT_EQ(KYVgetIntegrationTime(device.handle(), &value), KYV_ERR_NOT_CONNECTED);
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(KYVgetIntegrationTime(device.handle(), &value), KYV_OK);
  EXPECT_EQ(value, 1500u);
  // The two calls answered from the script count like the one that did the work.
  EXPECT_EQ(kyvCallCount(KYV_FN_SET_FRAME_RATE), 3);
  EXPECT_EQ(kyvCallCount(KYV_FN_GET_INTEGRATION_TIME), 2);
  EXPECT_EQ(kyvCallCount(KYV_FN_COUNT), 0);
}

// The one exception the library lets out: planned, counted, once per plan,
// and the call's work is not done.
TEST(ScriptedStatuses, PlannedThrowLeavesTheCallOncePerPlan) {
  OpenDevice device(KYV_DEVICE_USB);
  kyvThrowOnNextCall(KYV_FN_SET_FRAME_RATE);
  // Plans for the same function add up, one throw each, so the loop below throws twice and the
  // call after it works.
  kyvThrowOnNextCall(KYV_FN_SET_FRAME_RATE);
  kyvThrowOnNextCall(KYV_FN_COUNT);  // no such function: ignored
  for (int i = 0; i < 2; ++i) {
    EXPECT_THROW(KYVsetFrameRate(device.handle(), 30.0f), std::bad_alloc);
  }
  KyvDeviceState state{};
  kyvGetDeviceState(device.handle(), &state);
  EXPECT_EQ(state.frameRate, 40.0f) << "a throwing call does not do the work";
  EXPECT_EQ(KYVsetFrameRate(device.handle(), 30.0f), KYV_OK);
  EXPECT_EQ(kyvCallCount(KYV_FN_SET_FRAME_RATE), 3);
  // Left unused on purpose: only the reset stands between this plan and the call below.
  kyvThrowOnNextCall(KYV_FN_STATUS_TO_STRING);
  kyvReset();
  char text[32];
  EXPECT_EQ(KYVstatusToString(KYV_OK, text, sizeof text), KYV_OK) << "the reset cancels plans";
}

TEST(ScriptedStatuses, PlannedThrowPicksTheNthCall) {
  OpenDevice device(KYV_DEVICE_USB);
  kyvThrowOnNthCall(KYV_FN_SET_FRAME_RATE, 2);
  // Three different rates show which calls did their work: 30 is set, 31 is lost with the throw,
  // and 32 is what remains.
  EXPECT_EQ(KYVsetFrameRate(device.handle(), 30.0f), KYV_OK);
  EXPECT_THROW(KYVsetFrameRate(device.handle(), 31.0f), std::bad_alloc);
  EXPECT_EQ(KYVsetFrameRate(device.handle(), 32.0f), KYV_OK);
  KyvDeviceState state{};
  kyvGetDeviceState(device.handle(), &state);
  EXPECT_EQ(state.frameRate, 32.0f);
  kyvThrowOnNthCall(KYV_FN_SET_FRAME_RATE, 1);
  kyvThrowOnNthCall(KYV_FN_SET_FRAME_RATE, 0);
  EXPECT_EQ(KYVsetFrameRate(device.handle(), 33.0f), KYV_OK) << "n <= 0 cancels";
  // The throwing call counts too: three calls around the first plan and one after the cancelled
  // one.
  EXPECT_EQ(kyvCallCount(KYV_FN_SET_FRAME_RATE), 4);
}

TEST(ScriptedStatuses, ScriptedStatusComesBeforeTheHandleCheck) {
  kyvPushStatus(KYV_FN_READ_REGISTER, KYV_PARTIAL);
  uint32_t value = 0;
  // The null handle would be refused, but the scripted status is answered first. It lasts for one
  // call, so the same call repeated shows the handle check again.
  EXPECT_EQ(KYVreadRegister(nullptr, 0, &value, 0), KYV_PARTIAL);
  EXPECT_EQ(KYVreadRegister(nullptr, 0, &value, 0), KYV_ERR_INVALID_HANDLE);
}

TEST(ScriptedStatuses, IsConnectedAnswersTheScriptedValue) {
  OpenDevice device(KYV_DEVICE_USB);
  // KYVisConnected answers yes or no and not a status, so the pushed value is itself the answer: 0
  // means not connected.
  kyvPushStatus(KYV_FN_IS_CONNECTED, 0);
  EXPECT_EQ(KYVisConnected(device.handle()), 0);
  EXPECT_EQ(KYVisConnected(device.handle()), 1);
  EXPECT_EQ(KYVisConnected(nullptr), 0);
}

// A failure plan picks one call by its number; the calls around it work.
TEST(FailurePlans, NthCallAnswersThePlannedStatusOnly) {
  OpenDevice device(KYV_DEVICE_USB);
  kyvPushStatus(KYV_FN_SET_FRAME_RATE, KYV_ERR_BUSY);
  // The call answered by the pushed status counts towards n. Call 1 gets the busy status, call 2
  // the planned error, and call 3 works.
  kyvFailNthCall(KYV_FN_SET_FRAME_RATE, 2, KYV_ERR_IO, 0);
  EXPECT_EQ(KYVsetFrameRate(device.handle(), 30.0f), KYV_ERR_BUSY) << "the pushed status first";
  EXPECT_EQ(KYVsetFrameRate(device.handle(), 31.0f), KYV_ERR_IO);
  EXPECT_EQ(KYVsetFrameRate(device.handle(), 32.0f), KYV_OK);
  KyvDeviceState state{};
  kyvGetDeviceState(device.handle(), &state);
  EXPECT_EQ(state.frameRate, 32.0f);

  // A later plan replaces an earlier one; n <= 0 cancels.
  kyvFailNthCall(KYV_FN_SET_FRAME_RATE, 1, KYV_ERR_IO, 0);
  kyvFailNthCall(KYV_FN_SET_FRAME_RATE, 0, KYV_ERR_IO, 0);
  EXPECT_EQ(KYVsetFrameRate(device.handle(), 33.0f), KYV_OK);
  kyvFailNthCall(KYV_FN_COUNT, 1, KYV_ERR_IO, 0);  // no such function: ignored
}

TEST(FailurePlans, FlagStoresAHandleOrHandsOutAFrame) {
  KYVConfig config{};
  KYVinitConfig(&config);
  config.deviceType = KYV_DEVICE_USB;
  KYVHandle handle = nullptr;
  // The last argument is the flag: for an open it stores a handle with the planned status, for a
  // grab it hands out a frame.
  kyvFailNthCall(KYV_FN_OPEN, 1, KYV_WARNING, 1);
  ASSERT_EQ(KYVopen(&config, &handle), KYV_WARNING);
  ASSERT_NE(handle, nullptr);

  {
    kyvFailNthCall(KYV_FN_GET_FRAME, 1, KYV_PARTIAL, 1);
    // Both Frame objects live in this block, so they are given back before the device is closed
    // below.
    Frame frame;
    EXPECT_EQ(frame.fetch(handle), KYV_PARTIAL);
    EXPECT_NE(frame.get(), nullptr);
    // One grab has been made already, yet n is 1 again: calls are counted from the moment the plan
    // is set.
    kyvFailNthCall(KYV_FN_GET_FRAME, 1, KYV_PARTIAL, 0);
    Frame none;
    EXPECT_EQ(none.fetch(handle), KYV_PARTIAL);
    EXPECT_EQ(none.get(), nullptr);
  }
  EXPECT_EQ(KYVclose(&handle), KYV_OK);
  kyvReset();
  KYVHandle other = nullptr;
  EXPECT_EQ(KYVopen(&config, &other), KYV_OK) << "the reset forgot the plans";
  EXPECT_EQ(KYVclose(&other), KYV_OK);
}

// Handed out, given back, refused: together they prove one release each.
TEST(ReleaseCounters, CountHandOutsAndRefusedReleases) {
  OpenDevice device(KYV_DEVICE_USB);
  const uint8_t byte = 1;
  const KyvScriptChannel channel{KYV_FORMAT_U8, 1, 1, &byte, 1, 1};
  // One scripted frame, so the second grab gets a frame of the device's own; both kinds must count
  // as handed out.
  kyvPushFrame(nullptr, &channel, 1);
  KYVFrame* scripted = nullptr;
  KYVFrame* rendered = nullptr;
  ASSERT_EQ(KYVgetFrame(device.handle(), &scripted, 0), KYV_OK);
  ASSERT_EQ(KYVgetFrame(device.handle(), &rendered, 0), KYV_OK);
  EXPECT_EQ(kyvFramesHandedOut(), 2);
  KYVFrame* stale = scripted;
  KYVfreeFrame(&scripted);
  KYVfreeFrame(&rendered);
  EXPECT_EQ(kyvRefusedReleases(), 0);
  KYVfreeFrame(&stale);
  EXPECT_EQ(kyvRefusedReleases(), 1);

  KYVDeviceInfo* info = nullptr;
  ASSERT_EQ(KYVgetDeviceInfo(device.handle(), &info), KYV_OK);
  EXPECT_EQ(kyvDeviceInfosHandedOut(), 1);
  KYVfreeDeviceInfo(info);
  // The function takes the pointer itself and cannot clear it, so the same address is passed
  // twice. Frames and device infos share one counter of refusals, which goes from 1 to 2.
  KYVfreeDeviceInfo(info);
  EXPECT_EQ(kyvRefusedReleases(), 2);
  EXPECT_EQ(kyvLiveDeviceInfos(), 0);
  kyvReset();
  EXPECT_EQ(kyvFramesHandedOut(), 0);
  EXPECT_EQ(kyvDeviceInfosHandedOut(), 0);
  EXPECT_EQ(kyvRefusedReleases(), 0);
}

// size is what the library is told, not the size of the test's buffer. It has to stay below 128,
// because the test reads the byte just behind it.
struct TextCase {
  const char* name;
  KYVStatus status;
  int32_t size;
  const char* expected;
};

class StatusText : public ::testing::TestWithParam<TextCase> {};

TEST_P(StatusText, WrittenWithinTheSizeAndTerminated) {
  const TextCase& c = GetParam();
  char buffer[128];
  // The filler makes a write past the given size visible, as the buffer itself is larger.
  std::memset(buffer, '#', sizeof buffer);
  ASSERT_EQ(KYVstatusToString(c.status, buffer, c.size), KYV_OK);
  EXPECT_STREQ(buffer, c.expected);
  EXPECT_EQ(buffer[c.size], '#') << "nothing beyond the size";
  EXPECT_EQ(kyvLastStatusTextSize(), c.size);
}

// The size includes the terminator. "Timeout" has 7 letters, so 8 fits it whole and 7 leaves
// "Timeou". At 30 the long text keeps 29 characters, the last of them a space, and a size of 1
// leaves room for the terminator alone.
INSTANTIATE_TEST_SUITE_P(
    Sizes, StatusText,
    ::testing::Values(
        TextCase{"Ok", KYV_OK, 100, "Success"}, TextCase{"Timeout", KYV_ERR_TIMEOUT, 30, "Timeout"},
        TextCase{"InvalidHandle", KYV_ERR_INVALID_HANDLE, 30, "Invalid handle"},
        TextCase{"LongCutAt30", KYV_ERR_NOT_IMPLEMENTED, 30, "Function not implemented for "},
        TextCase{"LongWhole", KYV_ERR_NOT_IMPLEMENTED, 100,
                 "Function not implemented for this device"},
        TextCase{"SizeOne", KYV_ERR_IO, 1, ""}, TextCase{"ExactFit", KYV_ERR_TIMEOUT, 8, "Timeout"},
        TextCase{"OneShort", KYV_ERR_TIMEOUT, 7, "Timeou"}),
    [](const ::testing::TestParamInfo<TextCase>& row) { return std::string(row.param.name); });

TEST(StatusTexts, EveryStatusOfTheInterfaceHasOne) {
  const KYVStatus all[] = {KYV_OK,
                           KYV_WARNING,
                           KYV_PARTIAL,
                           KYV_ERR_INVALID_ARGUMENT,
                           KYV_ERR_NOT_CONNECTED,
                           KYV_ERR_TIMEOUT,
                           KYV_ERR_BUSY,
                           KYV_ERR_NOT_IMPLEMENTED,
                           KYV_ERR_NO_DEVICE,
                           KYV_ERR_IO,
                           KYV_ERR_OUT_OF_MEMORY,
                           KYV_ERR_FILE,
                           KYV_ERR_INVALID_HANDLE,
                           KYV_ERR_UNSUPPORTED,
                           KYV_ERR_UNKNOWN};
  for (KYVStatus status : all) {
    SCOPED_TRACE(status);
    // Fresh and empty in each round, so a status that writes nothing fails the length check and
    // does not pass with the text of the one before.
    char buffer[100] = "";
    ASSERT_EQ(KYVstatusToString(status, buffer, sizeof buffer), KYV_OK);
    EXPECT_GT(std::strlen(buffer), 0u);
    EXPECT_STREQ(buffer, kyvStatusText(status));
  }
}

TEST(StatusTexts, UnknownStatusesAndTheFailureKnobWriteNothing) {
  // The same text is carried through all the failing calls, so a write by one of them would show
  // in the next comparison.
  char buffer[100] = "untouched";
  for (KYVStatus status : {3, 32767, -2, -32757, -32769}) {
    SCOPED_TRACE(status);
    EXPECT_NE(KYVstatusToString(status, buffer, sizeof buffer), KYV_OK);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_STREQ(kyvStatusText(status), "");
  }
  // With the knob on even KYV_OK, which has a text, is refused. The size asked for is recorded all
  // the same, so a test can check it after a failure.
  kyvSetStatusTextFails(1);
  EXPECT_NE(KYVstatusToString(KYV_OK, buffer, 30), KYV_OK);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(kyvLastStatusTextSize(), 30);
  kyvSetStatusTextFails(0);
  EXPECT_EQ(KYVstatusToString(KYV_OK, buffer, 30), KYV_OK);
  // With the knob off again, these two fail for their arguments alone: no buffer, and a size
  // without room even for the terminator.
  EXPECT_NE(KYVstatusToString(KYV_OK, nullptr, 30), KYV_OK);
  EXPECT_NE(KYVstatusToString(KYV_OK, buffer, 0), KYV_OK);
}

}  // namespace
