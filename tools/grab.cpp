/*
 * Grabs the requested number of frames into a folder and prints a summary. runGrab settles the
 * folder before it touches the camera, then opens the session, applies the settings and works out
 * the frame mode, which steers both the check of the first frame and the naming of the channels.
 * Each frame is grabbed, grouped into channels, written and released before the next one. The
 * signal handler only sets a flag that the loop reads between frames, so a Ctrl-C during the loop
 * still passes through the close and the summary.
 */
#include "grab.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "channels.h"
#include "errors.h"
#include "outputs.h"
#include "params.h"
#include "png_file.h"

#if defined(_WIN32)
#include <io.h>
#define KYV_ISATTY(fd) _isatty(fd)
#define KYV_FILENO(f) _fileno(f)
#else
#include <unistd.h>
#define KYV_ISATTY(fd) isatty(fd)
#define KYV_FILENO(f) fileno(f)
#endif

namespace tool {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onInterrupt(int) {
  stopRequested = 1;
}

// The name is exact to the second only: another run started within that second in the same
// directory gets the same folder and is refused by runGrab unless --force is given.
std::string defaultFolder() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  // The Windows function takes the result first, localtime_r the time first.
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char name[64];
  std::strftime(name, sizeof name, "kyvant-%Y%m%d-%H%M%S", &local);
  return name;
}

// Indexed by the mode number, so the order matters, and the bounds 0 to 11 in modeText must change
// together with these twelve entries.
const char* const kModeNames[] = {"CurrentConfig", "DistAmp",      "DistAmpFlags",   "XYZ",
                                  "XYZAmp",        "DistAmpColor", "XYZAmpFlags",    "RawPhases",
                                  "Intensities",   "DistColor",    "DistAmpBalance", "XYZColor"};

std::string modeText(int mode) {
  if (mode < 0 || mode > 11) return "unknown";
  return std::to_string(mode) + " (" + kModeNames[mode] + ")";
}

}  // namespace

bool interrupted() {
  return stopRequested != 0;
}

void watchInterrupt() {
  stopRequested = 0;
  std::signal(SIGINT, onInterrupt);
#if defined(SIGBREAK)
  // Ctrl-Break, and what a console sends a process group of its own.
  std::signal(SIGBREAK, onInterrupt);
#endif
}

bool progressWanted(bool quiet) {
  return !quiet && KYV_ISATTY(KYV_FILENO(stderr)) != 0;
}

// A frame mode among the sets wins over one in the open entries, because the sets are applied
// after the open; a negative number means the sets name none.
int requestedMode(Session* session, const std::vector<std::string>& sets) {
  const int fromSettings = frameModeOfSettings(session, sets);
  return fromSettings >= 0 ? fromSettings : frameModeOf(session->keys, session->generic);
}

Herror grabFrame(Session* session, bool async, bool noCounts, int mode, acq::GrabData* out) {
  if (!noCounts) {
    return async ? acq::grabDataAsync(session->module, session->instance, -1.0, out)
                 : acq::grabData(session->module, session->instance, out);
  }
  const Herror code = async ? acq::grabAsync(session->module, session->instance, -1.0, &out->images)
                            : acq::grab(session->module, session->instance, &out->images);
  if (code != H_MSG_OK) return code;
  // Without the module's counts, the frame mode's own channel list says
  // which images belong together; where it does not fit, one image a channel.
  out->numChannel = modeImageCounts(fittingMode(mode, out->images, modeImageCounts(mode)));
  // The counts must add up to the images at hand. Counts of 1, 1 and 3 make 5: with 5 images they
  // stay, with 4 they become 1, 1, 1, 1. An empty list adds up to 0 and is replaced the same way.
  int32_t total = 0;
  for (int32_t c : out->numChannel) total += c;
  if (total != static_cast<int32_t>(out->images.size())) {
    out->numChannel.assign(out->images.size(), 1);
  }
  return code;
}

// Grabs again while a good frame fits another mode than the one asked for, as such frames may date
// from before the mode was set. A negative mode turns the check off. After 16 dropped frames the
// 17th is returned whatever it fits, still with H_MSG_OK, so the caller has to work out the mode
// of what it got.
Herror grabFirstFrame(Session* session, bool async, bool noCounts, int mode, acq::GrabData* out,
                      int* dropped) {
  constexpr int kMostDropped = 16;
  *dropped = 0;
  for (;;) {
    const Herror code = grabFrame(session, async, noCounts, mode, out);
    if (code != H_MSG_OK || mode < 0 || *dropped >= kMostDropped ||
        fittingMode(mode, out->images, out->numChannel) == mode) {
      return code;
    }
    acq::releaseImages(&out->images);
    *out = acq::GrabData{};
    ++*dropped;
  }
}

