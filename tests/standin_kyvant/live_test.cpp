// Live acquisition: each device's own thread fills its queue by the queue
// mode and reports from that thread. The waits below are bounded; no test
// depends on how fast the machine is.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "kyv_test_support.h"
#include "kyvant_control.h"

namespace {

using kyvtest::EventLog;
using kyvtest::Frame;
using kyvtest::OpenDevice;

// Checks what a caller sees when each device makes frames on a thread of its own: which frames a
// full queue keeps, which thread reports events, and what a grab answers on timeout, lost
// connection or close. The fixture empties the process-wide log and turns live mode on before a
// device is opened. The queue tests wait for a count of logged drops, so the thread has got that
// far before they look at the queue. The limit below only caps grabs that should succeed.
constexpr uint32_t kLongWaitMs = 20000;

class LiveAcquisition : public ::testing::Test {
 protected:
  void SetUp() override {
    EventLog::instance().clear();
    kyvSetLiveAcquisition(1);
  }

  // A live camera with the given queue; the frame rate is set at once (the
  // first frame is made as the thread starts).
  static std::unique_ptr<OpenDevice> open(uint16_t length, uint32_t mode, float rate) {
    // OpenDevice can be neither copied nor moved, so it is handed out by pointer. Its constructor
    // runs the lambda before it returns, which keeps the captures by reference valid.
    auto device = std::make_unique<OpenDevice>(KYV_DEVICE_USB, [&](KYVConfig& config) {
      config.frameQueueLength = length;
      config.frameQueueMode = mode;
    });
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which this function cannot
    // do.
    EXPECT_EQ(device->status(), KYV_OK);
    EXPECT_EQ(KYVsetFrameRate(device->handle(), rate), KYV_OK);
    return device;
  }

