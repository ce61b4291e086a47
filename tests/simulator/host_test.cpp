// What a host program sees when the device-library stand-in stands where
// the maker's library would: the program loads the module, the module loads
// the stand-in, and nobody calls the stand-in's control interface (this
// program does not link it). A simulated camera must then stream at its
// frame rate into the queue the Generic list configured, report the frames
// a slow grabber lost, and a recording must play at the rate it was
// recorded at.
//
// The pace is checked only where it must hold on a loaded machine: never
// more frames than the camera made in the time (a camera at 40 frames/s
// cannot give 500), and at least a tenth of them. The measured figures
// are printed for the record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kRecording[] = "host_recording.vstr";  // written by the fixture
constexpr double kRecordedRate = 25.0;
constexpr int kRecordedFrames = 50;
constexpr int kDepthWidth = 224;
constexpr int kDepthHeight = 172;

struct Pace {
  int frames = 0;
  double seconds = 0;
  double rate() const { return frames / seconds; }
};

class HostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    hsSetEcho(0);
    hsClearMessages();
    std::string error;
    module = acq::loadModule("hAcqKyvant", &error);
    ASSERT_NE(module, nullptr) << error;
  }
  void TearDown() override {
    if (instance != nullptr) {
      EXPECT_EQ(acq::closeDevice(module, instance), H_MSG_OK);
    }
    if (module != nullptr) acq::unloadModule(module);
  }

  void open(const std::vector<std::string>& generic) {
    ASSERT_EQ(acq::openDevice(module, generic, &instance), H_MSG_OK) << hsLastMessage();
  }

  std::string text(const char* name) {
    std::vector<HostValue> values;
    EXPECT_EQ(acq::getParam(module, instance, name, &values), H_MSG_OK);
    if (values.size() != 1 || values[0].type != H_TYPE_STRING) return "";
    return values[0].value.s;
  }

  // Grabs one frame; its first image (distance) is kept in *distance.
  void grabOne(std::vector<uint16_t>* distance, int* width = nullptr, int* height = nullptr) {
    std::vector<HostImage> images;
    ASSERT_EQ(acq::grab(module, instance, &images), H_MSG_OK) << hsLastMessage();
    ASSERT_EQ(images.size(), 2u) << "distance and amplitude";
    const HostImage& d = images[0];
    ASSERT_EQ(d.kind, H_IMAGE_UINT2);
    if (width != nullptr) *width = d.width;
    if (height != nullptr) *height = d.height;
    const auto* pixels = static_cast<const uint16_t*>(d.pixel);
    distance->assign(pixels, pixels + static_cast<size_t>(d.width) * d.height);
    acq::releaseImages(&images);
  }

  // Grabs as fast as the frames come for `seconds`; the first and the last
  // distance images are kept.
  Pace grabFor(double seconds, std::vector<uint16_t>* first, std::vector<uint16_t>* last) {
    Pace pace;
    // The frame the camera had ready at once is not part of the pace.
    grabOne(first);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      grabOne(last);
      if (::testing::Test::HasFatalFailure()) break;
      ++pace.frames;
    }
    pace.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return pace;
  }

  int messagesWith(const char* part) {
    int n = 0;
    for (int32_t i = 0; i < hsMessageCount(); ++i) {
      if (std::strstr(hsMessage(i), part) != nullptr) ++n;
    }
    return n;
  }

  // Waits up to ten seconds for `count` messages with `part`.
  bool reported(const char* part, int count) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (messagesWith(part) < count) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  acq::Module* module = nullptr;
  acq::Instance* instance = nullptr;
};

// A frame shows the room: most pixels have a distance, none beyond the
// unambiguous range of 7.5 m.
void expectScene(const std::vector<uint16_t>& distance) {
  ASSERT_FALSE(distance.empty());
  size_t valid = 0;
  for (uint16_t d : distance) {
    if (d != 0) ++valid;
    ASSERT_LT(d, 7500) << "a distance beyond the unambiguous range";
  }
  EXPECT_GT(valid, distance.size() / 2) << "most of the room has a distance";
}

void expectPace(const char* what, const Pace& pace, double rate, int queued) {
  std::printf("%s: %d frames in %.2f s, %.1f frames/s (the source makes %.1f)\n", what, pace.frames,
              pace.seconds, pace.rate(), rate);
  // At most what the source made meanwhile, plus what its queue held.
  EXPECT_LE(pace.frames, rate * pace.seconds + queued + 1) << what << ": faster than its source";
  // Only a source that has all but stopped fails here: a loaded machine
  // (sanitizers, several runs on two cores) renders the full picture at a
  // fifth of 40 frames/s.
  EXPECT_GE(pace.frames, rate * pace.seconds / 10) << what << ": far slower than its source";
}

using HostDefaults = HostProgram;

