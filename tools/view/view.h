// kyvant view: the device opened through the module as grab opens it, a
// grab thread at the camera's pace, and a page served on loopback (or on
// --listen) with every channel, the point cloud, the settings, record and
// snapshot. The first line on standard output is the page's address with
// the run's token; Ctrl-C or SIGTERM stops the grabbing, closes the device
// and ends the server.
#pragma once

#include <string>
#include <vector>

#include "session/session.h"

namespace view {

struct ViewOptions {
  std::vector<std::string> generic;
  std::vector<std::string> sets;  // NAME=VALUE, applied after open
  int port = 0;                   // 0: a free port the system picks
  std::string listen = "127.0.0.1";
  bool open = false;      // hand the address to the desktop's browser
  std::string out = ".";  // snapshots and recordings go below it
};

int runView(tool::Session* session, const ViewOptions& options);

}  // namespace view
