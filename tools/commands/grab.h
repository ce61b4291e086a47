// Grabbing frames through the module: the loop with its progress line and
// stop signals, the files of every frame, and the summary.
#pragma once

#include <string>
#include <vector>

#include "session/session.h"
#include "session/stop_signal.h"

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
};

int runGrab(Session* session, const GrabOptions& options);

// True when standard error is a terminal (the progress line goes there).
bool progressWanted(bool quiet);

// The entries with a frame queue of the camera's, where they ask for none:
// kFrameQueue frames (0.2 s at 160 frames/s), the oldest dropped when it
// is full, so a busy moment of the host costs no frame. A device library
// keeps one frame by default, enough for a host that wants the newest
// frame, not for one that writes every frame. Loads the module.
constexpr int kFrameQueue = 32;
std::vector<std::string> withFrameQueue(Session* session, std::vector<std::string> entries);

// The frame mode a session asks for through its Generic entries or its
// settings, -1 when neither says.
int requestedMode(Session* session, const std::vector<std::string>& sets);

// A grab waits for its frame in slices of the session's grab_timeout, so a
// stop signal is seen within one slice: the user's grab_timeout is read
// and kept, the module is given the slice, and restore gives the value
// back (before the settings are read or saved, and before the close).
void sliceGrabTimeout(Session* session);
void restoreGrabTimeout(Session* session);

// One grab with the per-channel counts (or, with noCounts, without them,
// the counts then taken from the frame mode's channel list). A timeout of
// a slice is tried again until the user's grab_timeout has passed or a
// stop was asked for; the module's own answer is returned.
Herror grabFrame(Session* session, bool async, bool noCounts, int mode, acq::GrabData* out);
// The first frame of a run: frames that do not fit the requested frame mode
// were made before the setting took effect (a camera queues frames) and are
// dropped, a few at most; *dropped counts them. After settings
// (`afterSettings`), a frame handed over at once was also waiting in the
// queue, made before them, and is dropped too: the run starts with a frame
// the camera made after its settings.
Herror grabFirstFrame(Session* session, bool async, bool noCounts, int mode, acq::GrabData* out,
                      int* dropped, bool afterSettings = false);

}  // namespace tool
