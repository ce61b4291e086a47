#include "grab.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "frames/channels.h"
#include "frames/drop_counter.h"
#include "kyvant_frame_modes.h"
#include "outputs/output_file.h"
#include "outputs/outputs.h"
#include "outputs/png_file.h"
#include "outputs/writer_pool.h"
#include "session/errors.h"
#include "settings/params.h"
#include "settings/settings_file.h"
#include "wide_path.h"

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

// A stop is seen within this long while a grab waits for its frame.
constexpr long long kGrabSliceMs = 100;

// The run's folder, made when the first frame is in hand: the one given
// (an existing one only with --force), or the first free default name
// (date, time and a counter, so runs within one second differ).
Blocked makeFolder(const GrabOptions& options, std::string* folder, bool* created,
                   std::string* error) {
  if (!options.out.empty()) return createFolder(*folder, options.force, created, error);
  const std::string stem = defaultNameStem();
  for (int n = 1; n < 10000; ++n) {
    *folder = stem + "-" + std::to_string(n);
    if (createFolder(*folder, false, created, error) == Blocked::kNone) return Blocked::kNone;
    if (outputBlocked(*folder, Existing::kRefuse, error) == Blocked::kOther) return Blocked::kOther;
  }
  *error = "no free folder name " + stem + "-N";
  return Blocked::kOther;
}

bool setTimeout(Session* session, long long milliseconds) {
  return acq::setParam(session->module, session->instance, "grab_timeout",
                       acq::intValue(milliseconds)) == H_MSG_OK;
}

std::string modeText(int mode) {
  const char* name = kyvFrameModeName(mode);
  if (name == nullptr) return "unknown";
  return std::to_string(mode) + " (" + name + ")";
}

}  // namespace

void sliceGrabTimeout(Session* session) {
  std::vector<HostValue> value;
  if (acq::getParam(session->module, session->instance, "grab_timeout", &value) != H_MSG_OK ||
      value.empty() || value[0].type != H_TYPE_INT || value[0].value.l <= kGrabSliceMs) {
    clearModuleMessages();
    return;
  }
  const long long user = value[0].value.l;
  if (setTimeout(session, kGrabSliceMs)) session->grabTimeout = user;
  clearModuleMessages();
}

void restoreGrabTimeout(Session* session) {
  if (session->grabTimeout < 0) return;
  setTimeout(session, session->grabTimeout);
  session->grabTimeout = -1;
  clearModuleMessages();
}

bool progressWanted(bool quiet) {
  return !quiet && KYV_ISATTY(KYV_FILENO(stderr)) != 0;
}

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

int requestedMode(Session* session, const std::vector<std::string>& sets) {
  const int fromSettings = frameModeOfSettings(session, sets);
  return fromSettings >= 0 ? fromSettings : frameModeOf(session->keys, session->generic);
}

namespace {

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
  if (total != static_cast<int32_t>(out->images.size())) {
    out->numChannel.assign(out->images.size(), 1);
  }
  return code;
}

}  // namespace

