/*
 * Plays one open device: it makes frames, hands them out through getFrame and reports events
 * through the setup's callback. With a thread, run() paces the frames, queues them and wakes
 * getFrame; without one, getFrame makes the frame on the caller's thread. Connection faults that
 * fall due are taken by run() in the first case, by getFrame and connected() in the second. One
 * mutex guards the changing settings, the queue and the stop flags, and it is released around
 * callbacks and frame making, because fireEvent and produce take it themselves. stop() ends the
 * thread first, then waits for callbacks from other threads.
 */
#include "device.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "frame_buffer.h"
#include "library.h"

namespace kyv {

namespace {

// Holds even when the range checks are off, so a frame period is never set below 1 ms.
constexpr float kMaxFrameRate = 1000.0f;

// The ranges the module advertises for the settings; a camera refuses a
// value outside them or between two steps.
struct SettingRange {
  double minimum, maximum, step;
};
constexpr SettingRange kIntegrationTimeRange{0, 20000, 100};
constexpr SettingRange kFrameRateRange{0, 160, 1};
constexpr SettingRange kGlobalOffsetRange{-30000, 30000, 1};
constexpr SettingRange kModulationFrequencyRange{5000000, 60000000, 1000000};

bool allowed(bool checks, const SettingRange& range, double value) {
  if (!checks) return true;
  // Written as a negation so that NaN, for which both comparisons are false, is refused too.
  if (!(value >= range.minimum && value <= range.maximum)) return false;
  // Steps count from the minimum, not from zero. A modulation frequency of 20500000 gives
  // (20500000 - 5000000) / 1000000 = 15.5 steps and is refused; 20000000 gives 15 and passes.
  const double steps = (value - range.minimum) / range.step;
  return std::fabs(steps - std::round(steps)) < 1e-6;
}

// Cuts text that does not fit and always ends it with a zero: "abcdef" into 4 bytes becomes "abc".
// outSize must be at least 1, since outSize - 1 is unsigned.
void copyText(char* out, size_t outSize, const std::string& text) {
  const size_t n = text.size() < outSize - 1 ? text.size() : outSize - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

// Pads or cuts the text to exactly the length asked for; zero or less gives an empty string.
// Number 27 with length 20 gives the 15 characters "live event 27: " and five times 'b' (27 % 26 =
// 1); length 4 gives just "live".
std::string liveEventText(uint32_t number, int32_t length) {
  std::string text = "live event " + std::to_string(number) + ": ";
  const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
  const char filler = static_cast<char>('a' + number % 26);
  if (text.size() < size) text.append(size - text.size(), filler);
  text.resize(size);
  return text;
}

// A camera has a thread of its own with live acquisition; a stream has one
// when it plays at its recorded rate, else it plays as fast as it is grabbed.
Device::Device(KYVHandle handle, DeviceSetup setup)
    : handle_(handle),
      setup_(std::move(setup)),
      threaded_(setup_.stream ? setup_.pacedStream : setup_.live),
      firmware_(setup_.firmware) {
  render_.frameMode = setup_.frameMode;
  render_.seed = setup_.seed;
  render_.frameRate = setup_.frameRate;
  render_.windowWidth = setup_.windowWidth;
  render_.windowHeight = setup_.windowHeight;
  // A stream brings its own mode and rate, which replace those of the setup, so the getters report
  // the recording's values from the start.
  if (setup_.stream) {
    render_.frameMode = setup_.stream->frameMode();
    render_.frameRate = setup_.stream->frameRate();
  }
}

// The thread must be joined before the members it uses go away, and destroying a joinable
// std::thread would end the process. After an earlier stop() this does nothing.
Device::~Device() {
  stop(false);
}

void Device::start() {
  // With a thread, run() reports the opening itself, so the event may come after start() has
  // returned; without one it comes before.
  if (threaded_) {
    thread_ = std::thread([this] { run(); });
  } else {
    fireEvent(KYV_OK, kEventOpened);
  }
}

void Device::stop(bool announce) {
  std::deque<KYVFrame*> left;
  {
    // The flags change under the mutex so that a waiter cannot test its condition, miss the change
    // and then sleep through the notification below.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    stopping_ = true;
    announceClose_ = announce;
    left.swap(queue_);
  }
  wake_.notify_all();
  arrived_.notify_all();
  if (thread_.joinable()) {
    // Joined without the mutex, which run() needs to leave its loop and to report the closing.
    thread_.join();
  } else if (announce) {
    // Has to come before silenced_ is set, or fireEvent would swallow it.
    fireEvent(KYV_OK, kEventClosing);
  }
  {
    // Events fired from other threads (kyvFireEvent, kyvFireEventsAsync)
    // may still be inside the callback.
    std::unique_lock<std::mutex> lock(mutex_);
    silenced_ = true;
    idle_.wait(lock, [this] { return callbacksInFlight_ == 0; });
  }
  for (KYVFrame* frame : left) deleteFrame(frame);
  {
    // Frames the thread queued while it was being stopped.
    std::lock_guard<std::mutex> lock(mutex_);
    left.swap(queue_);
  }
  for (KYVFrame* frame : left) deleteFrame(frame);
}

void Device::fireEvent(KYVStatus status, const char* message) {
  if (setup_.infoEvent == nullptr) return;
  {
    // The test and the count happen under one lock: either stop() sees this callback in flight and
    // waits for it, or the callback sees silenced_ and does not start.
    std::lock_guard<std::mutex> lock(mutex_);
    if (silenced_) return;
    ++callbacksInFlight_;
  }
  const bool lateStart = closeReturned_;
  setup_.infoEvent(handle_, status, message);
  if (lateStart || closeReturned_) countLateEvent();
  std::lock_guard<std::mutex> lock(mutex_);
  --callbacksInFlight_;
  // Notified with the mutex still held, so stop() cannot get past its wait while idle_ is in use
  // here.
  idle_.notify_all();
}

void Device::run() {
  fireEvent(KYV_OK, kEventOpened);
  const std::chrono::microseconds eventInterval(setup_.liveEvents.intervalUs);
  const bool liveEvents = eventInterval.count() > 0;
  auto next = Clock::now();
  auto nextEvent = next + eventInterval;
  bool wasConnected = true;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // Sleeps until the earliest of the next frame, the next live event and the next connection
    // fault.
    auto until = liveEvents && nextEvent < next ? nextEvent : next;
    const auto fault = nextFaultLocked();
    if (fault < until) until = fault;
    // The condition looks at stopping_ alone, so a change made by setConnected is noticed when the
    // current deadline passes, at most one frame period later.
    if (wake_.wait_until(lock, until, [this] { return stopping_; })) break;
    if (liveEvents && Clock::now() >= nextEvent) {
      fireDueLiveEvent(lock);
      // Counted from the end of the callback, so a slow callback delays later events instead of
      // piling them up.
      nextEvent = Clock::now() + eventInterval;
      if (stopping_) break;
    }
    if (nextFaultLocked() <= Clock::now()) {
      // applyDueFault locks the mutex itself, and it is not recursive. The change it makes is
      // reported just below, as any other change of the connection.
      lock.unlock();
      applyDueFault();
      lock.lock();
    }
    const bool isConnected = connected_ != 0;
    // Compares with the state last reported: a loss and a return that both happen between two
    // looks cancel out and fire nothing.
    if (isConnected != wasConnected) {
      wasConnected = isConnected;
      lock.unlock();
      fireEvent(isConnected ? KYV_OK : KYV_ERR_NOT_CONNECTED,
                isConnected ? kEventConnectionBack : kEventConnectionLost);
      lock.lock();
      arrived_.notify_all();
      if (stopping_) break;
    }
    // The wake-up was for an event or a fault, and the next frame is not due yet.
    if (Clock::now() < next) continue;
    // A stream keeps its recorded pace whatever frame rate is set.
    const double rate = setup_.stream ? setup_.stream->frameRate() : render_.frameRate;
    const std::chrono::duration<double> period(1.0 / rate);
    // Added to the planned time, not to the current one, so small delays do not add up. At 40
    // frames a second the plan moves on by 25 ms.
    next += std::chrono::duration_cast<Clock::duration>(period);
    // After a stall (a debugger, a loaded machine) start afresh rather than
    // deliver a burst of frames to catch up.
    if (next < Clock::now()) next = Clock::now();
    // A lost connection and a stalled camera make no frames.
    if (!isConnected || inStall(setup_.faults, secondsOpen())) continue;
    const uint64_t made = framesMade_++;
    lock.unlock();
    KYVFrame* frame = produce();
    lock.lock();
    if (frame == nullptr) {
      // The stream has ended: the device stays open and sends nothing more.
      wake_.wait(lock, [this] { return stopping_; });
      break;
    }
    // A frame lost to a simulated drop never enters the queue. Otherwise enqueue returns the frame
    // that lost its place, which may be this one; either way it is deleted and reported below.
    KYVFrame* dropped = dropsFrame(setup_.faults, setup_.seed, made) ? frame : enqueue(frame);
    arrived_.notify_all();
    if (dropped != nullptr) {
      lock.unlock();
      deleteFrame(dropped);
      fireEvent(KYV_WARNING, kEventFrameDropped);
      lock.lock();
    }
  }
  // The last word of the thread, as a library's receiver says goodbye.
  const bool announce = announceClose_;
  lock.unlock();
  if (announce) fireEvent(KYV_OK, kEventClosing);
}

double Device::secondsOpen() const {
  return std::chrono::duration<double>(Clock::now() - opened_).count();
}

// With loseAfter 2 and loseFor 3, stage 0 gives 2 s after opening, stage 1 gives 5 s, and stage 2
// gives nothing more. A negative loseAfter means no loss, a negative loseFor a loss that does not
// end by itself. time_point::max() stands for "none", so callers can compare without a special
// case.
Device::Clock::time_point Device::nextFaultLocked() const {
  const Faults& f = setup_.faults;
  double at = -1;
  if (loseStage_ == 0 && f.loseAfter >= 0) at = f.loseAfter;
  if (loseStage_ == 1 && f.loseFor >= 0) at = f.loseAfter + f.loseFor;
  if (at < 0) return Clock::time_point::max();
  return opened_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at));
}

