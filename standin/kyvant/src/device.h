// One open device of the library: its settings, registers and library
// parameters, where its frames come from (the simulated camera or a loaded
// stream), and, with live acquisition, its own thread that fills a frame
// queue at the frame rate and reports events from there.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "faults.h"
#include "kyvant_control.h"
#include "kyvant_interface.h"
#include "scene.h"
#include "stream_file.h"

namespace kyv {

// Texts of the events a device reports through its callback.
constexpr const char* kEventOpened = "Device opened";
constexpr const char* kEventClosing = "Device closing";
constexpr const char* kEventFrameDropped = "Frame dropped";
constexpr const char* kEventConnectionLost = "Connection lost";
constexpr const char* kEventConnectionBack = "Connection restored";

// Events a live camera's thread fires between its frames, for tests that
// need many events on the library's own threads (kyvSetLiveEvents).
struct LiveEvents {
  int32_t intervalUs = 0;  // 0: none
  KYVStatus status = KYV_OK;
  int32_t length = 0;
};

// The message of a device's nth live event, `length` characters long.
std::string liveEventText(uint32_t number, int32_t length);

struct DeviceSetup {
  uint32_t deviceType = 0;
  uint32_t frameMode = 1;
  uint16_t queueLength = 1;
  uint32_t queueMode = KYV_QUEUE_DROP_OLDEST;
  KYVInfoEventFn infoEvent = nullptr;
  uint32_t serialNumber = 0;
  std::string pon;
  std::array<uint8_t, 4> address{};  // the camera's own address (Ethernet)
  uint32_t seed = 0;
  float frameRate = 40.0f;
  uint16_t windowWidth = 0;  // the camera's picture window (kyvSetFrameWindow)
  uint16_t windowHeight = 0;
  bool live = false;
  bool pacedStream = false;  // a stream plays at its recorded rate, through the queue
  bool loopStream = true;    // a stream starts again after its last frame (else it ends)
  std::array<int32_t, 3> firmware{{1, 4, 2}};
  LiveEvents liveEvents;
  bool rangeChecks = false;              // settings judged against the advertised ranges
  Faults faults;                         // timed from this device's open
  std::shared_ptr<StreamPlayer> stream;  // set for a stream playback device
};

class Device {
 public:
  Device(KYVHandle handle, DeviceSetup setup);
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  ~Device();

  // Reports "opened" and, for a live camera, starts the acquisition thread.
  void start();
  // Ends the thread and drops queued frames; reports "closing" when asked.
  // Returns only when no callback of this device runs any more, and none
  // starts afterwards (so a callback must not close its own device).
  void stop(bool announce);

  KYVHandle handle() const { return handle_; }
  // The callback now, on the calling thread; nothing without a callback.
  void fireEvent(KYVStatus status, const char* message);
  // KYVclose has returned for this device: a callback still running or
  // starting from now on is counted as late.
  void markCloseReturned() { closeReturned_ = true; }

  KYVStatus getFrame(uint32_t timeoutMs, KYVFrame** frame);
  int32_t queuedFrames() const;

  KYVStatus setFrameMode(uint32_t mode);
  KYVStatus setIntegrationTime(uint32_t value);
  KYVStatus getIntegrationTime(uint32_t* value) const;
  KYVStatus setModulationFrequency(uint32_t value);
  KYVStatus getModulationFrequency(uint32_t* value) const;
  KYVStatus setFrameRate(float value);
  KYVStatus getFrameRate(float* value) const;
  KYVStatus setGlobalOffset(float value);
  KYVStatus getGlobalOffset(float* value) const;
  KYVStatus readRegister(uint32_t address, uint32_t* value) const;
  KYVStatus writeRegister(uint32_t address, uint32_t value);
  KYVStatus setLibParam(int32_t number, float value);
  KYVStatus getLibParam(int32_t number, float* value) const;

  // Asks after the connection; a device without a thread of its own first
  // goes through the faults that fell due since it was last asked.
  uint8_t connected();
  void setConnected(uint8_t connected);
  void setFirmware(int32_t major, int32_t minor, int32_t patch);
  void fillInfo(KYVDeviceInfo& info) const;
  KyvDeviceState state() const;

 private:
  using Clock = std::chrono::steady_clock;

  void run();
  double secondsOpen() const;
  // Takes the next change of the connection that a lost-connection fault
  // has due, through setConnected; false when none is due.
  bool applyDueFault();
  // What a device without a thread does on each call: every change due.
  void applyDueFaults();
  // When the next change of the connection falls due; called with the lock
  // held.
  Clock::time_point nextFaultLocked() const;
  // The next frame of the source that is not dropped, for a device without
  // a thread: drops are reported on the caller's thread.
  KYVFrame* produceKept();
  // Fires the next live event when it is due; called with the lock held,
  // which it gives up while the callback runs.
  void fireDueLiveEvent(std::unique_lock<std::mutex>& lock);
  // The next frame of this device's source, null once a stream that does
  // not loop has ended; called without the lock held.
  KYVFrame* produce();
  // Queues a frame by the queue mode; returns the frame that was dropped.
  KYVFrame* enqueue(KYVFrame* frame);

  const KYVHandle handle_;
  const DeviceSetup setup_;
  const bool threaded_;  // frames come from the acquisition thread's queue

  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the thread: stop or a connection change
  std::condition_variable arrived_;  // waiters in getFrame
  std::condition_variable idle_;     // stop: the last callback in flight returned
  RenderSettings render_;
  uint8_t connected_ = 1;
  const Clock::time_point opened_ = Clock::now();
  int32_t loseStage_ = 0;    // 0 before the loss, 1 lost, 2 back
  uint64_t framesMade_ = 0;  // for the drop draw
  std::array<int32_t, 3> firmware_;
  std::map<uint32_t, uint32_t> registers_;
  std::map<int32_t, float> libParams_;
  uint32_t nextFrame_ = 0;
  uint32_t nextLiveEvent_ = 0;
  std::deque<KYVFrame*> queue_;
  bool stopping_ = false;
  bool stopped_ = false;
  bool announceClose_ = false;  // the thread reports "closing" as it ends
  bool silenced_ = false;       // no callback starts any more
  int32_t callbacksInFlight_ = 0;
  std::thread thread_;
  std::atomic<bool> closeReturned_{false};
};

}  // namespace kyv
