// Grabbing from a simulated camera with live acquisition, through the loaded
// module: frames come from the device's own thread, which reports events
// through the module's callback while the host grabs and while it closes.
// The tsan leg runs this too.
#include "live_module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"
#include "kyvant_control.h"

namespace {

// What the host printed, with the step the test was in and the printing
// thread.
enum Step { kOpening, kGrabbing, kClosing, kClosed };

struct Line {
  Step step;
  std::thread::id thread;
  std::string text;
};

std::atomic<Step> step{kOpening};
std::mutex linesLock;
std::vector<Line> lines;

void observe(const char* text) {
  std::lock_guard<std::mutex> guard(linesLock);
  lines.push_back({step.load(), std::this_thread::get_id(), text});
}

class LiveGrab : public LiveModule {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> guard(linesLock);
      lines.clear();
    }
    step = kOpening;
    hsSetMessageObserver(&observe);
    kyvSetLiveEvents(100, KYV_OK, 40);
    LiveModule::SetUp();
  }
  void TearDown() override {
    hsSetMessageObserver(nullptr);
    LiveModule::TearDown();
    EXPECT_EQ(kyvLiveFrames(), 0) << "a frame was not given back";
    EXPECT_EQ(kyvOpenDevices(), 0);
    EXPECT_EQ(kyvLateEvents(), 0);
    EXPECT_EQ(hsLiveBlocks(), blocksBefore);
    EXPECT_EQ(hsLiveImages(), imagesBefore);
  }
  static std::vector<Line> printed() {
    std::lock_guard<std::mutex> guard(linesLock);
    return lines;
  }
};

TEST_F(LiveGrab, EventsArriveOnTheDeviceThreadWhileGrabbingAndClosing) {
  acq::Instance* instance = nullptr;
  ASSERT_EQ(acq::openDevice(module, std::vector<std::string>{"device_type=1"}, &instance),
            H_MSG_OK);
  ASSERT_EQ(acq::setParam(module, instance, "frame_rate", acq::realValue(200.0)), H_MSG_OK);
  step = kGrabbing;
  for (int i = 0; i < 10; ++i) {
    std::vector<HostImage> images;
    ASSERT_EQ(acq::grab(module, instance, &images), H_MSG_OK);
    ASSERT_EQ(images.size(), 2u) << "distance and amplitude";
    EXPECT_EQ(images[0].width, 224);
    EXPECT_EQ(images[0].height, 172);
    acq::releaseImages(&images);
    acq::GrabData data;
    ASSERT_EQ(acq::grabData(module, instance, &data), H_MSG_OK);
    EXPECT_EQ(data.images.size(), 2u);
    acq::releaseImages(&data.images);
  }
  step = kClosing;
  ASSERT_EQ(acq::closeDevice(module, instance), H_MSG_OK);
  step = kClosed;
  // The device's live thread ended with the close, and this waits for any
  // other event thread of the library's: the stand-in counts a callback
  // that ran after the close returned, so a late event is seen, not hoped
  // to arrive within some time.
  kyvJoinEvents();
  EXPECT_EQ(kyvLateEvents(), 0) << "an event was reported after the close returned";

  const std::vector<Line> all = printed();
  ASSERT_FALSE(all.empty());
  const std::regex shape(
      R"( +[0-9]+\.[0-9]{2}: infoEvent: handle: 0x([0-9A-F]{16})  \((.*)\) (.*)\n)");
  std::smatch first;
  ASSERT_TRUE(std::regex_match(all.front().text, first, shape)) << all.front().text;
  const std::string handle = first[1];
  int liveWhileGrabbing = 0;
  for (const Line& line : all) {
    SCOPED_TRACE(line.text);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line.text, parts, shape));
    EXPECT_EQ(parts[1], handle);
    EXPECT_NE(line.thread, std::this_thread::get_id()) << "reported on the host's thread";
    EXPECT_NE(line.step, kClosed) << "reported after the close returned";
    const std::string message = parts[3];
    // A frame the host was too slow for is dropped with a warning.
    EXPECT_EQ(parts[2], message == "Frame dropped" ? "Completed with a warning" : "Success");
    if (message.rfind("live event ", 0) == 0 && line.step == kGrabbing) ++liveWhileGrabbing;
  }
  EXPECT_EQ(all.front().text.substr(all.front().text.size() - 14), "Device opened\n");
  EXPECT_EQ(all.back().step, kClosing);
  EXPECT_EQ(all.back().text.substr(all.back().text.size() - 15), "Device closing\n");
  EXPECT_GT(liveWhileGrabbing, 0);
}

}  // namespace
