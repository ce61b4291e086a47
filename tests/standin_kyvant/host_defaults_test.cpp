// The defaults a host program gets (kyvUseSimulation brings them into a
// test): the entries of the KYVANT_SIMULATION text, a camera that behaves
// as one, and streams that keep their recorded pace and may stop at their
// end. The test entry's kyvReset gives every other test the test defaults.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kyv_test_support.h"
#include "kyvant_control.h"

namespace {

using kyvtest::EventLog;
using kyvtest::Frame;
using kyvtest::OpenDevice;

// Upper bound in milliseconds for a fetch that may have to wait for a frame. At 40 frames/s a
// frame is due every 25 ms, so only a camera that has stopped reaches it.
constexpr uint32_t kWaitMs = 2000;

// Copies the channel's dataLength bytes, so the picture can still be compared once the frame and
// its device are gone, as firstDistance below needs.
std::vector<uint8_t> bytesOf(const KYVChannel& channel) {
  const auto* data = static_cast<const uint8_t*>(channel.data);
  return std::vector<uint8_t>(data, data + channel.dataLength);
}

// One row of the table: the text, the count kyvUseSimulation must return for it, and the start
// rate and picture size a camera opened afterwards must show. A refused entry leaves its default,
// 40 frames/s or 224 by 172.
struct TextCase {
  const char* name;
  const char* text;
  int32_t leftOut;  // entries not understood
  float startRate;
  uint16_t width;  // of the distance picture
  uint16_t height;
};

class SimulationText : public ::testing::TestWithParam<TextCase> {};

// Parses the row's text first, then opens a camera and reads the result back from its state and
// its first frame. For the seed, end and fault entries only the count is checked, along with the
// rate and window staying as they should; what they do is tested further down. The accepted loss
// and stall times start at 2.5 s or later, beyond the fetch's limit of 2 s, so they do not disturb
// it.
TEST_P(SimulationText, TakesTheEntriesItUnderstands) {
  const TextCase& c = GetParam();
  EXPECT_EQ(kyvUseSimulation(c.text), c.leftOut);
  OpenDevice camera(KYV_DEVICE_USB);
  ASSERT_EQ(camera.status(), KYV_OK);
  KyvDeviceState state{};
  ASSERT_EQ(kyvGetDeviceState(camera.handle(), &state), 1);
  EXPECT_FLOAT_EQ(state.frameRate, c.startRate);
  Frame frame;
  // The "RateFloor" row has a period of 100 s at 0.01 frames/s, so this passes only if the first
  // frame comes without waiting a full period.
  ASSERT_EQ(frame.fetch(camera.handle(), kWaitMs), KYV_OK);
  EXPECT_EQ(frame.channel(0).width, c.width);
  EXPECT_EQ(frame.channel(0).height, c.height);
}

// Entries are judged one by one: "rate=25,bogus,window=64x48,end=stop" returns 1 for the bogus
// word and still gives 25 frames/s and 64 by 48. Spaces, commas, semicolons and tabs separate
// entries, and leading or trailing ones add nothing to the count. Several rows sit right at a
// limit: 1000 is taken and 1000.5 refused, and the seed 4294967296 is one more than 32 bits can
// hold.
INSTANTIATE_TEST_SUITE_P(
    Entries, SimulationText,
    ::testing::Values(
        TextCase{"Empty", "", 0, 40.0f, 224, 172}, TextCase{"Rate", "rate=25", 0, 25.0f, 224, 172},
        TextCase{"FractionalRate", "rate=12.5", 0, 12.5f, 224, 172},
        TextCase{"RateZero", "rate=0", 1, 40.0f, 224, 172},
        // The simulated camera's own limits, beside the advertised 0 to 160.
        TextCase{"RateFloor", "rate=0.01", 0, 0.01f, 224, 172},
        TextCase{"RateBelowFloor", "rate=0.005", 1, 40.0f, 224, 172},
        TextCase{"RateCeiling", "rate=1000", 0, 1000.0f, 224, 172},
        TextCase{"RateAboveLimit", "rate=1000.5", 1, 40.0f, 224, 172},
        TextCase{"RateNotANumber", "rate=fast", 1, 40.0f, 224, 172},
        TextCase{"RateTrailingText", "rate=25fps", 1, 40.0f, 224, 172},
        TextCase{"RateEmpty", "rate=", 1, 40.0f, 224, 172},
        TextCase{"Window", "window=64x48", 0, 40.0f, 64, 48},
        TextCase{"WindowWholePicture", "window=0x0", 0, 40.0f, 224, 172},
        TextCase{"WindowOneSide", "window=64", 1, 40.0f, 224, 172},
        TextCase{"WindowNoHeight", "window=64x", 1, 40.0f, 224, 172},
        TextCase{"WindowTooWide", "window=70000x1", 1, 40.0f, 224, 172},
        TextCase{"WindowNegative", "window=-4x4", 1, 40.0f, 224, 172},
        TextCase{"SeedHex", "seed=0x1F", 0, 40.0f, 224, 172},
        TextCase{"SeedNegative", "seed=-1", 1, 40.0f, 224, 172},
        TextCase{"SeedBareHexPrefix", "seed=0x", 1, 40.0f, 224, 172},
        TextCase{"SeedAbove32Bits", "seed=4294967296", 1, 40.0f, 224, 172},
        TextCase{"EndUnknown", "end=pause", 1, 40.0f, 224, 172},
        TextCase{"UnknownWord", "fast", 1, 40.0f, 224, 172},
        TextCase{"UnknownKey", "speed=2", 1, 40.0f, 224, 172},
        TextCase{"Separators", " on-demand, rate=30;window=32x16\t", 0, 30.0f, 32, 16},
        TextCase{"BadEntryAmongGood", "rate=25,bogus,window=64x48,end=stop", 1, 25.0f, 64, 48},
        // The faults' values: plain decimal seconds up to a day, a share
        // below 100 percent, a count up to 1000 and a failure status.
        TextCase{"LoseForGood", "lose=2.5", 0, 40.0f, 224, 172},
        TextCase{"LoseAndBack", "lose=3:0.25", 0, 40.0f, 224, 172},
        TextCase{"LoseNoValue", "lose=", 1, 40.0f, 224, 172},
        TextCase{"LoseNegative", "lose=-1", 1, 40.0f, 224, 172},
        TextCase{"LoseBackAtOnce", "lose=1:0", 1, 40.0f, 224, 172},
        TextCase{"LoseEmptyReturn", "lose=1:", 1, 40.0f, 224, 172},
        TextCase{"LoseHexadecimal", "lose=0x10", 1, 40.0f, 224, 172},
        TextCase{"LoseExponent", "lose=1e2", 1, 40.0f, 224, 172},
        TextCase{"LoseBeyondADay", "lose=86401", 1, 40.0f, 224, 172},
        TextCase{"LoseTwoPoints", "lose=1.2.3", 1, 40.0f, 224, 172},
        TextCase{"Drop", "drop=12.5", 0, 40.0f, 224, 172},
        TextCase{"DropAll", "drop=100", 1, 40.0f, 224, 172},
        TextCase{"DropNegative", "drop=-5", 1, 40.0f, 224, 172},
        TextCase{"DropWord", "drop=some", 1, 40.0f, 224, 172},
        TextCase{"Stall", "stall=5:1", 0, 40.0f, 224, 172},
        TextCase{"StallNoLength", "stall=1", 1, 40.0f, 224, 172},
        TextCase{"StallZeroLength", "stall=1:0", 1, 40.0f, 224, 172},
        TextCase{"RefuseNoOpen", "refuse-open=0", 0, 40.0f, 224, 172},
        TextCase{"RefuseTooMany", "refuse-open=1001", 1, 40.0f, 224, 172},
        TextCase{"RefuseNegative", "refuse-open=-1", 1, 40.0f, 224, 172},
        TextCase{"RefuseHexadecimal", "refuse-open=0x2", 1, 40.0f, 224, 172},
        TextCase{"RefuseWithSuccess", "refuse-open=1:0", 1, 40.0f, 224, 172},
        TextCase{"RefuseWithWarning", "refuse-open=1:1", 1, 40.0f, 224, 172},
        TextCase{"RefuseWithMinusZero", "refuse-open=1:-0", 1, 40.0f, 224, 172},
        TextCase{"RefuseUnknownStatus", "refuse-open=1:-5", 1, 40.0f, 224, 172},
        TextCase{"RefuseStatusBeyondRange", "refuse-open=1:-40000", 1, 40.0f, 224, 172}),
    [](const ::testing::TestParamInfo<TextCase>& row) { return std::string(row.param.name); });

TEST(HostDefaults, CameraBehavesAsACamera) {
  // The log is shared by the tests of this program, so drops left from an earlier one would
  // satisfy the wait below.
  EventLog::instance().clear();
  ASSERT_EQ(kyvUseSimulation(""), 0);
  OpenDevice camera(KYV_DEVICE_USB, [](KYVConfig& config) {
    // With room for a single frame, the second one nobody fetches already forces a drop, about 25
    // ms after the first at the default rate.
    config.frameQueueLength = 1;
    config.frameQueueMode = KYV_QUEUE_DROP_OLDEST;
  });
  ASSERT_EQ(camera.status(), KYV_OK);
  KyvDeviceState state{};
  ASSERT_EQ(kyvGetDeviceState(camera.handle(), &state), 1);
  EXPECT_EQ(state.firmware[0], 0) << "firmware 0.0.0: the stand-in's mark";
  EXPECT_EQ(state.firmware[1], 0);
  EXPECT_EQ(state.firmware[2], 0);
  // Its own thread fills the queue of one while nobody grabs.
  EXPECT_TRUE(EventLog::instance().waitFor("Frame dropped", 1));
  // Dropping the oldest makes room for the newest, so the queue stays full at one instead of
  // running empty.
  EXPECT_EQ(kyvQueuedFrames(camera.handle()), 1);
  // Settings are held to the advertised ranges (0 to 160 in steps of 1), and
  // the frame rate to the camera's own floor too: 0, the advertised
  // minimum, is refused, and so is a rate between two steps.
  EXPECT_EQ(KYVsetFrameRate(camera.handle(), 200.0f), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(KYVsetFrameRate(camera.handle(), 0.0f), KYV_ERR_INVALID_ARGUMENT);
  // Whole steps bind the setter only: the simulation text accepts a start rate of 12.5, and one of
  // 1000 beyond the advertised 160.
  EXPECT_EQ(KYVsetFrameRate(camera.handle(), 20.5f), KYV_ERR_INVALID_ARGUMENT);
  // With 0 below the floor of 0.01 and steps of 1, this is the lowest rate the setter accepts; 160
  // is the highest.
  EXPECT_EQ(KYVsetFrameRate(camera.handle(), 1.0f), KYV_OK);
  EXPECT_EQ(KYVsetFrameRate(camera.handle(), 160.0f), KYV_OK);
  EXPECT_EQ(KYVsetFrameRate(camera.handle(), 20.0f), KYV_OK);
}

// The refused opens are the library's next ones, each answering the status
// without a device behind it; the one after them opens.
TEST(HostDefaults, RefusedOpensAnswerTheirStatus) {
  // The number after the colon is the status to answer, here the value of KYV_ERR_BUSY; the number
  // before it is how many opens are refused.
  ASSERT_EQ(kyvUseSimulation("on-demand,refuse-open=2:-32765"), 0);
  for (int i = 0; i < 2; ++i) {
    OpenDevice refused(KYV_DEVICE_ETHERNET);
    EXPECT_EQ(refused.status(), KYV_ERR_BUSY);
    EXPECT_EQ(refused.handle(), nullptr);
  }
  OpenDevice camera(KYV_DEVICE_ETHERNET);
  EXPECT_EQ(camera.status(), KYV_OK);
  // Only the camera counts: the two refused opens must leave no device behind.
  EXPECT_EQ(kyvOpenDevices(), 1);

  ASSERT_EQ(kyvUseSimulation("on-demand,refuse-open=1"), 0);
  OpenDevice unreachable(KYV_DEVICE_USB);
  EXPECT_EQ(unreachable.status(), KYV_ERR_NO_DEVICE) << "by default an unreachable camera";
  // Leaves three refusals pending on purpose. If the reset kept them, the open after it would
  // fail.
  kyvUseSimulation("on-demand,refuse-open=3");
  kyvReset();
  OpenDevice afterReset(KYV_DEVICE_USB);
  EXPECT_EQ(afterReset.status(), KYV_OK) << "a reset forgets the refusals";
}

// Without a thread of its own, a device reports the connection's loss and
// return on the thread that asks, when it asks.
TEST(HostDefaults, OnDemandCameraLosesAndRegainsItsConnection) {
  EventLog::instance().clear();
  // Lost from the moment of the open and back 0.2 s later. The open itself still succeeds; the
  // first fetch meets the loss.
  ASSERT_EQ(kyvUseSimulation("on-demand,lose=0:0.2"), 0);
  OpenDevice camera(KYV_DEVICE_USB);
  ASSERT_EQ(camera.status(), KYV_OK);
  Frame frame;
  EXPECT_EQ(frame.fetch(camera.handle(), 0), KYV_ERR_NOT_CONNECTED);
  EXPECT_EQ(KYVisConnected(camera.handle()), 0);
  // The fetch and the connection query have both met the loss by now, yet it is logged once.
  EXPECT_EQ(EventLog::instance().count("Connection lost"), 1);
  KYVStatus status = KYV_ERR_NOT_CONNECTED;
  // The device has no thread to wait on: ask until the clock brings it back.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Ends on the first status other than not connected, so a timeout after the return would fail
  // the check below. The ten-second limit keeps a connection that never returns from hanging the
  // test.
  while ((status = frame.fetch(camera.handle(), 10)) == KYV_ERR_NOT_CONNECTED &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(status, KYV_OK);
  EXPECT_EQ(EventLog::instance().count("Connection restored"), 1);
  EXPECT_EQ(EventLog::instance().count("Connection lost"), 1) << "lost once per open";
}

// A stall starting at the open: a grab within it waits out its timeout;
// one whose timeout reaches past the stall gets the first frame after it.
TEST(HostDefaults, OnDemandStallTimesGrabsOut) {
  ASSERT_EQ(kyvUseSimulation("on-demand,stall=0:0.3"), 0);
  OpenDevice camera(KYV_DEVICE_USB);
  Frame frame;
  // 20 ms end well inside the stall of 300 ms, while the 5000 ms of the next fetch reach past it.
  EXPECT_EQ(frame.fetch(camera.handle(), 20), KYV_ERR_TIMEOUT);
  EXPECT_EQ(frame.fetch(camera.handle(), 5000), KYV_OK);
  // At 40 frames/s, 0.3 s would be 12 frames, so a camera that went on counting through the stall
  // would show a number near 12 here.
  EXPECT_EQ(frame.get()->frameNumber, 0u) << "a stalled camera makes no frames";
}

TEST(HostDefaults, ResetGivesTheTestDefaultsBack) {
  // Both values differ from the defaults, so anything the reset left behind shows in the rate or
  // the width below.
  ASSERT_EQ(kyvUseSimulation("rate=25,window=64x48"), 0);
  kyvReset();
  OpenDevice camera(KYV_DEVICE_USB);
  KyvDeviceState state{};
  ASSERT_EQ(kyvGetDeviceState(camera.handle(), &state), 1);
  // Tells the two sets of defaults apart: a camera opened under the host defaults reports 0 here.
  EXPECT_EQ(state.firmware[0], 1);
  EXPECT_FLOAT_EQ(state.frameRate, 40.0f);
  Frame frame;
  ASSERT_EQ(frame.fetch(camera.handle(), 0), KYV_OK) << "rendered when asked, no wait";
  EXPECT_EQ(frame.channel(0).width, 224);
  EXPECT_EQ(kyvQueuedFrames(camera.handle()), 0) << "no thread, no queue";
}

TEST(HostDefaults, SeedIsTheSceneSeed) {
  // Opens a new camera for each call, so that the same frame, the first, is compared each time.
  // The bytes are copied out because frame and camera end with the call; a failed fetch gives an
  // empty vector.
  auto firstDistance = [] {
    OpenDevice camera(KYV_DEVICE_USB);
    Frame frame;
    EXPECT_EQ(frame.fetch(camera.handle(), kWaitMs), KYV_OK);
    return frame.get() != nullptr ? bytesOf(frame.channel(0)) : std::vector<uint8_t>{};
  };
  ASSERT_EQ(kyvUseSimulation("on-demand,seed=7"), 0);
  const std::vector<uint8_t> fromText = firstDistance();
  // Clears the seed taken from the text, so that the next picture can owe its seed only to
  // kyvSetSceneSeed.
  kyvReset();
  kyvSetSceneSeed(7);
  const std::vector<uint8_t> fromKnob = firstDistance();
  kyvReset();
  const std::vector<uint8_t> fixedSeed = firstDistance();
  EXPECT_EQ(fromText, fromKnob);
  // Without this, the equality above would also hold if both ways of setting the seed were
  // ignored.
  EXPECT_NE(fromText, fixedSeed);
}

// Gives each test a recording of its own. A test writes the file, then sets the simulation text,
// then opens the stream, because the open needs the file and the text in place.
class StreamEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The test's name is part of the file name, so tests running at the same time do not overwrite
    // each other's recording.
    path_ = kyvtest::tempPath("end_" + name + ".vstr");
    EventLog::instance().clear();
  }
  // The stream is a local of the test body and is closed before this runs, so the file is no
  // longer in use.
  void TearDown() override { std::remove(path_.c_str()); }

  std::unique_ptr<OpenDevice> openStream(uint16_t queueLength) {
    return std::make_unique<OpenDevice>(KYV_DEVICE_VELSTREAM, [&](KYVConfig& config) {
      // The configuration gets a pointer into path_, not a string of its own, so path_ must not
      // change while it is in use. The cast is there because the field is not const.
      config.velstreamFilename = const_cast<char*>(path_.c_str());
      config.frameQueueLength = queueLength;
      config.frameQueueMode = KYV_QUEUE_DROP_OLDEST;
    });
  }

  std::string path_;
};

TEST_F(StreamEnd, OnDemandStreamThatStopsTimesOutAfterItsLastFrame) {
  ASSERT_EQ(kyvRecordStream(path_.c_str(), 1, 3, 20.0f), KYV_OK);
  ASSERT_EQ(kyvUseSimulation("on-demand,end=stop"), 0);
  auto stream = openStream(1);
  ASSERT_EQ(stream->status(), KYV_OK);
  Frame frame;
  for (uint32_t i = 0; i < 3; ++i) {
    // A timeout of 0 is enough on demand: the frames do not wait for the 50 ms between them in the
    // recording.
    ASSERT_EQ(frame.fetch(stream->handle(), 0), KYV_OK);
    EXPECT_EQ(frame.get()->frameNumber, i);
  }
  EXPECT_EQ(frame.fetch(stream->handle(), 20), KYV_ERR_TIMEOUT);
  EXPECT_EQ(frame.fetch(stream->handle(), 20), KYV_ERR_TIMEOUT) << "and stays ended";
}

TEST_F(StreamEnd, LoopingStreamStartsAgain) {
  ASSERT_EQ(kyvRecordStream(path_.c_str(), 1, 3, 20.0f), KYV_OK);
  ASSERT_EQ(kyvUseSimulation("on-demand"), 0);
  auto stream = openStream(1);
  Frame frame;
  // The three recorded frames are numbered 0, 1 and 2, so the fourth fetch must wrap round to 0.
  // Without "end=stop" in the text, looping is the default.
  for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(frame.fetch(stream->handle(), 0), KYV_OK);
  EXPECT_EQ(frame.get()->frameNumber, 0u) << "the fourth frame is the first again";
}

TEST_F(StreamEnd, PacedStreamQueuesDropsAndStops) {
  // 5 frames at 200 frames/s, a queue of one that nobody empties.
  ASSERT_EQ(kyvRecordStream(path_.c_str(), 1, 5, 200.0f), KYV_OK);
  // Leaving out "on-demand" gives the stream its own thread, which queues a frame every 5 ms
  // whether or not anyone fetches.
  ASSERT_EQ(kyvUseSimulation("end=stop"), 0);
  auto stream = openStream(1);
  ASSERT_EQ(stream->status(), KYV_OK);
  // Frames 1 to 4 each push out the one before, which makes four drops and leaves frame 4.
  // Fetching before the fourth drop would empty the queue and change the count.
  EXPECT_TRUE(EventLog::instance().waitFor("Frame dropped", 4)) << "all but the newest dropped";
  Frame frame;
  ASSERT_EQ(frame.fetch(stream->handle(), kWaitMs), KYV_OK);
  EXPECT_EQ(frame.get()->frameNumber, 4u) << "the newest frame";
  // 100 ms are twenty frame periods, time enough for a stream that started again to deliver a
  // frame.
  EXPECT_EQ(frame.fetch(stream->handle(), 100), KYV_ERR_TIMEOUT) << "nothing after the last";
  EXPECT_EQ(EventLog::instance().count("Frame dropped"), 4);
}

}  // namespace