Herror grabFrame(Session* session, bool async, bool noCounts, int mode, acq::GrabData* out) {
  if (session->grabTimeout < 0) return grabOnce(session, async, noCounts, mode, out);
  const auto start = std::chrono::steady_clock::now();
  long long slice = kGrabSliceMs;
  for (;;) {
    const Herror code = grabOnce(session, async, noCounts, mode, out);
    const long long waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
    const long long left = session->grabTimeout - waited;
    if (code != H_ERR_FG_TIMEOUT || interrupted() || left <= 0) {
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

namespace {

// A grabbed frame's images copied out of the host's buffers, so the host
// has them back at once and a writer may take its time.
struct FrameCopy {
  std::vector<HostImage> images;
  std::vector<std::vector<uint8_t>> pixels;
  std::vector<int32_t> numChannel;
};

std::shared_ptr<FrameCopy> copyFrame(const acq::GrabData& frame) {
  auto copy = std::make_shared<FrameCopy>();
  copy->images = frame.images;
  copy->numChannel = frame.numChannel;
  copy->pixels.resize(frame.images.size());
  for (size_t i = 0; i < frame.images.size(); ++i) {
    HostImage& image = copy->images[i];
    const size_t bytes = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) *
                         bytesPerPixel(image.kind);
    const auto* from = static_cast<const uint8_t*>(image.pixel);
    if (from != nullptr) copy->pixels[i].assign(from, from + bytes);
    image.pixel = copy->pixels[i].empty() ? nullptr : copy->pixels[i].data();
    image.owner = nullptr;
  }
  return copy;
}

// The times of single grabs, for the summary: minimum, median and 99th
// percentile (nearest rank), in milliseconds.
std::string grabTimesText(std::vector<double> ms) {
  if (ms.empty()) return "none";
  std::sort(ms.begin(), ms.end());
  const auto rank = [&](double p) {
    const size_t at = static_cast<size_t>(std::ceil(p * static_cast<double>(ms.size())));
    return ms[std::min(ms.size(), std::max<size_t>(at, 1)) - 1];
  };
  char text[128];
  std::snprintf(text, sizeof text, "min %.3f ms, median %.3f ms, p99 %.3f ms, max %.3f ms",
                ms.front(), rank(0.5), rank(0.99), ms.back());
  return text;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int runGrab(Session* session, const GrabOptions& options) {
  // From the start, so a stop during the open ends the process at once,
  // and one later ends in a closed device and a summary.
  watchStopSignals();
  const bool files = !options.noFiles;
  std::string folder = options.out;
  std::string problem;
  const Blocked blocked = files && !folder.empty()
                              ? outputBlocked(folder, Existing::kRefuse, &problem)
                              : Blocked::kNone;
  if (blocked != Blocked::kNone) {
    std::error_code ignored;
    if (blocked != Blocked::kTaken) {
      std::fprintf(stderr, "kyvant: %s\n", problem.c_str());
      return kExitFailed;
    }
    if (!options.force) {
      std::fprintf(stderr, "kyvant: %s; give another --out or --force\n", problem.c_str());
      return kExitUsage;
    }
    if (!std::filesystem::is_directory(widepath::fsPath(folder), ignored)) {
      std::fprintf(stderr, "kyvant: %s is not a folder\n", folder.c_str());
      return kExitFailed;
    }
    // A file there that cannot be replaced would leave the folder with
    // files of two runs: refused before any work.
    const std::string held = heldFileIn(folder);
    if (!held.empty()) {
      std::fprintf(stderr,
                   "kyvant: %s is held by another program, so the folder cannot take this run "
                   "whole; close it there or give another --out\n",
                   held.c_str());
      return kExitFailed;
    }
  }
  {
    StopAtOnce whileOpening;
    if (openSession(session, withFrameQueue(session, options.generic)) != kExitOk) {
      return kExitFailed;
    }
  }
  std::vector<std::string> sets = options.sets;
  if (!options.load.empty()) {
    std::vector<std::string> loaded;
    if (!loadSettings(options.load, &loaded)) return kExitUsage;
    sets.insert(sets.begin(), loaded.begin(), loaded.end());
  }
  const int settings = applySettings(session, sets, options.quiet);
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
  const Existing existing = options.force ? Existing::kReplaceRegularFile : Existing::kRefuse;
  OutputOptions out{folder, options.ascii, existing};
  const bool progress = progressWanted(options.quiet);
  const int writers = options.jobs > 0 ? options.jobs : defaultWriters();
  std::unique_ptr<WriterPool> pool;
  if (files) pool = std::make_unique<WriterPool>(writers, writers, existing);
  startDropCount();
  if (options.async) acq::grabStartAsync(session->module, session->instance, -1.0);
  sliceGrabTimeout(session);
  bool folderMade = false;

  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point firstFrame, lastFrame;
  int grabbed = 0, fitted = -1, dropped = 0;
  std::vector<double> grabMs;
  grabMs.reserve(static_cast<size_t>(std::min(options.frames, 1000000)));
  std::vector<std::string> channelLines;
  int status = kExitOk;
  for (int f = 0; f < options.frames && !interrupted(); ++f) {
    acq::GrabData frame;
    clearModuleMessages();
    const auto before = std::chrono::steady_clock::now();
    const Herror code = f == 0 ? grabFirstFrame(session, options.async, options.noCounts, mode,
                                                &frame, &dropped, !sets.empty())
                               : grabFrame(session, options.async, options.noCounts, mode, &frame);
    lastFrame = std::chrono::steady_clock::now();
    if (code != H_MSG_OK) {
      acq::releaseImages(&frame.images);
      if (!interrupted()) status = reportFailure("grab of frame " + std::to_string(f), code);
      break;
    }
    if (!session->modeMismatch.empty()) {
      std::fprintf(stderr, "kyvant: %s\n", session->modeMismatch.c_str());
      status = kExitFailed;
      break;
    }
    if (f == 0 && files) {
      // The folder only once there is something to put in it.
      std::string error;
      const Blocked made = makeFolder(options, &folder, &folderMade, &error);
      if (made != Blocked::kNone) {
        acq::releaseImages(&frame.images);
        std::fprintf(stderr, "kyvant: %s\n", error.c_str());
        status = made == Blocked::kTaken ? kExitUsage : kExitFailed;
        break;
      }
      out.folder = folder;
    }
    grabMs.push_back(std::chrono::duration<double, std::milli>(lastFrame - before).count());
    if (f == 0) {
      firstFrame = lastFrame;
      fitted = fittingMode(mode, frame.images, frame.numChannel);
      for (const Channel& c : groupChannels(mode, frame.images, frame.numChannel)) {
        char line[128];
        std::snprintf(line, sizeof line, "  %-10s %-8s %d x %d", c.kind.c_str(),
                      typeName(c).c_str(), c.planes.empty() ? 0 : c.planes[0]->width,
                      c.planes.empty() ? 0 : c.planes[0]->height);
        channelLines.push_back(line);
      }
    }
    std::shared_ptr<FrameCopy> copy;
    if (files) copy = copyFrame(frame);
    acq::releaseImages(&frame.images);
    if (files) {
      const bool taken = pool->submit([copy, mode, f, &out] {
        const std::vector<Channel> channels = groupChannels(mode, copy->images, copy->numChannel);
        return writeFrame(out, f, channels);
      });
      if (!taken) break;
    }
    ++grabbed;
    if (progress) {
      const double s = secondsSince(start);
      std::fprintf(stderr, "\rframe %d/%d  %.1f frames/s ", f + 1, options.frames,
                   s > 0 ? (f + 1) / s : 0.0);
    }
  }
  if (progress) std::fprintf(stderr, "\n");
  const double seconds = secondsSince(start);
  restoreGrabTimeout(session);
  if (!options.save.empty() && !saveSettings(session, options.save) && status == kExitOk) {
    status = kExitFailed;
  }
  const Herror closed = closeSession(session);
  stopDropCount();
  const int64_t cameraDrops = droppedFrames();
  double lastFiles = 0;
  if (pool) {
    // The frames grabbed before a Ctrl-C or a failed grab are still written.
    if (!pool->finish()) {
      std::fprintf(stderr, "kyvant: %s\n", pool->failedFile().c_str());
      if (status == kExitOk) status = kExitFailed;
    }
    // A run that wrote nothing leaves nothing.
    if (folderMade && pool->filesWritten() == 0) removeEmptyFolder(folder);
    lastFiles = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastFrame).count();
  }
  if (interrupted()) {
    std::fprintf(stderr, "kyvant: stopped by %s after %d of %d frames; device closed\n", stopName(),
                 grabbed, options.frames);
    if (status == kExitOk) status = stoppedExit();
  }
  if (closed != H_MSG_OK && status == kExitOk) status = reportFailure("close", closed);
  if (!options.quiet) {
    std::printf("grabbed %d frames in %.2f s (%.1f frames/s), frame mode %s\n", grabbed, seconds,
                seconds > 0 ? grabbed / seconds : 0.0, modeText(fitted).c_str());
    const double paced = std::chrono::duration<double>(lastFrame - firstFrame).count();
    const bool paceKnown = grabbed > 1 && paced > 0;
    if (rateKnown) {
      std::printf("camera frame_rate %s frames/s", valueText(rate[0]).c_str());
      if (paceKnown) {
        std::printf("; reached %.1f frames/s from the first frame to the last",
                    (grabbed - 1) / paced);
      }
      std::printf("\n");
    }
    std::printf("frames dropped by the camera: %lld\n", static_cast<long long>(cameraDrops));
    if (dropped > 0) {
      std::printf(
          "skipped %d frames first, of another frame mode or still queued: a live camera "
          "queues frames made before the settings took effect\n",
          dropped);
    }
    std::printf("grab times: %s\n", grabTimesText(grabMs).c_str());
    std::printf("channels per frame: %zu\n", channelLines.size());
    for (const std::string& line : channelLines) std::printf("%s\n", line.c_str());
    if (pool) {
      if (pool->waits() == 0) {
        std::printf("writers: %d, they kept up (the grab loop never waited for them)\n", writers);
      } else {
        std::printf(
            "writers: %d, behind: the grab loop waited for them %lld times, %.2f s in all\n",
            writers, static_cast<long long>(pool->waits()), pool->waitedSeconds());
      }
      if (pool->filesWritten() > 0) {
        std::printf("files written: %lld in %s%s; the last whole %.2f s after the last grab\n",
                    static_cast<long long>(pool->filesWritten()), folder.c_str(),
                    pngAvailable() ? "" : " (no PNG in this build: raw NumPy files and PLY only)",
                    lastFiles);
      } else {
        std::printf("files written: none\n");
      }
    } else {
      std::printf("files written: none (--no-files)\n");
    }
  }
  return status;
}

}  // namespace tool
