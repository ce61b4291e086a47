/*
 * Runs one thread that grabs frames, encodes each for the browsers, adds it to a running recording
 * and keeps the newest for snapshots. When grabs fail with a lost connection, the same thread
 * waits, closes the session and tries to reopen it with the start settings and then the page's.
 * module_ guards the session, recordMutex_ the recording, frameMutex_ the last frame and
 * figuresMutex_ the figures. figuresMutex_ is taken last and held briefly, so code that holds it
 * must not call a method that locks it again.
 */
#include "grabber.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frame_message.h"
#include "frames/drop_counter.h"
#include "kyvant_stream_format.h"
#include "kyvant_stream_io.h"
#include "loop/frame_loop.h"
#include "loop/reconnect.h"
#include "new_files.h"
#include "outputs/output_file.h"
#include "outputs/outputs.h"
#include "session/errors.h"
#include "settings/params.h"
#include "stream/stream_frames.h"
#include "wide_path.h"

namespace view {

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock time, for stamps that a page can show as dates. Intervals are measured with the
// steady Clock instead, which does not jump when the system time is set.
double nowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

constexpr auto kRetryAfterFailure = std::chrono::milliseconds(200);
// A lost connection that does not come back by itself within this long is
// given up: the camera is closed and opened again, a try a second.
constexpr auto kBackByItself = std::chrono::seconds(2);
constexpr auto kReopenEvery = std::chrono::seconds(1);
// 41 time stamps span 40 intervals: if they cover exactly one second, the rate is 40 / 1 = 40
// frames a second.
constexpr size_t kRateWindow = 41;

}  // namespace

// With paced set, run() waits out the frame period itself and modeHeld() tries a new mode on a
// real frame; without it both are skipped.
Grabber::Grabber(tool::Session* session, int mode, bool paced)
    : session_(session), requestedMode_(mode), paced_(paced) {}

Grabber::~Grabber() {
  stop();
}

