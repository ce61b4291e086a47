// Soak: the module under load for as long as a shift would have it, opened
// to its limit of 256 instances on streaming cameras (the 257th request
// refused), grabbing, and 1,000 open/grab/close cycles in all from several
// host threads at once. Afterwards nothing may be left: no host block or
// image beyond those the host was handed and gave back, no device open in
// the library, no frame outstanding, and the module's count of open devices
// back at 0, which shows as 256 opens accepted again. The asan leg runs it
// with leak detection, so anything the module keeps also fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"
#include "kyvant_control.h"
#include "live_module.h"

namespace {

constexpr int kThreads = 4;
constexpr int kPerThread = FG_MAX_INST / kThreads;
constexpr int kCycles = 1000;
// Two rounds fill all 256 instances; the cycles between them close and
// reopen instances while the others stay open.
constexpr int kChurnPerThread = (kCycles - 2 * FG_MAX_INST) / kThreads;
static_assert(2 * FG_MAX_INST + kThreads * kChurnPerThread == kCycles, "cycles add up");

// Streaming, but cheap enough that 256 cameras at once stay light under the
// sanitizers: a small window of each picture, ten frames a second.
constexpr float kFrameRate = 10.0f;
constexpr uint16_t kWindowWidth = 16;
constexpr uint16_t kWindowHeight = 12;

constexpr int64_t kGrabTimeoutMs = 60000;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Soak : public LiveModule {
 protected:
  void SetUp() override {
    kyvSetStartFrameRate(kFrameRate);
    kyvSetFrameWindow(kWindowWidth, kWindowHeight);
    LiveModule::SetUp();
  }
  void TearDown() override {
    for (auto& own : instances) {
      for (acq::Instance* instance : own) acq::closeDevice(module, instance);
    }
    LiveModule::TearDown();
  }

  // Runs work(t) on kThreads host threads at once.
  template <typename Work>
  static void onThreads(Work work) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    for (std::thread& thread : threads) thread.join();
  }

  void fail(const std::string& what) {
    std::lock_guard<std::mutex> guard(failuresLock);
    if (failures.size() < 20) failures.push_back(what);
    ++failureCount;
  }

  std::string allFailures() {
    std::lock_guard<std::mutex> guard(failuresLock);
    std::string all;
    for (const std::string& failure : failures) all += failure + "\n";
    return all;
  }

  // One cycle's open and grab; the instance joins the thread's own.
  void openAndGrab(int t, int n) {
    const std::vector<std::string> generic = {"device_type=1",
                                              "frame_mode=" + std::to_string(n % 12)};
    acq::Instance* instance = nullptr;
    const Herror opened = acq::openDevice(module, generic, &instance);
    if (opened != H_MSG_OK)
      return fail("open " + std::to_string(n) + ": " + std::to_string(opened));
    instances[t].push_back(instance);
    ++cycles;
    // A loaded machine may take long to render a camera's first frame; the
    // soak is about what is left behind, not about speed.
    const Herror set =
        acq::setParam(module, instance, "grab_timeout", acq::intValue(kGrabTimeoutMs));
    if (set != H_MSG_OK) fail("set grab_timeout: " + std::to_string(set));
    grabOnce(instance, n);
  }

  // Alternately the image and the data entry; every frame mode gives images.
  void grabOnce(acq::Instance* instance, int n) {
    Herror result;
    size_t count;
    if (n % 2 == 0) {
      std::vector<HostImage> images;
      result = acq::grab(module, instance, &images);
      count = images.size();
      acq::releaseImages(&images);
    } else {
      acq::GrabData data;
      result = acq::grabData(module, instance, &data);
      count = data.images.size();
      acq::releaseImages(&data.images);
    }
    if (result != H_MSG_OK || count == 0) {
      fail("grab " + std::to_string(n) + ": " + std::to_string(result) + ", " +
           std::to_string(count) + " images");
    }
    ++grabs;
  }

  void closeOldest(int t) {
    acq::Instance* instance = instances[t].front();
    instances[t].pop_front();
    const Herror closed = acq::closeDevice(module, instance);
    if (closed != H_MSG_OK) fail("close: " + std::to_string(closed));
  }

  // Every thread opens its share and grabs from each.
  void fill(int round) {
    onThreads([this, round](int t) {
      for (int i = 0; i < kPerThread; ++i) openAndGrab(t, (round * kThreads + t) * 1000 + i);
    });
  }

  void drain() {
    onThreads([this](int t) {
      while (!instances[t].empty()) closeOldest(t);
    });
  }

  // At the limit: all 256 open in the library, and one more request refused
  // without a device call.
  void expectFull() {
    EXPECT_EQ(kyvOpenDevices(), FG_MAX_INST);
    const int64_t opensBefore = kyvCallCount(KYV_FN_OPEN);
    acq::Instance* extra = acq::requestInstance(module);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->entry, nullptr) << "the 257th request was given a slot";
    acq::releaseInstance(extra);
    acq::Instance* opened = nullptr;
    EXPECT_EQ(acq::openDevice(module, std::vector<std::string>{"device_type=1"}, &opened),
              H_ERR_FG_NO_DEVICE);
    EXPECT_EQ(opened, nullptr);
    if (opened != nullptr) acq::closeDevice(module, opened);
    EXPECT_EQ(kyvCallCount(KYV_FN_OPEN), opensBefore);
  }

  void expectNothingLeft(const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(kyvOpenDevices(), 0) << "devices left open in the library";
    EXPECT_EQ(kyvLiveFrames(), 0) << "frames not given back";
    EXPECT_EQ(hsLiveBlocks(), blocksBefore) << "host blocks left";
    EXPECT_EQ(hsLiveImages(), imagesBefore) << "host images left";
    EXPECT_EQ(kyvLateEvents(), 0);
  }

  std::deque<acq::Instance*> instances[kThreads];
  std::atomic<int> cycles{0};
  std::atomic<int> grabs{0};
  std::mutex failuresLock;
  std::vector<std::string> failures;
  std::atomic<int> failureCount{0};
};

TEST_F(Soak, FullToTheLimitThousandCyclesNothingLeft) {
  const Clock::time_point start = Clock::now();

  fill(0);
  ASSERT_EQ(failureCount.load(), 0) << allFailures();
  expectFull();
  // All 256 streaming at once, each grabbed from again.
  onThreads([this](int t) {
    for (acq::Instance* instance : instances[t]) grabOnce(instance, t);
  });

  // Instances closed and opened again while the rest stay open.
  onThreads([this](int t) {
    for (int i = 0; i < kChurnPerThread; ++i) {
      closeOldest(t);
      openAndGrab(t, 100000 + t * 1000 + i);
    }
  });
  ASSERT_EQ(failureCount.load(), 0) << allFailures();
  expectFull();
  drain();
  expectNothingLeft("after the first fill and the churn");

  // The module's count of open devices is back at 0: all 256 open again.
  fill(1);
  ASSERT_EQ(failureCount.load(), 0) << allFailures();
  expectFull();
  drain();
  expectNothingLeft("after the second fill");

  EXPECT_EQ(cycles.load(), kCycles);
  EXPECT_EQ(failureCount.load(), 0) << allFailures();
  std::printf("soak: %d open/grab/close cycles, %d grabs, %d instances open at once, %.1f s\n",
              cycles.load(), grabs.load(), FG_MAX_INST, secondsSince(start));
}

}  // namespace