bool Device::applyDueFault() {
  uint8_t connected = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Test and stage change share one lock, so two threads asking at once cannot both take the
    // same change.
    if (stopping_ || nextFaultLocked() > Clock::now()) return false;
    connected = loseStage_ == 0 ? 0 : 1;
    ++loseStage_;
  }
  // As kyvSetConnected does it: the device reports the change, from its
  // own thread or from the caller's.
  setConnected(connected);
  return true;
}

void Device::applyDueFaults() {
  if (threaded_) return;
  // If the loss and the return have both fallen due since the last call, both are taken in order
  // and each is reported.
  while (applyDueFault()) {
  }
}

KYVFrame* Device::produceKept() {
  for (;;) {
    uint64_t made;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      made = framesMade_++;
    }
    KYVFrame* frame = produce();
    if (frame == nullptr || !dropsFrame(setup_.faults, setup_.seed, made)) return frame;
    // A dropped camera frame has already used up its number in produce(), so the next one is
    // rendered with the number after it.
    deleteFrame(frame);
    fireEvent(KYV_WARNING, kEventFrameDropped);
  }
}

void Device::fireDueLiveEvent(std::unique_lock<std::mutex>& lock) {
  const uint32_t number = nextLiveEvent_++;
  lock.unlock();
  const std::string text = liveEventText(number, setup_.liveEvents.length);
  fireEvent(setup_.liveEvents.status, text.c_str());
  lock.lock();
}

