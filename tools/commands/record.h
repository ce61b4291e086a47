// Recording a stream file (the device stand-in's format, which device type
// 15 plays back) through the module from whatever camera the Generic
// entries open, or rendered by the simulated camera itself.
#pragma once

#include <string>
#include <vector>

#include "frames/channels.h"
#include "kyvant_stream_io.h"
#include "loop/reconnect.h"
#include "session/session.h"

namespace tool {

struct RecordOptions {
  std::vector<std::string> generic;
  std::vector<std::string> sets;
  std::string load;  // a settings file applied after open, before the sets
  std::string save;  // where the readable settings are saved after the run
  std::string out;
  int frames = 50;
  int mode = -1;       // Generic frame_mode, -1: as the entries say
  double rate = 0.0;   // frame_rate set after open, 0: as the camera runs
  bool force = false;  // replace an existing regular file, once the recording is whole
  bool simulated = false;
  bool quiet = false;
  ReconnectOptions reconnect;
};

int runRecord(Session* session, const RecordOptions& options);

}  // namespace tool