int runGrab(Session* session, const GrabOptions& options) {
  // From the start, so a Ctrl-C during the open still ends in a closed
  // device and a summary.
  watchInterrupt();
  const std::string folder = options.out.empty() ? defaultFolder() : options.out;
  std::error_code error;
  // When this test itself fails it yields false, and create_directories below then reports the
  // trouble. With --force an existing folder is no error there either.
  if (std::filesystem::exists(folder, error) && !options.force) {
    std::fprintf(stderr, "kyvant: %s exists already; give another --out or --force\n",
                 folder.c_str());
    return kExitUsage;
  }
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "kyvant: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
    return kExitFailed;
  }
  if (openSession(session, options.generic) != kExitOk) return kExitFailed;
  const int settings = applySettings(session, options.sets, options.quiet);
  if (settings != kExitOk) return settings;
  if (session->extras.setLiveAcquisition == nullptr && !options.quiet) {
    std::fprintf(stderr,
                 "kyvant: note: the device library has no live-acquisition switch (not the "
                 "stand-in); frames come as it delivers them\n");
  }
  const int mode = requestedMode(session, options.sets);
  std::vector<HostValue> rate;
  const bool rateKnown =
      acq::getParam(session->module, session->instance, "frame_rate", &rate) == H_MSG_OK &&
      !rate.empty() && rate[0].type == H_TYPE_DOUBLE;
  clearModuleMessages();
  OutputOptions out{folder, options.ascii};
  const bool progress = progressWanted(options.quiet);
  // Started before the clock, so the start-up is not counted in the frame rate.
  if (options.async) acq::grabStartAsync(session->module, session->instance, -1.0);

  const auto start = std::chrono::steady_clock::now();
  int files = 0, grabbed = 0, fitted = -1, dropped = 0;
  std::vector<std::string> channelLines;
  int status = kExitOk;
  for (int f = 0; f < options.frames && !interrupted(); ++f) {
    acq::GrabData frame;
    clearModuleMessages();
    const Herror code =
        f == 0 ? grabFirstFrame(session, options.async, options.noCounts, mode, &frame, &dropped)
               : grabFrame(session, options.async, options.noCounts, mode, &frame);
    // A failed grab may have left images in the frame, so they are released here too. The break,
    // unlike a return, still reaches closeSession.
    if (code != H_MSG_OK) {
      acq::releaseImages(&frame.images);
      status = reportFailure("grab of frame " + std::to_string(f), code);
      break;
    }
    // The channels hold pointers into frame.images, so the images may be released only after
    // writeFrame is done with them. The summary lines are copied out as text for the same reason.
    const std::vector<Channel> channels = groupChannels(mode, frame.images, frame.numChannel);
    if (f == 0) {
      fitted = fittingMode(mode, frame.images, frame.numChannel);
      for (const Channel& c : channels) {
        char line[128];
        std::snprintf(line, sizeof line, "  %-10s %-8s %d x %d", c.kind.c_str(),
                      typeName(c).c_str(), c.planes.empty() ? 0 : c.planes[0]->width,
                      c.planes.empty() ? 0 : c.planes[0]->height);
        channelLines.push_back(line);
      }
    }
    std::string failed;
    const bool written = writeFrame(out, f, channels, &files, &failed);
    acq::releaseImages(&frame.images);
    if (!written) {
      std::fprintf(stderr, "kyvant: cannot write %s\n", failed.c_str());
      status = kExitFailed;
      break;
    }
    // Counted only once written, so a frame that could not be saved is missing from the summary's
    // number.
    ++grabbed;
    if (progress) {
      const double s =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "\rframe %d/%d  %.1f frames/s ", f + 1, options.frames,
                   s > 0 ? (f + 1) / s : 0.0);
    }
  }
  if (progress) std::fprintf(stderr, "\n");
  // Taken before the close, so the rate covers grabbing and writing but not closing the device.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Herror closed = closeSession(session);
  if (interrupted()) {
    std::fprintf(stderr, "kyvant: stopped by Ctrl-C after %d of %d frames; device closed\n",
                 grabbed, options.frames);
    // An earlier failure keeps its own status. An interrupt gives kExitFailed even when it came
    // after the last frame, and a close error below is reported only if nothing went wrong before
    // it.
    if (status == kExitOk) status = kExitFailed;
  }
  if (closed != H_MSG_OK && status == kExitOk) status = reportFailure("close", closed);
  if (!options.quiet) {
    std::printf("grabbed %d frames in %.2f s (%.1f frames/s), frame mode %s\n", grabbed, seconds,
                seconds > 0 ? grabbed / seconds : 0.0, modeText(fitted).c_str());
    if (rateKnown) std::printf("camera frame_rate %s frames/s\n", valueText(rate[0]).c_str());
    if (dropped > 0) {
      std::printf("dropped %d frames made before the frame mode was set\n", dropped);
    }
    std::printf("channels per frame: %zu\n", channelLines.size());
    for (const std::string& line : channelLines) std::printf("%s\n", line.c_str());
    std::printf("files written: %d in %s%s\n", files, folder.c_str(),
                pngAvailable() ? "" : " (no PNG in this build: raw NumPy files and PLY only)");
  }
  return status;
}

}  // namespace tool