KYVFrame* Device::produce() {
  if (setup_.stream) {
    // Read from the file as it is played: a frame found damaged now is
    // reported as a device reports trouble, through its callback.
    std::string warning;
    KYVFrame* frame = setup_.stream->next(setup_.loopStream, &warning);
    if (!warning.empty()) fireEvent(KYV_WARNING, warning.c_str());
    return frame;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  const uint32_t number = nextFrame_++;
  // Number and settings are copied together, so the rendering works on one consistent set while
  // setters stay free to run.
  const RenderSettings settings = render_;
  lock.unlock();
  return renderFrame(settings, number);
}

// Called with the mutex held; the caller must delete the returned frame. With a capacity of 2 and
// frames 1 and 2 queued, a frame 3 is itself returned under KYV_QUEUE_DROP_CURRENT, while the
// default returns 1 and keeps 2 and 3.
KYVFrame* Device::enqueue(KYVFrame* frame) {
  const size_t capacity = setup_.queueLength == 0 ? 1 : setup_.queueLength;
  KYVFrame* dropped = nullptr;
  switch (setup_.queueMode) {
    case KYV_QUEUE_DO_NOT_QUEUE:
      // Only the newest frame is kept, whatever the queue length.
      if (!queue_.empty()) {
        dropped = queue_.front();
        queue_.pop_front();
      }
      queue_.push_back(frame);
      break;
    case KYV_QUEUE_DROP_CURRENT:
      if (queue_.size() >= capacity) return frame;
      queue_.push_back(frame);
      break;
    default:
      if (queue_.size() >= capacity) {
        dropped = queue_.front();
        queue_.pop_front();
      }
      queue_.push_back(frame);
      break;
  }
  return dropped;
}

KYVStatus Device::getFrame(uint32_t timeoutMs, KYVFrame** frame) {
  applyDueFaults();
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_) return KYV_ERR_INVALID_HANDLE;
  // Tested before the queue, so frames queued before a loss are held back until the connection
  // returns.
  if (connected_ == 0) return KYV_ERR_NOT_CONNECTED;
  if (!threaded_) {
    if (inStall(setup_.faults, secondsOpen())) {
      // A stalled camera sends nothing until the stall ends; the grab waits
      // for it as long as its timeout allows.
      const double left = setup_.faults.stallAfter + setup_.faults.stallFor - secondsOpen();
      // Waits for the rest of the stall or the timeout, whichever is shorter. With stallAfter 2
      // and stallFor 3, a call at 4 s has 1 s left: a timeout of 500 ms runs out, one of 2000 ms
      // gets its frame after about a second.
      const std::chrono::duration<double> wait(left < timeoutMs / 1000.0 ? left
                                                                         : timeoutMs / 1000.0);
      arrived_.wait_for(lock, wait, [this] { return stopping_; });
      if (stopping_) return KYV_ERR_INVALID_HANDLE;
      if (inStall(setup_.faults, secondsOpen())) return KYV_ERR_TIMEOUT;
    }
    lock.unlock();
    *frame = produceKept();
    if (*frame != nullptr) return KYV_OK;
    // An ended stream sends nothing more, as a camera that has stopped.
    lock.lock();
    // Uses up the timeout, so a caller that polls an ended stream does not spin.
    arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return stopping_; });
    return stopping_ ? KYV_ERR_INVALID_HANDLE : KYV_ERR_TIMEOUT;
  }
  arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [this] { return !queue_.empty() || stopping_ || connected_ == 0; });
  if (!queue_.empty()) {
    *frame = queue_.front();
    // Once out of the queue the frame is no longer deleted by stop(); it belongs to the caller.
    queue_.pop_front();
    return KYV_OK;
  }
  if (stopping_) return KYV_ERR_INVALID_HANDLE;
  if (connected_ == 0) return KYV_ERR_NOT_CONNECTED;
  return KYV_ERR_TIMEOUT;
}

