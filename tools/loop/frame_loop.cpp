/*
 * Drives a run of frames and hands each one to the caller's callback. runFrameLoop uses
 * grabFirstFrame after every open, including a reopening, and grabFrame otherwise; it releases the
 * images itself and returns the outcome in a LoopRun. grabFrame repeats short grabs until the
 * user's timeout is used up, with that timeout kept in session->grabTimeout, where a negative
 * value means no slicing. For a stop to be seen within a grab, sliceGrabTimeout therefore has to
 * run before the loop, and restoreGrabTimeout puts the camera's own value back. A lost connection
 * goes to lostAndBack, which decides whether the same frame is tried again.
 */
#include "frame_loop.h"

#include <algorithm>
#include <cstdio>

#include "frames/channels.h"
#include "session/errors.h"
#include "session/stop_signal.h"

#if defined(_WIN32)
#include <io.h>
#define KYV_ISATTY(fd) _isatty(fd)
#define KYV_FILENO(f) _fileno(f)
#else
#include <unistd.h>
#define KYV_ISATTY(fd) isatty(fd)
#define KYV_FILENO(f) fileno(f)
#endif

#include "kyvant_frame_modes.h"

namespace tool {

namespace {

// A stop is seen within this long while a grab waits for its frame.
constexpr long long kGrabSliceMs = 100;

bool setTimeout(Session* session, long long milliseconds) {
  return acq::setParam(session->module, session->instance, "grab_timeout",
                       acq::intValue(milliseconds)) == H_MSG_OK;
}

Herror grabOnce(Session* session, bool async, bool noCounts, int mode, acq::GrabData* out) {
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
  int32_t total = 0;
  for (int32_t c : out->numChannel) total += c;
  // Counts that do not cover the images exactly are useless for grouping; an empty list, with a
  // sum of 0, also ends here as soon as there is an image.
  if (total != static_cast<int32_t>(out->images.size())) {
    out->numChannel.assign(out->images.size(), 1);
  }
  return code;
}

}  // namespace

std::string modeText(int mode) {
  const char* name = kyvFrameModeName(mode);
  if (name == nullptr) return "unknown";
  return std::to_string(mode) + " (" + name + ")";
}

// Slicing is left off when the timeout cannot be read, is no integer or is already 100 ms or less;
// grabFrame then makes one plain grab. A timeout of 5000 becomes 100 in the camera and 5000 in the
// session.
void sliceGrabTimeout(Session* session) {
  std::vector<HostValue> value;
  if (acq::getParam(session->module, session->instance, "grab_timeout", &value) != H_MSG_OK ||
      value.empty() || value[0].type != H_TYPE_INT || value[0].value.l <= kGrabSliceMs) {
    clearModuleMessages();
    return;
  }
  const long long user = value[0].value.l;
  // Kept only if the camera took the slice; otherwise grabFrame would count slices that the camera
  // does not follow.
  if (setTimeout(session, kGrabSliceMs)) session->grabTimeout = user;
  clearModuleMessages();
}

void restoreGrabTimeout(Session* session) {
  if (session->grabTimeout < 0) return;
  setTimeout(session, session->grabTimeout);
  // Marks slicing as off, so a second call does nothing and grabFrame leaves the timeout alone.
  session->grabTimeout = -1;
  clearModuleMessages();
}

bool progressWanted(bool quiet) {
  return !quiet && KYV_ISATTY(KYV_FILENO(stderr)) != 0;
}

// The module is loaded first because session->keys is needed to recognise the entries. Setting
// either queue key is enough to leave both to the user; if the load fails, the entries come back
// unchanged.
std::vector<std::string> withFrameQueue(Session* session, std::vector<std::string> entries) {
  if (loadModule(session) != kExitOk) return entries;
  for (const std::string& entry : entries) {
    const int k = keyOfEntry(session->keys, entry);
    if (k < 0) continue;
    const std::string& key = session->keys[static_cast<size_t>(k)].key;
    if (key == "frame_queue_length" || key == "frame_queue_mode") return entries;
  }
  entries.push_back("frame_queue_length=" + std::to_string(kFrameQueue));
  entries.push_back("frame_queue_mode=1");
  return entries;
}

Herror grabFrame(Session* session, bool async, bool noCounts, int mode, acq::GrabData* out) {
  if (session->grabTimeout < 0) return grabOnce(session, async, noCounts, mode, out);
  const auto start = std::chrono::steady_clock::now();
  long long slice = kGrabSliceMs;
  for (;;) {
    const Herror code = grabOnce(session, async, noCounts, mode, out);
    const long long waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
    // Measured from the start of the call, so time spent between slices counts too. With a timeout
    // of 250 ms, the slices end at about 100 and 200, the third is cut to 50, and the timeout is
    // then returned.
    const long long left = session->grabTimeout - waited;
    // A stop comes back as the plain timeout code, so callers must ask interrupted() before they
    // report a failure.
    if (code != H_ERR_FG_TIMEOUT || interrupted() || left <= 0) {
      // A shortened slice would otherwise stay in the camera and cut the first wait of the next
      // call.
      if (slice != kGrabSliceMs) setTimeout(session, kGrabSliceMs);
      return code;
    }
    acq::releaseImages(&out->images);
    *out = acq::GrabData{};
    clearModuleMessages();
    // The last slice waits just what is left of the user's timeout.
    if (left < slice) {
      slice = left;
      setTimeout(session, slice);
    }
  }
}

// Frames are skipped for two separate reasons: they arrive too quickly to be new, or they fit
// another mode. A lasting mismatch still returns H_MSG_OK, but with the images released and
// session->modeMismatch filled, so the caller must check that text before using the frame.
Herror grabFirstFrame(Session* session, bool async, bool noCounts, int mode, acq::GrabData* out,
                      int* dropped, bool afterSettings) {
  constexpr int kMostDropped = 16;
  // A queued frame comes in the time of its conversion; a new one only
  // after waiting for the camera.
  constexpr std::chrono::microseconds kQueued(1000);
  *dropped = 0;
  int queued = 0;
  session->modeMismatch.clear();
  // Only a live camera queues frames made before a setting took effect; a
  // stream holds what it was recorded with, and skipping would hide it.
  const bool playback = playsStream(session->keys, session->generic);
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    const Herror code = grabFrame(session, async, noCounts, mode, out);
    // A frame back after 0.4 ms counts as queued, one after 20 ms as new. The limit of 33, one
    // more than the queue holds, keeps a source that always answers within a millisecond from
    // being skipped forever.
    if (code == H_MSG_OK && afterSettings && !playback && queued < kFrameQueue + 1 &&
        std::chrono::steady_clock::now() - start < kQueued) {
      // Waiting in the queue: made before the run's settings took effect.
      acq::releaseImages(&out->images);
      *out = acq::GrabData{};
      ++queued;
      ++*dropped;
      continue;
    }
    if (code != H_MSG_OK || mode < 0) return code;
    const int fits = fittingMode(mode, out->images, out->numChannel);
    if (fits == mode) return code;
    // Only frames skipped for their mode count towards the 16; a long queue would otherwise use up
    // the allowance before the mode was ever compared.
    if (playback || *dropped - queued >= kMostDropped) {
      const std::string held = fits >= 0 ? "frames of frame mode " + modeText(fits)
                                         : "frames of " + std::to_string(out->images.size()) +
                                               " images that fit no frame mode";
      session->modeMismatch =
          playback
              ? "frame mode " + modeText(mode) + " was asked for, but the stream holds " + held +
                    "; play it without a frame mode, or record it again in " + modeText(mode)
              : "frame mode " + modeText(mode) + " was asked for, but after " +
                    std::to_string(*dropped - queued) +
                    " skipped frames the camera still delivers " + held;
      acq::releaseImages(&out->images);
      *out = acq::GrabData{};
      return code;
    }
    acq::releaseImages(&out->images);
    *out = acq::GrabData{};
    ++*dropped;
  }
}