  static bool waitForDrops(int n) { return EventLog::instance().waitFor("Frame dropped", n); }
};

TEST_F(LiveAcquisition, DropOldestKeepsTheNewestFrames) {
  const auto device = open(2, KYV_QUEUE_DROP_OLDEST, 500.0f);
  // Frames 2, 3 and 4 each push out the oldest, so three drops mean 0, 1 and 2 are gone. The
  // thread runs on, hence only lower bounds below.
  ASSERT_TRUE(waitForDrops(3));
  EXPECT_EQ(kyvQueuedFrames(device->handle()), 2);
  Frame first;
  ASSERT_EQ(first.fetch(device->handle(), kLongWaitMs), KYV_OK);
  EXPECT_GE(first.get()->frameNumber, 3u) << "frames 0 to 2 were dropped";
  Frame second;
  ASSERT_EQ(second.fetch(device->handle(), kLongWaitMs), KYV_OK);
  EXPECT_GT(second.get()->frameNumber, first.get()->frameNumber);
}

TEST_F(LiveAcquisition, DropCurrentKeepsTheFirstFrames) {
  const auto device = open(2, KYV_QUEUE_DROP_CURRENT, 500.0f);
  ASSERT_TRUE(waitForDrops(3));
  EXPECT_EQ(kyvQueuedFrames(device->handle()), 2);
  Frame frame;
  ASSERT_EQ(frame.fetch(device->handle(), kLongWaitMs), KYV_OK);
  EXPECT_EQ(frame.get()->frameNumber, 0u);
  ASSERT_EQ(frame.fetch(device->handle(), kLongWaitMs), KYV_OK);
  EXPECT_EQ(frame.get()->frameNumber, 1u);
  // Frames 0 and 1 filled the queue; 2, 3 and 4 were turned away but used up their numbers. The
  // first grab made room again, so the next frame queued is 5 or later.
  ASSERT_EQ(frame.fetch(device->handle(), kLongWaitMs), KYV_OK);
  EXPECT_GE(frame.get()->frameNumber, 5u) << "the three dropped came after frame 1";
}

TEST_F(LiveAcquisition, DoNotQueueKeepsOnlyTheLatestWhateverTheLength) {
  const auto device = open(5, KYV_QUEUE_DO_NOT_QUEUE, 500.0f);
  ASSERT_TRUE(waitForDrops(3));
  // At most one, against a configured length of 5: the length must not count in this mode.
  EXPECT_LE(kyvQueuedFrames(device->handle()), 1);
  Frame frame;
  ASSERT_EQ(frame.fetch(device->handle(), kLongWaitMs), KYV_OK);
  EXPECT_GE(frame.get()->frameNumber, 3u);
}

TEST_F(LiveAcquisition, QueueLengthZeroCountsAsOne) {
  const auto device = open(0, KYV_QUEUE_DROP_OLDEST, 500.0f);
  ASSERT_TRUE(waitForDrops(2));
  EXPECT_EQ(kyvQueuedFrames(device->handle()), 1);
}

TEST_F(LiveAcquisition, TimeoutWhenNoFrameComes) {
  // One frame per 100 seconds: frame 0 comes at once, the next not during the test.
  const auto device = open(1, KYV_QUEUE_DROP_OLDEST, 0.01f);
  Frame frame;
  ASSERT_EQ(frame.fetch(device->handle(), kLongWaitMs), KYV_OK);
  EXPECT_EQ(frame.get()->frameNumber, 0u);
  KYVFrame* none = nullptr;
  // With frame 0 taken the queue is empty, so the grab that does not wait and the one that waits 5
  // ms answer alike.
  EXPECT_EQ(KYVgetFrame(device->handle(), &none, 0), KYV_ERR_TIMEOUT);
  EXPECT_EQ(KYVgetFrame(device->handle(), &none, 5), KYV_ERR_TIMEOUT);
  EXPECT_EQ(none, nullptr);
}

TEST_F(LiveAcquisition, EventsComeFromTheDevicesThread) {
  const auto device = open(1, KYV_QUEUE_DROP_OLDEST, 500.0f);
  ASSERT_TRUE(EventLog::instance().waitFor("Device opened", 1));
  ASSERT_TRUE(waitForDrops(1));
  // Kept because KYVclose clears the device's own copy, which the loop below could no longer
  // compare with.
  KYVHandle handle = device->handle();
  KYVclose(device->handleAddress());
  // Closing joins the thread after it said so.
  const auto events = EventLog::instance().events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().message, "Device closing");
  for (const auto& event : events) {
    SCOPED_TRACE(event.message);
    EXPECT_EQ(event.handle, handle);
    EXPECT_NE(event.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(kyvOpenDevices(), 0);
}

TEST_F(LiveAcquisition, ConnectionLossIsReportedAndStopsFrames) {
  const auto device = open(1, KYV_QUEUE_DROP_OLDEST, 200.0f);
  kyvSetConnected(device->handle(), 0);
  ASSERT_TRUE(EventLog::instance().waitFor("Connection lost", 1));
  KYVFrame* frame = nullptr;
  // A frame made before the loss may still be queued; the grab must answer with the lost
  // connection all the same.
  EXPECT_EQ(KYVgetFrame(device->handle(), &frame, 10), KYV_ERR_NOT_CONNECTED);
  for (const auto& event : EventLog::instance().events()) {
    if (event.message == "Connection lost") {
      EXPECT_EQ(event.status, KYV_ERR_NOT_CONNECTED);
      EXPECT_NE(event.thread, std::this_thread::get_id());
    }
  }
  kyvSetConnected(device->handle(), 1);
  Frame again;
  EXPECT_EQ(again.fetch(device->handle(), kLongWaitMs), KYV_OK);
}

TEST_F(LiveAcquisition, CloseWakesAWaitingGrab) {
  const auto device = open(1, KYV_QUEUE_DROP_OLDEST, 0.01f);
  Frame first;
  ASSERT_EQ(first.fetch(device->handle(), kLongWaitMs), KYV_OK);
  const KYVHandle handle = device->handle();
  // The handle is captured by value, since the close below clears the device's copy while this
  // thread may be starting.
  auto waiter = std::async(std::launch::async, [handle] {
    KYVFrame* frame = nullptr;
    const KYVStatus status = KYVgetFrame(handle, &frame, 60000);
    if (frame != nullptr) KYVfreeFrame(&frame);
    return status;
  });
  KYVclose(device->handleAddress());
  // Holds whichever thread is first: a waiting grab is woken, and one that starts after the close
  // finds the handle stale. Without the wake this would block for the grab's 60 seconds.
  EXPECT_EQ(waiter.get(), KYV_ERR_INVALID_HANDLE);
}

TEST_F(LiveAcquisition, LiveFramesHaveTheCurrentFrameMode) {
  const auto device = open(1, KYV_QUEUE_DO_NOT_QUEUE, 200.0f);
  ASSERT_EQ(KYVsetFrameMode(device->handle(), 3), KYV_OK);  // XYZ
  // Frames made before the change may still be queued; a later one has it.
  for (int i = 0; i < 50; ++i) {
    // Declared inside the loop so that each frame is freed before the next grab.
    Frame frame;
    ASSERT_EQ(frame.fetch(device->handle(), kLongWaitMs), KYV_OK);
    if (frame.get()->frameMode == 3) {
      EXPECT_EQ(frame.channel(0).dataFormat, KYV_FORMAT_S16);
      return;
    }
  }
  ADD_FAILURE() << "no frame in XYZ mode";
}

TEST_F(LiveAcquisition, StreamPlaybackStaysOnDemand) {
  const std::string path = kyvtest::tempPath("live_stream.vstr");
  ASSERT_EQ(kyvRecordStream(path.c_str(), 1, 2, 1.0f), KYV_OK);
  OpenDevice player(KYV_DEVICE_VELSTREAM, [&](KYVConfig& config) {
    config.velstreamFilename = const_cast<char*>(path.c_str());
  });
  ASSERT_EQ(player.status(), KYV_OK);
  Frame frame;
  // As fast as grabbed: both recorded frames at once, whatever their rate.
  ASSERT_EQ(frame.fetch(player.handle(), 0), KYV_OK);
  ASSERT_EQ(frame.fetch(player.handle(), 0), KYV_OK);
  EXPECT_EQ(frame.get()->frameNumber, 1u);
  std::remove(path.c_str());
}

// Live events: from the acquisition thread, numbered per device, each of
// the length asked for; none after the close.
TEST_F(LiveAcquisition, LiveEventsComeFromTheThreadInOrderWithTheirText) {
  constexpr int32_t kLength = 1500;
  kyvSetLiveEvents(50, KYV_PARTIAL, kLength);
  const auto device = open(1, KYV_QUEUE_DROP_OLDEST, 100.0f);
  // Numbers start at 0, so event 19 is the twentieth. waitFor compares whole messages, which is
  // why the full text is built here.
  ASSERT_TRUE(EventLog::instance().waitFor(
      [] {
        char text[kLength + 1];
        kyvLiveEventText(19, kLength, text, sizeof text);
        return std::string(text);
      }(),
      1));
  const KYVHandle handle = device->handle();
  KYVclose(device->handleAddress());
  const auto events = EventLog::instance().events();
  uint32_t next = 0;
  for (const auto& event : events) {
    // Matches at position 0 only, so other reports are skipped and next counts live events alone.
    // Comparing each with the text for next shows that none is missing, repeated or out of order.
    if (event.message.rfind("live event ", 0) != 0) continue;
    SCOPED_TRACE(next);
    char text[kLength + 1];
    ASSERT_EQ(kyvLiveEventText(next, kLength, text, sizeof text), kLength);
    EXPECT_EQ(event.message, text);
    EXPECT_EQ(event.status, KYV_PARTIAL);
    EXPECT_EQ(event.handle, handle);
    EXPECT_NE(event.thread, std::this_thread::get_id());
    ++next;
  }
  EXPECT_GE(next, 20u);
  EXPECT_EQ(events.back().message, "Device closing");
  EXPECT_EQ(EventLog::instance().events().size(), events.size());
  EXPECT_EQ(kyvLateEvents(), 0);
}

TEST(LiveEventText, NumberedPrefixThenTheLetterOfTheNumber) {
  char text[64];
  // The prefix "live event 27: " takes 15 of the 20 characters and five letters fill the rest. The
  // letters start at a for 0 and wrap after 26, so 27 gives b.
  EXPECT_EQ(kyvLiveEventText(27, 20, text, sizeof text), 20);
  EXPECT_STREQ(text, "live event 27: bbbbb");
  EXPECT_EQ(kyvLiveEventText(0, 5, text, sizeof text), 5);
  EXPECT_STREQ(text, "live ");
  // Forty characters are asked for but the buffer holds 10, so 9 and the terminator are written,
  // and the answer is 9.
  EXPECT_EQ(kyvLiveEventText(3, 40, text, 10), 9);
  EXPECT_STREQ(text, "live even");
  EXPECT_EQ(kyvLiveEventText(3, 40, nullptr, 10), 0);
}

TEST_F(LiveAcquisition, NoLiveEventsWithoutTheKnobOrAfterReset) {
  kyvSetLiveEvents(50, KYV_OK, 100);
  kyvReset();
  kyvSetLiveAcquisition(1);
  const auto device = open(1, KYV_QUEUE_DROP_OLDEST, 500.0f);
  ASSERT_TRUE(waitForDrops(3));
  for (const auto& event : EventLog::instance().events()) {
    EXPECT_NE(event.message.rfind("live event ", 0), 0u) << event.message;
  }
}

// The start rate is the device's own until set: the first frame at once,
// the next a period later.
TEST_F(LiveAcquisition, CamerasStartWithTheStartFrameRate) {
  kyvSetStartFrameRate(0.01f);
  OpenDevice device(KYV_DEVICE_USB);
  KyvDeviceState state{};
  ASSERT_EQ(kyvGetDeviceState(device.handle(), &state), 1);
  EXPECT_FLOAT_EQ(state.frameRate, 0.01f);
  Frame frame;
  ASSERT_EQ(frame.fetch(device.handle(), kLongWaitMs), KYV_OK);
  EXPECT_EQ(frame.get()->frameNumber, 0u);
  KYVFrame* none = nullptr;
  EXPECT_EQ(KYVgetFrame(device.handle(), &none, 20), KYV_ERR_TIMEOUT);
  // A negative rate brings back the default of 40 for the device opened next.
  kyvSetStartFrameRate(-1.0f);
  OpenDevice restored(KYV_DEVICE_USB);
  ASSERT_EQ(kyvGetDeviceState(restored.handle(), &state), 1);
  EXPECT_FLOAT_EQ(state.frameRate, 40.0f);
}

}  // namespace
