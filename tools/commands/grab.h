// grab: frames through the module (the frame loop, loop/frame_loop.h),
// the files of every frame through the writers, and the summary.
#pragma once

#include <string>
#include <vector>

#include "loop/reconnect.h"
#include "session/session.h"

namespace tool {

struct GrabOptions {
  std::vector<std::string> generic;
  std::vector<std::string> sets;  // NAME=VALUE, applied after open
  std::string load;               // a settings file applied after open, before the sets
  std::string save;               // where the readable settings are saved after the run
  int frames = 10;
  std::string out;  // empty: a new folder named by date, time and a counter
  bool force = false;
  bool async = false;
  bool noCounts = false;  // grab without the per-channel counts
  bool ascii = false;
  bool quiet = false;
  int jobs = 0;          // writer threads; 0: one per core
  bool noFiles = false;  // grab only: the module's and the camera's pace
  ReconnectOptions reconnect;
};

int runGrab(Session* session, const GrabOptions& options);

}  // namespace tool