LoopRun runFrameLoop(Session* session, const LoopRequest& request, const TakeFrame& take) {
  LoopRun run;
  run.start = std::chrono::steady_clock::now();
  // The cap keeps a huge frame count from claiming memory up front; beyond a million entries the
  // vector grows as usual.
  run.grabMs.reserve(static_cast<size_t>(std::min(request.frames, 1000000)));
  bool fresh = true;  // the next grab is the first since the camera was opened
  for (int f = 0; f < request.frames && !interrupted(); ++f) {
    acq::GrabData frame;
    clearModuleMessages();
    const auto before = std::chrono::steady_clock::now();
    int skipped = 0;
    const Herror code =
        fresh ? grabFirstFrame(session, request.async, request.noCounts, request.mode, &frame,
                               &skipped, request.afterSettings)
              : grabFrame(session, request.async, request.noCounts, request.mode, &frame);
    run.skipped += skipped;
    fresh = false;
    run.last = std::chrono::steady_clock::now();
    if (code != H_MSG_OK && connectionLost(code) && !interrupted()) {
      acq::releaseImages(&frame.images);
      run.losses.push_back(lossNow(run.taken, run.start));
      if (lostAndBack(session, request.sets, request.reconnect, run.start, &run.losses.back())) {
        // The loop starts asynchronous grabbing only here, for the camera just opened again; the
        // start for the first camera is left to the caller.
        if (request.async) acq::grabStartAsync(session->module, session->instance, -1.0);
        fresh = true;
        --f;  // this frame again, from the camera opened again
        continue;
      }
      // After a stop, end stays kAll here, and the last lines of the function turn it into
      // kStopped.
      if (!interrupted()) {
        run.end = LoopEnd::kConnectionLost;
        run.status = kExitConnectionLost;
      }
      break;
    }
    if (code != H_MSG_OK) {
      acq::releaseImages(&frame.images);
      if (!interrupted()) {
        run.end = LoopEnd::kGrabFailed;
        run.status = reportFailure("grab of frame " + std::to_string(f), code);
      }
      break;
    }
    if (!session->modeMismatch.empty()) {
      acq::releaseImages(&frame.images);
      std::fprintf(stderr, "kyvant: %s\n", session->modeMismatch.c_str());
      run.end = LoopEnd::kModeMismatch;
      run.status = kExitFailed;
      break;
    }
    // Tied to the frame number and not to fresh, so a reconnect later in the run does not move the
    // time of the first frame.
    if (f == 0) run.first = run.last;
    // The images are released as soon as the callback returns, so it must not keep pointers to
    // them.
    const bool taken = take(f, frame);
    acq::releaseImages(&frame.images);
    if (!taken) {
      run.end = LoopEnd::kRefused;
      break;
    }
    // Leaves out the callback's time; after an open it includes the frames that grabFirstFrame
    // skipped.
    run.grabMs.push_back(std::chrono::duration<double, std::milli>(run.last - before).count());
    ++run.taken;
    if (request.progress) {
      const double s =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - run.start).count();
      std::fprintf(stderr, "\rframe %d/%d  %.1f frames/s ", f + 1, request.frames,
                   s > 0 ? (f + 1) / s : 0.0);
    }
  }
  if (request.progress) std::fprintf(stderr, "\n");
  // Only kAll is replaced, so a failure or refusal found earlier keeps its kind even if a stop
  // follows.
  if (run.end == LoopEnd::kAll && interrupted()) run.end = LoopEnd::kStopped;
  return run;
}

}  // namespace tool
