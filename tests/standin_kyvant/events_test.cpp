// Info events on demand, and the library called from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kyv_test_support.h"
#include "kyvant_control.h"

namespace {

using kyvtest::EventLog;
using kyvtest::Frame;
using kyvtest::OpenDevice;

// Clears the log before each test, because EventLog is one shared instance and would otherwise
// still hold events from the test before.
class Events : public ::testing::Test {
 protected:
  void SetUp() override { EventLog::instance().clear(); }
};

TEST_F(Events, FireEventCallsTheCallbackNowOnTheCallersThread) {
  OpenDevice device(KYV_DEVICE_USB);
  // Drops whatever opening the device may have logged, so that the list below holds the fired
  // event alone.
  EventLog::instance().clear();
  kyvFireEvent(device.handle(), KYV_ERR_TIMEOUT, "something happened");
  const auto events = EventLog::instance().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].handle, device.handle());
  EXPECT_EQ(events[0].status, KYV_ERR_TIMEOUT);
  EXPECT_EQ(events[0].message, "something happened");
  EXPECT_EQ(events[0].thread, std::this_thread::get_id());
}

TEST_F(Events, NoEventsWithoutAnOpenDeviceOrWithoutACallback) {
  kyvFireEvent(nullptr, KYV_OK, "x");
  // An address that is not null but belongs to no device, so a check for null alone would not be
  // enough to ignore it.
  int notADevice = 0;
  kyvFireEvent(&notADevice, KYV_OK, "x");
  OpenDevice silent(KYV_DEVICE_USB, [](KYVConfig& config) { config.infoEvent = nullptr; });
  ASSERT_EQ(silent.status(), KYV_OK);
  kyvFireEvent(silent.handle(), KYV_OK, "x");
  kyvFireEventsAsync(silent.handle(), 5, KYV_OK, "x");
  // Without the join, the log could look empty only because another thread had not delivered its
  // events yet.
  kyvJoinEvents();
  EXPECT_TRUE(EventLog::instance().events().empty());
}

TEST_F(Events, AsyncEventsComeFromALibraryThread) {
  OpenDevice device(KYV_DEVICE_ETHERNET);
  EventLog::instance().clear();
  kyvFireEventsAsync(device.handle(), 50, KYV_WARNING, "async");
  kyvFireEventsAsync(device.handle(), 25, KYV_OK, "second");
  kyvJoinEvents();
  EXPECT_EQ(EventLog::instance().count("async"), 50);
  EXPECT_EQ(EventLog::instance().count("second"), 25);
  for (const auto& event : EventLog::instance().events()) {
    EXPECT_EQ(event.handle, device.handle());
    EXPECT_NE(event.thread, std::this_thread::get_id());
  }
}

TEST_F(Events, AsyncEventsStopWhenTheDeviceCloses) {
  OpenDevice device(KYV_DEVICE_USB);
  KYVclose(device.handleAddress());
  EventLog::instance().clear();
  // 0x1 is not a usable address, so the library has to find out that it names no open device
  // without reading through it.
  KYVHandle stale = reinterpret_cast<KYVHandle>(0x1);
  kyvFireEventsAsync(stale, 10, KYV_OK, "late");
  kyvJoinEvents();
  EXPECT_EQ(EventLog::instance().count("late"), 0);
}

// A callback that takes its time, so that a close arrives while it runs.
struct SlowCallback {
  // The callback receives no user pointer, so its counters are static. They are atomic because a
  // library thread writes them while the test thread reads them.
  static std::atomic<int> started;
  static std::atomic<int> finished;
  static void callback(KYVHandle /*handle*/, int32_t /*status*/, const char* message) {
    // Events with other messages, such as those the device may report itself, return at once and
    // are not counted.
    if (std::string(message) != "slow") return;
    ++started;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Counted only after the sleep, so started is ahead of finished for as long as a callback is
    // running.
    ++finished;
  }
};
std::atomic<int> SlowCallback::started{0};
std::atomic<int> SlowCallback::finished{0};

