// The frame loop that grab and record share: each frame grabbed (the first
// after the queued frames of a live camera, and checked against the frame
// mode asked for), handed to the command, counted and timed, with a stop
// seen between frames and within a grab; a failure of the grab said here,
// once, and how the loop ended given back as a value.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "reconnect.h"
#include "session/session.h"

namespace tool {

// Frames the device library queues for a run (unless the entries say).
constexpr int kFrameQueue = 32;
// The entries with the run's queue added where they set none.
std::vector<std::string> withFrameQueue(Session* session, std::vector<std::string> entries);

// A progress line on standard error: not with -q, and only on a terminal.
bool progressWanted(bool quiet);

// The grab timeout cut into slices, so a stop is seen within one; the
// user's timeout is kept as a whole across the slices, and put back.
void sliceGrabTimeout(Session* session);
void restoreGrabTimeout(Session* session);

// One frame, with the module's per-channel counts unless noCounts.
Herror grabFrame(Session* session, bool async, bool noCounts, int mode, acq::GrabData* out);
// The first frame of a run: frames still queued from before the settings
// (afterSettings) and frames of another mode than `mode` are skipped and
// counted in *dropped; a stream of another mode, or a camera that keeps
// delivering one, leaves session->modeMismatch saying so.
Herror grabFirstFrame(Session* session, bool async, bool noCounts, int mode, acq::GrabData* out,
                      int* dropped, bool afterSettings = false);

// "5 (DistAmpColor)", or "unknown".
std::string modeText(int mode);

// How a loop ended; each command answers each kind its own way.
enum class LoopEnd {
  kAll,             // every frame asked for was taken
  kStopped,         // a stop signal ended it
  kGrabFailed,      // a grab failed (said here)
  kModeMismatch,    // the frames are of another mode than asked for (said here)
  kRefused,         // the command did not take a frame (it has said why)
  kConnectionLost,  // the camera's connection was lost and did not come back (said here)
};

struct LoopRequest {
  int frames = 0;
  int mode = -1;  // the frame mode asked for; -1: any
  bool async = false;
  bool noCounts = false;
  bool afterSettings = false;  // settings were set after the open
  bool progress = false;       // the progress line
  // After a lost connection: the camera opened again with these settings,
  // and the run goes on where it stopped.
  ReconnectOptions reconnect;
  std::vector<std::string> sets;
};

struct LoopRun {
  LoopEnd end = LoopEnd::kAll;
  int status = 0;   // the exit status a failure said here asks for
  int taken = 0;    // frames the command took
  int skipped = 0;  // frames skipped before the first
  std::vector<double> grabMs;
  std::chrono::steady_clock::time_point start, first, last;  // the loop's start, grabs
  std::vector<ConnectionLoss> losses;
};

// Takes frame `f`; false ends the loop as kRefused. The loop gives the
// images back to the host afterwards.
using TakeFrame = std::function<bool(int f, const acq::GrabData& frame)>;

LoopRun runFrameLoop(Session* session, const LoopRequest& request, const TakeFrame& take);

}  // namespace tool
