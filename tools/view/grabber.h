// The viewer's grab thread: grabs through the module at the camera's pace,
// hands every frame to the server as one encoded message, keeps the last
// frame for snapshots, appends frames to a recording, and keeps the figures
// and the last failure for the page. Every other call into the module goes
// through withModule(), so the module serves one caller at a time, as a
// host program's single thread would call it, and its messages belong to
// the call that printed them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "failure.h"
#include "frames/channels.h"
#include "kyvant_stream_io.h"
#include "outputs/output_file.h"
#include "session/session.h"

namespace view {

using Message = std::shared_ptr<const std::vector<uint8_t>>;

struct Figures {
  uint64_t frames = 0;    // grabbed since the start
  double grabRate = 0;    // frames per second over the last seconds
  double cameraRate = 0;  // the camera's frame_rate, 0 when unknown
  uint64_t dropped = 0;   // "Frame dropped" events since the start
  int mode = -1;          // the frame mode of the last frame
  bool failing = false;   // the last grab failed
  Failure failure;        // the last failure (kept after recovery)
  uint64_t failures = 0;
  bool recording = false;
  std::string recordFile;  // the last recording's file
  uint64_t recordedFrames = 0;
  std::string recordError;  // why the last recording stopped early
  // The connection to the camera: lost now (and not back yet), when it was
  // last lost and when it last came back (wall-clock milliseconds, 0:
  // never), how often it was lost, and how often the viewer opened the
  // camera again because it did not come back by itself.
  bool connectionLost = false;
  double lostAtMs = 0;
  double backAtMs = 0;
  uint64_t losses = 0;
  uint64_t reopens = 0;
};

class Grabber {
 public:
  // `mode` is the frame mode asked for at the start (-1: as the device has
  // it); `paced` makes the thread keep the camera's frame rate itself, for
  // devices that deliver a frame as soon as one is asked for (stream
  // files); a live camera's grab waits for its next frame.
  Grabber(tool::Session* session, int mode, bool paced);
  ~Grabber();
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  void start(std::function<void(Message)> onFrame);
  // Stops and joins the thread; ends a recording.
  void stop();

  template <typename Fn>
  auto withModule(Fn&& fn) {
    std::lock_guard<std::mutex> lock(module_);
    return fn(session_);
  }
  // What the frames now are to be (after a frame_mode setting).
  void setRequestedMode(int mode) { requestedMode_ = mode; }
  // The settings a camera opened again gets: those of the command line
  // (before start) and each one the page set since (lock held by caller).
  void setStartSettings(std::vector<std::string> sets) { startSettings_ = std::move(sets); }
  void rememberSetting(const std::string& name, const HostValue& value);
  // Whether the device delivers frames of `mode` (lock held by caller). A
  // live camera switches; a stream holds the mode it was recorded in: one
  // frame is taken to see, and when it is of another mode, *held says so
  // as kyvant grab says it and the module is set back to the mode in force.
  bool modeHeld(tool::Session* session, int mode, std::string* held);
  // The camera's frame rate, read through the module (lock held by caller).
  void readFrameRate(tool::Session* session);

  Figures figures() const;

  // Writes the last frame's files as kyvant grab does, into a new folder
  // below `parent`. False with *error when there is no frame or a file
  // fails.
  bool snapshot(const std::string& parent, std::string* folder, int* files, std::string* error);
  // Starts appending frames to a new stream file below `parent`.
  bool startRecording(const std::string& parent, std::string* file, std::string* error);
  // Ends the recording: the header then announces the frames written.
  void stopRecording();

 private:
  void run();
  // A grab found the connection lost: the loss is noted, a recording ends
  // whole at its last frame, and a camera that is not back by itself
  // within a while is let go, to be opened again.
  void connectionLost();
  void connectionBack();
  // One try to open the camera again with its entries and settings.
  void reopen();
  void publish(acq::GrabData&& frame, double grabTimeMs);
  void fail(const Failure& failure);
  void record(const std::vector<tool::Channel>& channels, int mode);
  void finishRecording();  // with recordMutex_ held

  tool::Session* session_;
  std::atomic<int> requestedMode_;
  bool paced_;
  std::function<void(Message)> onFrame_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex wake_;
  std::condition_variable wakeUp_;

  std::mutex module_;
  // Guarded by module_.
  std::vector<std::string> startSettings_;
  struct Setting {
    std::string name;
    HostValue value;
    std::string text;  // a string value's own copy
  };
  std::vector<Setting> pageSettings_;
  // The grab thread's own.
  bool lost_ = false;
  std::chrono::steady_clock::time_point lostSince_;

  mutable std::mutex figuresMutex_;
  Figures figures_;
  std::deque<std::chrono::steady_clock::time_point> times_;

  std::mutex frameMutex_;
  acq::GrabData last_;
  int lastMode_ = -1;
  uint32_t lastNumber_ = 0;

  std::mutex recordMutex_;
  std::unique_ptr<tool::OutputFile> recordFile_;
  std::unique_ptr<kyvstream::Writer> recordWriter_;
  uint32_t recorded_ = 0;
  int recordMode_ = -1;
  float recordRate_ = 40.0f;
};

}  // namespace view