TEST_F(HostDefaults, CameraStreamsAtItsFrameRate) {
  open({"device_type=1"});
  EXPECT_EQ(text("firmware_version"), "v0.0.0") << "the stand-in's mark";
  std::vector<uint16_t> first;
  std::vector<uint16_t> last;
  int width = 0;
  int height = 0;
  grabOne(&first, &width, &height);
  EXPECT_EQ(width, kDepthWidth);
  EXPECT_EQ(height, kDepthHeight);
  const Pace at40 = grabFor(2.5, &first, &last);
  expectPace("camera at 40 frames/s", at40, 40.0, 1);
  expectScene(last);
  EXPECT_NE(first, last) << "the scene moves from frame to frame";

  ASSERT_EQ(acq::setParam(module, instance, "frame_rate", acq::realValue(10.0)), H_MSG_OK);
  const Pace at10 = grabFor(2.0, &first, &last);
  expectPace("camera at 10 frames/s", at10, 10.0, 1);
  expectScene(last);
}

TEST_F(HostDefaults, SlowGrabberIsToldOfDroppedFrames) {
  open({"device_type=1", "frame_queue_length=1", "frame_queue_mode=1"});
  std::vector<uint16_t> distance;
  // What the camera made between the open and the first grab may be lost
  // already, as the open's pace allows. From the first grab on, a grabber
  // that waits when the next frame comes loses nothing: at 5 frames/s only
  // a pause of a fifth of a second between two grabs could lose one.
  ASSERT_EQ(acq::setParam(module, instance, "frame_rate", acq::realValue(5.0)), H_MSG_OK);
  grabOne(&distance);
  ASSERT_FALSE(HasFatalFailure());
  hsClearMessages();
  grabOne(&distance);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(messagesWith("Frame dropped"), 0) << "a grabber that keeps up loses nothing";
  ASSERT_EQ(acq::setParam(module, instance, "frame_rate", acq::realValue(40.0)), H_MSG_OK);
  // A queue of one keeps the newest frame and drops the one before it:
  // each pause lasts until the camera has reported another drop.
  const auto start = Clock::now();
  for (int i = 0; i < 4; ++i) {
    const int before = messagesWith("Frame dropped");
    ASSERT_TRUE(reported("Frame dropped", before + 1)) << "the lost frames are reported";
    grabOne(&distance);
    ASSERT_FALSE(HasFatalFailure());
    expectScene(distance);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const int dropped = messagesWith("Frame dropped");
  std::printf("slow grabber: 4 frames grabbed in %.2f s, %d drops reported\n", seconds, dropped);
  EXPECT_LE(dropped, 40.0 * seconds + 1) << "no more drops than frames made";
}

TEST_F(HostDefaults, RecordingPlaysAtItsRecordedRate) {
  open({"device_type=15", std::string("velstream_filename=") + kRecording});
  EXPECT_EQ(text("firmware_version"), "v0.0.0");
  std::vector<uint16_t> first;
  std::vector<uint16_t> last;
  // Longer than the recording: it starts again after its last frame.
  const Pace pace = grabFor(2.5, &first, &last);
  expectPace("recording at 25 frames/s", pace, kRecordedRate, 1);
  expectScene(first);
  expectScene(last);
  EXPECT_NE(first, last);
  EXPECT_GT(pace.frames, 0);
}

using Environment = HostProgram;

// KYVANT_SIMULATION=rate=20,window=64x48,seed=7,end=stop
TEST_F(Environment, SetsStartRateWindowAndStreamEnd) {
  open({"device_type=1"});
  std::vector<HostValue> rate;
  ASSERT_EQ(acq::getParam(module, instance, "frame_rate", &rate), H_MSG_OK);
  ASSERT_EQ(rate.size(), 1u);
  EXPECT_DOUBLE_EQ(rate[0].type == H_TYPE_DOUBLE ? rate[0].value.d : -1.0, 20.0);
  std::vector<uint16_t> first;
  std::vector<uint16_t> last;
  int width = 0;
  int height = 0;
  grabOne(&first, &width, &height);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  const Pace pace = grabFor(1.5, &first, &last);
  expectPace("camera started at 20 frames/s", pace, 20.0, 1);
  EXPECT_EQ(acq::closeDevice(module, instance), H_MSG_OK);
  instance = nullptr;

  // The recording plays once, then sends nothing: a grab times out. The
  // queue holds the whole recording, so that a grabber slowed down (by a
  // sanitizer, a loaded machine) still gets every frame, and the timeout is
  // fifty frame periods, so a player held up as long loses no frame to it.
  open({"device_type=15", std::string("velstream_filename=") + kRecording, "frame_queue_length=64",
        "frame_queue_mode=1"});
  ASSERT_EQ(acq::setParam(module, instance, "grab_timeout", acq::intValue(2000)), H_MSG_OK);
  std::vector<HostImage> images;
  int frames = 0;
  Herror result = H_MSG_OK;
  while (frames <= kRecordedFrames && (result = acq::grab(module, instance, &images)) == H_MSG_OK) {
    ++frames;
    acq::releaseImages(&images);
  }
  acq::releaseImages(&images);
  EXPECT_EQ(frames, kRecordedFrames) << "every recorded frame, once";
  EXPECT_EQ(result, H_ERR_FG_TIMEOUT);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