int32_t Device::queuedFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stays 0 for a device without a thread, since only run() queues frames.
  return static_cast<int32_t>(queue_.size());
}

KYVStatus Device::setFrameMode(uint32_t mode) {
  if (!frameModeKnown(mode)) return KYV_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(mutex_);
  // Takes effect with the next camera frame. A stream does not read render_ when it plays, so
  // there the setters change only what is reported back.
  render_.frameMode = mode;
  return KYV_OK;
}

KYVStatus Device::setIntegrationTime(uint32_t value) {
  if (!allowed(setup_.rangeChecks, kIntegrationTimeRange, value)) return KYV_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(mutex_);
  render_.integrationTime = value;
  return KYV_OK;
}

KYVStatus Device::getIntegrationTime(uint32_t* value) const {
  if (value == nullptr) return KYV_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(mutex_);
  *value = render_.integrationTime;
  return KYV_OK;
}

KYVStatus Device::setModulationFrequency(uint32_t value) {
  // Zero is refused even when the range checks are off.
  if (value == 0 || !allowed(setup_.rangeChecks, kModulationFrequencyRange, value))
    return KYV_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(mutex_);
  render_.modulationFrequency = value;
  return KYV_OK;
}

KYVStatus Device::getModulationFrequency(uint32_t* value) const {
  if (value == nullptr) return KYV_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(mutex_);
  *value = render_.modulationFrequency;
  return KYV_OK;
}

