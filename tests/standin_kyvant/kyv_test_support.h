// Helpers for the stand-in's tests: an info-event recorder (the callback has
// no user pointer, so the log is process-wide), bounded waits and a device
// opened with chosen settings.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kyvant_control.h"

namespace kyvtest {

struct Event {
  KYVHandle handle;
  KYVStatus status;
  std::string message;
  std::thread::id thread;
};

class EventLog {
 public:
  static EventLog& instance() {
    static EventLog log;
    return log;
  }
  static void callback(KYVHandle handle, int32_t status, const char* message) {
    EventLog& log = instance();
    {
      std::lock_guard<std::mutex> lock(log.mutex_);
      log.events_.push_back({handle, status, message, std::this_thread::get_id()});
    }
    log.changed_.notify_all();
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }
  std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  int count(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const Event& e : events_) n += e.message == message ? 1 : 0;
    return n;
  }
  // Waits until at least `n` events carry `message`; bounded so that a
  // broken library fails the test instead of hanging it.
  bool waitFor(const std::string& message, int n,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      int seen = 0;
      for (const Event& e : events_) seen += e.message == message ? 1 : 0;
      return seen >= n;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// An open device, closed again at the end of the test.
class OpenDevice {
 public:
  explicit OpenDevice(uint32_t deviceType, const std::function<void(KYVConfig&)>& adjust = {}) {
    KYVConfig config;
    KYVinitConfig(&config);
    config.deviceType = deviceType;
    config.infoEvent = &EventLog::callback;
    if (adjust) adjust(config);
    status_ = KYVopen(&config, &handle_);
  }
  OpenDevice(const OpenDevice&) = delete;
  OpenDevice& operator=(const OpenDevice&) = delete;
  ~OpenDevice() {
    if (handle_ != nullptr) KYVclose(&handle_);
  }
  KYVStatus status() const { return status_; }
  KYVHandle handle() const { return handle_; }
  KYVHandle* handleAddress() { return &handle_; }

 private:
  KYVHandle handle_ = nullptr;
  KYVStatus status_ = KYV_ERR_UNKNOWN;
};

// A frame fetched and freed again at the end of the scope.
class Frame {
 public:
  Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame() {
    if (frame_ != nullptr) KYVfreeFrame(&frame_);
  }
  KYVStatus fetch(KYVHandle handle, uint32_t timeoutMs = 0) {
    if (frame_ != nullptr) KYVfreeFrame(&frame_);
    return KYVgetFrame(handle, &frame_, timeoutMs);
  }
  KYVFrame* get() const { return frame_; }
  KYVFrame** address() { return &frame_; }
  const KYVChannel& channel(int i) const { return *frame_->channels[i]; }

 private:
  KYVFrame* frame_ = nullptr;
};

inline std::string tempPath(const std::string& name) {
  return std::string(KYV_TEST_TMP_DIR) + "/" + name;
}

}  // namespace kyvtest