// The callback and the camera rate must be in place before the thread starts, since run() uses
// both without waiting for them. The callback runs on the grab thread, so a slow one delays the
// next grab.
void Grabber::start(std::function<void(Message)> onFrame) {
  onFrame_ = std::move(onFrame);
  tool::startDropCount();
  {
    std::lock_guard<std::mutex> lock(module_);
    readFrameRate(session_);
  }
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void Grabber::stop() {
  {
    // Set under wake_ so that a waiting thread cannot test the flag, miss the notification and
    // then sleep its full time.
    std::lock_guard<std::mutex> lock(wake_);
    stopping_ = true;
  }
  wakeUp_.notify_all();
  // The thread must have ended before the recording is closed and the last images are released, or
  // it could still publish a frame. joinable() lets the destructor call stop() again after an
  // explicit stop.
  if (thread_.joinable()) thread_.join();
  tool::stopDropCount();
  stopRecording();
  std::lock_guard<std::mutex> lock(frameMutex_);
  acq::releaseImages(&last_.images);
}

// The caller holds the module's lock. A rate that is missing, not a real or not above 0 is stored
// as 0, meaning unknown; the pacing and the recording then fall back to 40.
void Grabber::readFrameRate(tool::Session* session) {
  std::vector<HostValue> rate;
  const bool known =
      acq::getParam(session->module, session->instance, "frame_rate", &rate) == H_MSG_OK &&
      !rate.empty() && rate[0].type == H_TYPE_DOUBLE && rate[0].value.d > 0;
  tool::clearModuleMessages();
  std::lock_guard<std::mutex> lock(figuresMutex_);
  figures_.cameraRate = known ? rate[0].value.d : 0.0;
}

// Grabs a trial frame in the new mode and looks for a mismatch noted in the session; the caller
// holds the module's lock. On a mismatch it hands out the text, sets the mode of the last
// published frame again if there was one, and returns false.
bool Grabber::modeHeld(tool::Session* session, int mode, std::string* held) {
  if (!paced_ || mode < 0) return true;
  acq::GrabData frame;
  int dropped = 0;
  const Herror code = tool::grabFirstFrame(session, false, false, mode, &frame, &dropped);
  acq::releaseImages(&frame.images);
  tool::clearModuleMessages();
  // A failed grab says nothing of the mode; the grab thread reports it.
  if (code != H_MSG_OK || session->modeMismatch.empty()) return true;
  *held = session->modeMismatch;
  // Cleared once handed over, so that the next check does not find this old mismatch.
  session->modeMismatch.clear();
  const int inForce = figures().mode;
  if (inForce >= 0) {
    acq::setParam(session->module, session->instance, "frame_mode", acq::intValue(inForce));
    tool::clearModuleMessages();
  }
  return false;
}

Figures Grabber::figures() const {
  std::lock_guard<std::mutex> lock(figuresMutex_);
  Figures copy = figures_;
  // Drops are counted outside figures_, so the number is filled into the copy at each call.
  copy.dropped = static_cast<uint64_t>(tool::droppedFrames());
  return copy;
}

// A HostValue only points to its text, so the text is copied beside it. A known name is
// overwritten in its place and a new one goes to the end, which gives the order in which reopen()
// sets them.
void Grabber::rememberSetting(const std::string& name, const HostValue& value) {
  Setting setting{name, value,
                  value.type == H_TYPE_STRING && value.value.s != nullptr
                      ? std::string(value.value.s)
                      : std::string()};
  for (Setting& kept : pageSettings_) {
    if (kept.name == name) kept = setting;
  }
  const bool known = std::any_of(pageSettings_.begin(), pageSettings_.end(),
                                 [&](const Setting& kept) { return kept.name == name; });
  if (!known) pageSettings_.push_back(setting);
}

// Called for each grab that fails with a lost connection. The first call notes the time and ends a
// recording; later ones do nothing until kBackByItself has passed, then close the session so that
// run() turns to reopening.
void Grabber::connectionLost() {
  const auto now = Clock::now();
  if (!lost_) {
    lost_ = true;
    lostSince_ = now;
    {
      std::lock_guard<std::mutex> lock(figuresMutex_);
      figures_.connectionLost = true;
      figures_.lostAtMs = nowMs();
      ++figures_.losses;
    }
    std::lock_guard<std::mutex> lock(recordMutex_);
    if (recordFile_ != nullptr) {
      {
        // This inner block releases figuresMutex_ before finishRecording(), which locks it itself
        // and would otherwise deadlock.
        std::lock_guard<std::mutex> figuresLock(figuresMutex_);
        figures_.recordError = "the connection was lost; the recording ends at its last frame";
      }
      finishRecording();
    }
    return;
  }
  if (now - lostSince_ < kBackByItself) return;
  std::lock_guard<std::mutex> lock(module_);
  if (session_->instance == nullptr) return;
  tool::closeSession(session_);
  tool::clearModuleMessages();
  std::fprintf(stderr, "kyvant: the connection did not come back; opening the camera again\n");
}

// Called after a good grab, not after a mere reopen: until a frame arrives, the connection still
// counts as lost.
void Grabber::connectionBack() {
  lost_ = false;
  std::lock_guard<std::mutex> lock(figuresMutex_);
  figures_.connectionLost = false;
  figures_.backAtMs = nowMs();
}

// Makes one try and leaves the session closed on failure; run() sees that and tries again after
// kReopenEvery.
void Grabber::reopen() {
  std::lock_guard<std::mutex> lock(module_);
  // A copy, because openSession() is given the very session that holds this list.
  const std::vector<std::string> entries = session_->generic;
  if (tool::openSession(session_, entries) != tool::kExitOk) return;
  bool set = tool::applySettings(session_, startSettings_, true) == tool::kExitOk;
  for (const Setting& kept : pageSettings_) {
    HostValue value = kept.value;
    // The pointer saved with the setting may no longer be valid, so it is aimed at the text kept
    // beside it.
    if (value.type == H_TYPE_STRING) value.value.s = kept.text.c_str();
    // After the first refusal the remaining settings are not sent, since the session is closed
    // again anyway.
    set = set &&
          acq::setParam(session_->module, session_->instance, kept.name.c_str(), value) == H_MSG_OK;
  }
  tool::clearModuleMessages();
  if (!set) {
    // A camera that refuses its own settings is not the one the page shows.
    tool::closeSession(session_);
    return;
  }
  readFrameRate(session_);
  std::lock_guard<std::mutex> figuresLock(figuresMutex_);
  ++figures_.reopens;
  std::fprintf(stderr, "kyvant: the camera is open again\n");
}

// Each round either tries to reopen a closed camera or grabs one frame. The module's lock is held
// only for the check and the grab, so requests from the page get their turn between rounds.
void Grabber::run() {
  while (!stopping_) {
    bool closed;
    {
      std::lock_guard<std::mutex> lock(module_);
      closed = session_->instance == nullptr;
    }
    if (closed) {
      // Let go after a lost connection: a try to open it again a second.
      std::unique_lock<std::mutex> lock(wake_);
      if (wakeUp_.wait_for(lock, kReopenEvery, [this] { return stopping_.load(); })) break;
      lock.unlock();
      reopen();
      continue;
    }
    acq::GrabData frame;
    Herror code;
    Failure failure;
    const auto start = Clock::now();
    {
      std::lock_guard<std::mutex> lock(module_);
      tool::clearModuleMessages();
      code = tool::grabFrame(session_, false, false, requestedMode_, &frame);
      // The messages must be read under the same lock as the grab, before another call can clear
      // or add to them.
      if (code != H_MSG_OK) failure = failureOf("grab", code);
    }
    if (code != H_MSG_OK) {
      acq::releaseImages(&frame.images);
      fail(failure);
      if (tool::connectionLost(code)) connectionLost();
      // A timeout has waited already; anything else is not retried at once.
      if (code != H_ERR_FG_TIMEOUT) {
        std::unique_lock<std::mutex> lock(wake_);
        wakeUp_.wait_for(lock, kRetryAfterFailure, [this] { return stopping_.load(); });
      }
      continue;
    }
    if (lost_) connectionBack();
    publish(std::move(frame), nowMs());
    double rate;
    {
      std::lock_guard<std::mutex> lock(figuresMutex_);
      rate = figures_.cameraRate;
    }
    if (rate <= 0) rate = 40.0;
    // The wait runs to start + period, so the grab's own time is included: at 40 frames a second
    // the period is 25 ms, and a grab of 10 ms leaves 15 ms to wait.
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    // A live camera paces the grabs itself: waiting here too would only
    // leave its next frame ageing in the queue.
    if (paced_) {
      std::unique_lock<std::mutex> lock(wake_);
      wakeUp_.wait_until(lock, start + period, [this] { return stopping_.load(); });
    }
  }
}

// Takes over the frame's images. They are needed for the encoding and the recording, so the frame
// moves into last_ only at the end, after the images held there have been released.
void Grabber::publish(acq::GrabData&& frame, double grabTimeMs) {
  const int mode = tool::fittingMode(requestedMode_, frame.images, frame.numChannel);
  const std::vector<tool::Channel> channels =
      tool::groupChannels(requestedMode_, frame.images, frame.numChannel);
  uint32_t number;
  {
    std::lock_guard<std::mutex> lock(figuresMutex_);
    // Taken before the increment, so the first frame has number 0.
    number = static_cast<uint32_t>(figures_.frames);
    ++figures_.frames;
    figures_.mode = mode;
    figures_.failing = false;
    const auto now = Clock::now();
    times_.push_back(now);
    while (times_.size() > kRateWindow) times_.pop_front();
    const double span = std::chrono::duration<double>(now - times_.front()).count();
    // The first frame has no interval, its span is 0, and the rate stays 0 instead of dividing by
    // zero.
    figures_.grabRate = span > 0 ? static_cast<double>(times_.size() - 1) / span : 0.0;
  }
  FrameInfo info;
  info.number = number;
  info.mode = mode;
  info.grabTimeMs = grabTimeMs;
  auto message = std::make_shared<const std::vector<uint8_t>>(encodeFrame(info, channels));
  if (onFrame_) onFrame_(std::move(message));
  record(channels, mode);
  std::lock_guard<std::mutex> lock(frameMutex_);
  acq::releaseImages(&last_.images);
  last_ = std::move(frame);
  // Kept with the frame, so a later snapshot groups its images by the mode they were grabbed
  // under, even if the requested mode has changed since.
  lastMode_ = requestedMode_;
  lastNumber_ = number;
}

void Grabber::fail(const Failure& failure) {
  bool changed;
  {
    std::lock_guard<std::mutex> lock(figuresMutex_);
    // Only the first failure after a good frame, or one with a different code, is printed; a
    // camera failing in a row would otherwise flood the output. The count still rises each time.
    changed = !figures_.failing || figures_.failure.code != failure.code;
    figures_.failing = true;
    figures_.failure = failure;
    ++figures_.failures;
  }
  if (changed) {
    std::fprintf(stderr, "kyvant: grab failed: %s\n", tool::describeCode(failure.code).c_str());
    if (!failure.message.empty()) std::fprintf(stderr, "  %s\n", failure.message.c_str());
  }
}

bool Grabber::snapshot(const std::string& parent, std::string* folder, int* files,
                       std::string* error) {
  // Held until the files are written, so the images cannot be released meanwhile; publish() waits
  // for it at its last step.
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (last_.images.empty()) {
    *error = "no frame grabbed yet";
    return false;
  }
  *folder = newFolder(parent, error);
  if (folder->empty()) return false;
  const std::vector<tool::Channel> channels =
      tool::groupChannels(lastMode_, last_.images, last_.numChannel);
  tool::OutputOptions options;
  options.folder = *folder;
  const tool::JobFiles written = tool::writeFrame(options, static_cast<int>(lastNumber_), channels);
  *files = 0;
  bool placed = written.failed.empty();
  // Files are written under temporary names and then moved into place one by one. After the first
  // failure the remaining temporaries are deleted, while files already placed stay and are counted
  // in *files.
  for (const auto& [temporary, path] : written.renames) {
    std::string failed;
    if (!placed) {
      std::error_code ignored;  // the snapshot's own, never whole
      std::filesystem::remove(widepath::fsPath(temporary), ignored);
    } else if (tool::placeFile(temporary, path, tool::Existing::kRefuse, &failed)) {
      ++*files;
    } else {
      placed = false;
      *error = failed;
    }
  }
  if (!written.failed.empty()) *error = written.failed;
  return placed;
}

bool Grabber::startRecording(const std::string& parent, std::string* file, std::string* error) {
  std::lock_guard<std::mutex> lock(recordMutex_);
  if (recordFile_ != nullptr) {
    *error = "a recording is running already";
    return false;
  }
  auto out = std::make_unique<tool::OutputFile>();
  if (!newOutput(parent, ".vstr", out.get(), error)) return false;
  *file = out->path();
  float rate;
  {
    std::lock_guard<std::mutex> figuresLock(figuresMutex_);
    rate = figures_.cameraRate > 0 ? static_cast<float>(figures_.cameraRate) : 40.0f;
    // A rate outside the limits of the stream format is pulled to the nearest one.
    rate = std::min(std::max(rate, kyvstream::kMinFrameRate), kyvstream::kMaxFrameRate);
    figures_.recording = true;
    figures_.recordFile = *file;
    figures_.recordedFrames = 0;
    figures_.recordError.clear();
  }
  // Until the end the header announces the most frames a stream holds, so
  // a recording cut short reads as its whole frames; the count and the
  // mode are written when it ends.
  auto writer = std::make_unique<kyvstream::Writer>(out->stream());
  if (!writer->begin(0, rate, kyvstream::kMaxFrames)) {
    *error = out->failure();
    std::lock_guard<std::mutex> figuresLock(figuresMutex_);
    figures_.recording = false;
    return false;
  }
  recordFile_ = std::move(out);
  recordWriter_ = std::move(writer);
  recorded_ = 0;
  // -1 means no mode yet: the first frame written decides it.
  recordMode_ = -1;
  recordRate_ = rate;
  return true;
}

// Runs on the grab thread for each published frame and returns at once when nothing is recorded. A
// frame that was written returns early; a changed mode, a full file or a write error sets the
// reason and ends the recording below.
void Grabber::record(const std::vector<tool::Channel>& channels, int mode) {
  std::lock_guard<std::mutex> lock(recordMutex_);
  if (recordFile_ == nullptr) return;
  // A stream file holds one frame mode: a switch ends the recording.
  if (recordMode_ >= 0 && mode != recordMode_) {
    std::lock_guard<std::mutex> figuresLock(figuresMutex_);
    figures_.recordError = "the frame mode changed; the recording ended before it";
  } else {
    if (recorded_ < kyvstream::kMaxFrames &&
        tool::writeStreamFrame(*recordWriter_, recorded_, recordRate_, channels)) {
      recordMode_ = mode;
      ++recorded_;
      std::lock_guard<std::mutex> figuresLock(figuresMutex_);
      figures_.recordedFrames = recorded_;
      return;
    }
    std::lock_guard<std::mutex> figuresLock(figuresMutex_);
    figures_.recordError =
        recorded_ < kyvstream::kMaxFrames
            ? "cannot write the file: " + std::string(std::strerror(recordWriter_->error()))
            : "the most frames a stream file holds";
  }
  finishRecording();
}

void Grabber::stopRecording() {
  std::lock_guard<std::mutex> lock(recordMutex_);
  finishRecording();
}

// The caller holds recordMutex_ and must not hold figuresMutex_. Both members are moved out first,
// so the recording counts as over however the rest goes. A reason already in recordError is kept,
// as it tells why the recording ended.
void Grabber::finishRecording() {
  if (recordFile_ == nullptr) return;
  std::unique_ptr<tool::OutputFile> out = std::move(recordFile_);
  std::unique_ptr<kyvstream::Writer> writer = std::move(recordWriter_);
  std::lock_guard<std::mutex> figuresLock(figuresMutex_);
  figures_.recording = false;
  if (recorded_ == 0) {
    // A stream holds at least one frame: nothing is left of this one.
    out->drop();
    figures_.recordFile.clear();
    if (figures_.recordError.empty()) figures_.recordError = "no frame was recorded";
    return;
  }
  // The header announces the frames written and their mode, and the file
  // takes its name only when whole.
  const bool ok =
      writer->header(recorded_, static_cast<uint32_t>(recordMode_ < 0 ? 0 : recordMode_)) &&
      writer->flush() && out->commit();
  if (!ok) {
    if (figures_.recordError.empty()) figures_.recordError = out->error();
    figures_.recordFile.clear();
    out->drop();
  }
}

}  // namespace view