KYVStatus Device::setFrameRate(float value) {
  // Below the slowest rate a frame period (and a timestamp) would no longer
  // fit the clock's integers.
  if (!std::isfinite(value) || value < kyvstream::kMinFrameRate || value > kMaxFrameRate ||
      !allowed(setup_.rangeChecks, kFrameRateRange, value)) {
    return KYV_ERR_INVALID_ARGUMENT;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The frame already scheduled keeps its time; run() uses the new rate from the period after it.
  render_.frameRate = value;
  return KYV_OK;
}

KYVStatus Device::getFrameRate(float* value) const {
  if (value == nullptr) return KYV_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(mutex_);
  *value = render_.frameRate;
  return KYV_OK;
}

KYVStatus Device::setGlobalOffset(float value) {
  // The finite test is needed on its own, because allowed() accepts everything when the checks are
  // off.
  if (!std::isfinite(value) || !allowed(setup_.rangeChecks, kGlobalOffsetRange, value)) {
    return KYV_ERR_INVALID_ARGUMENT;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  render_.globalOffset = value;
  return KYV_OK;
}

KYVStatus Device::getGlobalOffset(float* value) const {
  if (value == nullptr) return KYV_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(mutex_);
  *value = render_.globalOffset;
  return KYV_OK;
}

KYVStatus Device::readRegister(uint32_t address, uint32_t* value) const {
  if (value == nullptr) return KYV_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(mutex_);
  // Looked up with find so that reading adds no entry; a register never written reads as 0.
  const auto it = registers_.find(address);
  *value = it == registers_.end() ? 0 : it->second;
  return KYV_OK;
}

KYVStatus Device::writeRegister(uint32_t address, uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  registers_[address] = value;
  return KYV_OK;
}

KYVStatus Device::setLibParam(int32_t number, float value) {
  std::lock_guard<std::mutex> lock(mutex_);
  libParams_[number] = value;
  return KYV_OK;
}

KYVStatus Device::getLibParam(int32_t number, float* value) const {
  if (value == nullptr) return KYV_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = libParams_.find(number);
  *value = it == libParams_.end() ? 0.0f : it->second;
  return KYV_OK;
}

uint8_t Device::connected() {
  applyDueFaults();
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}

void Device::setConnected(uint8_t connected) {
  bool changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Compared as yes or no, so going from 1 to 2 is no change and fires no event, though the new
    // value is stored.
    changed = (connected_ != 0) != (connected != 0);
    connected_ = connected;
  }
  wake_.notify_all();
  arrived_.notify_all();
  // A live device notices the change on its own thread, as a real library
  // notices a lost link in its receiver.
  if (changed && !threaded_) {
    fireEvent(connected != 0 ? KYV_OK : KYV_ERR_NOT_CONNECTED,
              connected != 0 ? kEventConnectionBack : kEventConnectionLost);
  }
}

void Device::setFirmware(int32_t major, int32_t minor, int32_t patch) {
  std::lock_guard<std::mutex> lock(mutex_);
  // setup_ is const, so firmware_ holds the copy that can change after opening.
  firmware_ = {{major, minor, patch}};
}

void Device::fillInfo(KYVDeviceInfo& info) const {
  std::lock_guard<std::mutex> lock(mutex_);
  info = KYVDeviceInfo{};
  info.serialNumber = setup_.serialNumber;
  info.deviceType = setup_.deviceType;
  copyText(info.pon, sizeof info.pon, setup_.pon);
  info.firmwareMajor = firmware_[0];
  info.firmwareMinor = firmware_[1];
  info.firmwarePatch = firmware_[2];
  copyText(info.name, sizeof info.name,
           setup_.stream ? "Kyvant simulated stream playback" : "Kyvant simulated camera");
}

KyvDeviceState Device::state() const {
  // One lock for all fields, so the snapshot never mixes values from before and after a setter.
  std::lock_guard<std::mutex> lock(mutex_);
  KyvDeviceState s{};
  s.deviceType = setup_.deviceType;
  s.frameMode = render_.frameMode;
  s.integrationTime = render_.integrationTime;
  s.modulationFrequency = render_.modulationFrequency;
  s.frameRate = render_.frameRate;
  s.globalOffset = render_.globalOffset;
  s.connected = connected_;
  for (size_t i = 0; i < 3; ++i) s.firmware[i] = firmware_[i];
  return s;
}

}  // namespace kyv