// The caller of KYVclose may free whatever its callback uses as soon as the
// close returns: no callback of that device may still run or start then.
TEST_F(Events, CloseWaitsForCallbacksInFlightAndNoneFollow) {
  // The counters are static and keep their values if the test is repeated in the same process, so
  // they start from zero here.
  SlowCallback::started = 0;
  SlowCallback::finished = 0;
  OpenDevice device(KYV_DEVICE_USB,
                    [](KYVConfig& config) { config.infoEvent = &SlowCallback::callback; });
  ASSERT_EQ(device.status(), KYV_OK);
  // 1000 callbacks of 50 ms would take 50 seconds one after another, so many events are still
  // waiting when the close comes.
  kyvFireEventsAsync(device.handle(), 1000, KYV_OK, "slow");
  // The time limit turns a library that delivers no event into a failed assertion instead of an
  // endless loop.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (SlowCallback::started == 0 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::yield();
  }
  ASSERT_GT(SlowCallback::started.load(), 0);
  ASSERT_EQ(KYVclose(device.handleAddress()), KYV_OK);
  // Taken right after the close. If finished equals it, no callback was running, and if started
  // still equals it after the join, none began later.
  const int startedAtClose = SlowCallback::started;
  EXPECT_EQ(SlowCallback::finished.load(), startedAtClose) << "a callback still ran";
  kyvJoinEvents();
  EXPECT_EQ(SlowCallback::started.load(), startedAtClose) << "a callback began after the close";
  EXPECT_EQ(kyvLateEvents(), 0);
}

TEST_F(Events, DisconnectWithoutLiveThreadReportsOnTheCaller) {
  OpenDevice device(KYV_DEVICE_USB);
  // Live acquisition is not switched on in this test, so the events arrive within these calls and
  // can be counted without waiting.
  kyvSetConnected(device.handle(), 0);
  kyvSetConnected(device.handle(), 0);  // no change, no second event
  kyvSetConnected(device.handle(), 1);
  EXPECT_EQ(EventLog::instance().count("Connection lost"), 1);
  EXPECT_EQ(EventLog::instance().count("Connection restored"), 1);
}

// The callback calls back into the library, as the module's callback asks
// for the status text; the library must not hold its lock meanwhile.
void textAskingCallback(KYVHandle handle, int32_t status, const char* message) {
  char text[100];
  KYVstatusToString(status, text, sizeof text);
  uint32_t value = 0;
  KYVgetIntegrationTime(handle, &value);
  // Passes the event on to the log, so that waitFor and count also work for devices that use this
  // callback.
  EventLog::callback(handle, status, message);
}

TEST_F(Events, CallbackMayCallTheLibraryFromAnyThread) {
  kyvSetLiveAcquisition(1);
  OpenDevice device(KYV_DEVICE_USB, [](KYVConfig& config) {
    config.infoEvent = &textAskingCallback;
    // At 500 frames per second a frame comes every 2 ms. Nobody fetches, so the queue of one
    // overflows and the acquisition reports drops while the asynchronous events run the same
    // callback.
    config.frameQueueLength = 1;
    config.frameQueueMode = KYV_QUEUE_DROP_OLDEST;
  });
  ASSERT_EQ(device.status(), KYV_OK);
  ASSERT_EQ(KYVsetFrameRate(device.handle(), 500.0f), KYV_OK);
  kyvFireEventsAsync(device.handle(), 20, KYV_OK, "async");
  ASSERT_TRUE(EventLog::instance().waitFor("Frame dropped", 2));
  kyvJoinEvents();
  EXPECT_EQ(EventLog::instance().count("async"), 20);
}

TEST_F(Events, ManyThreadsOpenGrabAndCloseConcurrently) {
  kyvSetLiveAcquisition(1);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run. failures
    // is shared by reference and has to be atomic.
    threads.emplace_back([&failures, t] {
      for (int round = 0; round < 3; ++round) {
        // The device lives for one round, so four threads make 12 opens in total and ask for 36
        // frames.
        OpenDevice device(t % 2 == 0 ? KYV_DEVICE_USB : KYV_DEVICE_ETHERNET);
        if (device.status() != KYV_OK) {
          ++failures;
          continue;
        }
        KYVsetFrameRate(device.handle(), 300.0f);
        kyvFireEventsAsync(device.handle(), 5, KYV_OK, "async");
        for (int i = 0; i < 3; ++i) {
          Frame frame;
          if (frame.fetch(device.handle(), 20000) != KYV_OK) ++failures;
        }
      }
    });
  }
  // The threads must be joined before failures and the library's counts are read, since until then
  // devices and frames may still be in use.
  for (auto& thread : threads) thread.join();
  kyvJoinEvents();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(kyvOpenDevices(), 0);
  EXPECT_EQ(kyvLiveFrames(), 0);
}

}  // namespace
