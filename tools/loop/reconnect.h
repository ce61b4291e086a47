// A camera that goes away during a run (a pulled cable, a switch that
// reboots): the grab that finds the connection lost ends the run, its
// frames kept whole, or, where the user asked for it, the tool lets the
// camera go, waits and opens it again with the same entries and settings,
// a bounded number of times, and the run goes on. Every loss is kept for
// the summary: when it happened and how the camera came back, if it did.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "session/session.h"

namespace tool {

struct ReconnectOptions {
  bool enabled = false;
  int tries = 10;            // opens tried after each loss
  double waitSeconds = 1.0;  // before each of them
};

struct ConnectionLoss {
  int frames = 0;         // frames in hand when the connection was lost
  double lostAfter = 0;   // seconds from the start of the run
  std::string timeOfDay;  // the local time it was seen, HH:MM:SS
  int tries = 0;          // opens tried
  bool back = false;      // one of them succeeded
  double backAfter = 0;   // seconds from the start of the run, when back
};

// The module's code for a device the library reports as not connected.
bool connectionLost(Herror code);

// A loss seen now, after `frames` frames of a run that started at `start`.
ConnectionLoss lossNow(int frames, std::chrono::steady_clock::time_point start);

// Closes the camera and opens it again with the entries it was opened with
// and `sets` applied, waiting before each try; a stop signal ends the
// waiting. True when the camera is open again; otherwise it is closed.
bool reopenSession(Session* session, const std::vector<std::string>& sets,
                   const ReconnectOptions& options, std::chrono::steady_clock::time_point start,
                   ConnectionLoss* loss);

// A lost connection seen by a run: says so with the module's messages and,
// with options.enabled, closes the camera and opens it again (its grab
// timeout sliced again); true when the run can go on. *loss keeps the tries.
bool lostAndBack(Session* session, const std::vector<std::string>& sets,
                 const ReconnectOptions& options, std::chrono::steady_clock::time_point start,
                 ConnectionLoss* loss);

// The settings saved after a run, unless the camera is gone (said so).
bool saveAfterRun(Session* session, const std::string& path, bool force);

// One line per loss for the summary ("connection lost after 40 frames, 1.02 s
// into the run (at 14:03:11); open again at the first try, 1.55 s into the
// run"); none when nothing was lost.
std::vector<std::string> lossLines(const std::vector<ConnectionLoss>& losses);

}  // namespace tool
