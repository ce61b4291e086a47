#include "grab.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "frames/channels.h"
#include "frames/drop_counter.h"
#include "loop/frame_loop.h"
#include "outputs/folder_claim.h"
#include "outputs/output_file.h"
#include "outputs/outputs.h"
#include "outputs/png_file.h"
#include "outputs/writer_pool.h"
#include "session/errors.h"
#include "session/stop_signal.h"
#include "settings/params.h"
#include "settings/settings_file.h"
#include "wide_path.h"

namespace tool {

namespace {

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

// Where the frames go: the folder, made with the first frame, and the
// writer pool; the first frame's mode and channels, for the summary.
struct Files {
  std::string folder;
  bool made = false;
  // The folder's claim: taken before the open for an existing folder, at
  // the first frame for one this run makes.
  FolderClaim* claim = nullptr;
  bool claimed = false;
  OutputOptions out;
  int writers = 0;
  std::unique_ptr<WriterPool> pool;
  int fitted = -1;
  std::vector<std::string> channelLines;
  int status = kExitOk;  // the folder refused
};

// The --out given, checked before the camera is opened: an existing one
// only with --force, only a folder, and only when no other run of the tool
// holds it (*claimed: it is this run's now). kExitOk when the run may go on.
int checkOut(const GrabOptions& options, FolderClaim* claim, bool* claimed) {
  std::string problem;
  const Blocked blocked = !options.noFiles && !options.out.empty()
                              ? outputBlocked(options.out, Existing::kRefuse, &problem)
                              : Blocked::kNone;
  if (blocked == Blocked::kNone) return kExitOk;
  if (blocked != Blocked::kTaken) {
    std::fprintf(stderr, "kyvant: %s\n", problem.c_str());
    return kExitFailed;
  }
  if (!options.force) {
    std::fprintf(stderr, "kyvant: %s; give another --out or --force\n", problem.c_str());
    return kExitUsage;
  }
  std::error_code ignored;
  if (!std::filesystem::is_directory(widepath::fsPath(options.out), ignored)) {
    std::fprintf(stderr, "kyvant: %s is not a folder\n", options.out.c_str());
    return kExitFailed;
  }
  // Another run of the tool in the folder is told as such first.
  if (!claim->claim(options.out, &problem)) {
    std::fprintf(stderr, "kyvant: %s\n", problem.c_str());
    return kExitFailed;
  }
  *claimed = true;
  // A file there that cannot be replaced would leave the folder with
  // files of two runs: refused before any work.
  const std::string held = heldFileIn(options.out);
  if (!held.empty()) {
    std::fprintf(stderr,
                 "kyvant: %s is held by another program, so the folder cannot take this run "
                 "whole; close it there or give another --out\n",
                 held.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

// The camera opened with the run's queue, the settings file and --set
// applied (*sets: what was set). kExitOk, or the exit status.
int openForGrab(Session* session, const GrabOptions& options, std::vector<std::string>* sets) {
  // The settings file's target and the file to load are checked before the
  // camera opens: a refusal costs no open and no frame.
  *sets = options.sets;
  const int files = settingsForOpen(session, {options.save, options.load, options.force}, sets);
  if (files != kExitOk) return files;
  {
    StopAtOnce whileOpening;
    if (openSession(session, withFrameQueue(session, options.generic)) != kExitOk) {
      return kExitFailed;
    }
  }
  const int settings = applySettings(session, *sets, options.quiet);
  if (settings != kExitOk) return settings;
  return kExitOk;
}

// Frame f into the files: the folder made with the first, the frame copied
// out of the host's images and handed to the writers. False ends the run.
bool takeFrame(const GrabOptions& options, int mode, int f, const acq::GrabData& frame,
               Files* files) {
  if (f == 0 && files->pool) {
    // The folder only once there is something to put in it.
    std::string error;
    const Blocked made = makeFolder(options, &files->folder, &files->made, &error);
    if (made != Blocked::kNone) {
      std::fprintf(stderr, "kyvant: %s\n", error.c_str());
      files->status = made == Blocked::kTaken ? kExitUsage : kExitFailed;
      return false;
    }
    if (!files->claimed && !files->claim->claim(files->folder, &error)) {
      std::fprintf(stderr, "kyvant: %s\n", error.c_str());
      files->status = kExitFailed;
      return false;
    }
    files->claimed = true;
    files->out.folder = files->folder;
  }
  if (f == 0) {
    files->fitted = fittingMode(mode, frame.images, frame.numChannel);
    for (const Channel& c : groupChannels(mode, frame.images, frame.numChannel)) {
      char line[128];
      std::snprintf(line, sizeof line, "  %-10s %-8s %d x %d", c.kind.c_str(), typeName(c).c_str(),
                    c.planes.empty() ? 0 : c.planes[0]->width,
                    c.planes.empty() ? 0 : c.planes[0]->height);
      files->channelLines.push_back(line);
    }
  }
  if (!files->pool) return true;
  const std::shared_ptr<FrameCopy> copy = copyFrame(frame);
  const OutputOptions* out = &files->out;
  return files->pool->submit([copy, mode, f, out] {
    const std::vector<Channel> channels = groupChannels(mode, copy->images, copy->numChannel);
    return writeFrame(*out, f, channels);
  });
}

// What a run did, for its summary.
struct GrabReport {
  LoopRun run;
  double seconds = 0;
  bool rateKnown = false;
  HostValue rate{};
  int64_t cameraDrops = 0;
  double lastFiles = 0;  // from the last grab to the last whole file
};

void printFiles(const Files& files, double lastFiles) {
  if (!files.pool) {
    std::printf("files written: none (--no-files)\n");
    return;
  }
  const WriterPool& pool = *files.pool;
  if (pool.waits() == 0) {
    std::printf("writers: %d, they kept up (the grab loop never waited for them)\n", files.writers);
  } else {
    std::printf("writers: %d, behind: the grab loop waited for them %lld times, %.2f s in all\n",
                files.writers, static_cast<long long>(pool.waits()), pool.waitedSeconds());
  }
  if (pool.filesWritten() == 0) {
    std::printf("files written: none\n");
    return;
  }
  std::printf("files written: %lld in %s%s; the last whole %.2f s after the last grab\n",
              static_cast<long long>(pool.filesWritten()), files.folder.c_str(),
              pngAvailable() ? "" : " (no PNG in this build: raw NumPy files and PLY only)",
              lastFiles);
}

void printSummary(const GrabReport& report, const Files& files) {
  const LoopRun& run = report.run;
  const double seconds = report.seconds;
  std::printf("grabbed %d frames in %.2f s (%.1f frames/s), frame mode %s\n", run.taken, seconds,
              seconds > 0 ? run.taken / seconds : 0.0, modeText(files.fitted).c_str());
  for (const std::string& line : lossLines(run.losses)) std::printf("%s\n", line.c_str());
  const double paced = std::chrono::duration<double>(run.last - run.first).count();
  if (report.rateKnown) {
    std::printf("camera frame_rate %s frames/s", valueText(report.rate).c_str());
    if (run.taken > 1 && paced > 0) {
      std::printf("; reached %.1f frames/s from the first frame to the last",
                  (run.taken - 1) / paced);
    }
    std::printf("\n");
  }
  std::printf("frames dropped by the camera: %lld\n", static_cast<long long>(report.cameraDrops));
  if (run.skipped > 0) {
    std::printf(
        "skipped %d frames first, of another frame mode or still queued: a live camera "
        "queues frames made before the settings took effect\n",
        run.skipped);
  }
  std::printf("grab times: %s\n", grabTimesText(run.grabMs).c_str());
  std::printf("channels per frame: %zu\n", files.channelLines.size());
  for (const std::string& line : files.channelLines) std::printf("%s\n", line.c_str());
  printFiles(files, report.lastFiles);
}

// The exit status the loop's end asks for, before the files and the close.
int statusOfLoop(const LoopRun& run, const Files& files) {
  switch (run.end) {
    case LoopEnd::kGrabFailed:
    case LoopEnd::kModeMismatch:
    case LoopEnd::kConnectionLost:
      return run.status;
    case LoopEnd::kRefused:
      return files.status;  // kExitOk when the writers refused: finish says why
    case LoopEnd::kAll:
    case LoopEnd::kStopped:
      break;
  }
  return kExitOk;
}

// The run's files: where they go and how they are placed, every frame's
// files passing the folder's claim first.
void prepareFiles(const GrabOptions& options, FolderClaim* claim, bool claimed, Files* files) {
  const Existing existing = options.force ? Existing::kReplaceRegularFile : Existing::kRefuse;
  files->claim = claim;
  files->claimed = claimed;
  files->folder = options.out;
  files->out = OutputOptions{files->folder, options.ascii, existing};
  files->writers = options.jobs > 0 ? options.jobs : defaultWriters();
  if (options.noFiles) return;
  files->pool =
      std::make_unique<WriterPool>(files->writers, files->writers,
                                   [claim, existing](const JobFiles& frame, std::string* failed) {
                                     std::vector<std::string> paths;
                                     for (const auto& rename : frame.renames)
                                       paths.push_back(rename.second);
                                     if (!claim->admit(paths, failed)) {
                                       placeNothing(frame);
                                       return false;
                                     }
                                     return placeFrame(frame, existing, failed);
                                   });
}

// The frames grabbed before a Ctrl-C or a failed grab are still written;
// a run that wrote nothing leaves nothing. False when a file failed (said).
bool finishFiles(FolderClaim* claim, Files* files) {
  bool whole = true;
  if (!files->pool->finish()) {
    std::fprintf(stderr, "kyvant: %s\n", files->pool->failedFile().c_str());
    whole = false;
  }
  if (files->made && files->pool->filesWritten() == 0) {
    claim->abandon();
    removeEmptyFolder(files->folder);
  }
  return whole;
}

}  // namespace

int runGrab(Session* session, const GrabOptions& options) {
  // From the start, so a stop during the open ends the process at once,
  // and one later ends in a closed device and a summary.
  watchStopSignals();
  // The folder is this run's alone while it lasts, and a file in it is
  // replaced only if an earlier run of the tool wrote it.
  FolderClaim claim;
  bool claimed = false;
  const int checked = checkOut(options, &claim, &claimed);
  if (checked != kExitOk) return checked;
  std::vector<std::string> sets;
  const int opened = openForGrab(session, options, &sets);
  if (opened != kExitOk) return opened;
  const int mode = requestedMode(session, options.sets);
  GrabReport report;
  std::vector<HostValue> rate;
  report.rateKnown =
      acq::getParam(session->module, session->instance, "frame_rate", &rate) == H_MSG_OK &&
      !rate.empty() && rate[0].type == H_TYPE_DOUBLE;
  if (report.rateKnown) report.rate = rate[0];
  clearModuleMessages();
  Files files;
  prepareFiles(options, &claim, claimed, &files);
  startDropCount();
  if (options.async) acq::grabStartAsync(session->module, session->instance, -1.0);
  sliceGrabTimeout(session);

  LoopRequest request;
  request.frames = options.frames;
  request.mode = mode;
  request.async = options.async;
  request.noCounts = options.noCounts;
  request.afterSettings = !sets.empty();
  request.progress = progressWanted(options.quiet);
  request.reconnect = options.reconnect;
  request.sets = sets;
  report.run = runFrameLoop(session, request, [&](int f, const acq::GrabData& frame) {
    return takeFrame(options, mode, f, frame, &files);
  });
  report.seconds = secondsSince(report.run.start);
  int status = statusOfLoop(report.run, files);
  restoreGrabTimeout(session);
  if (!options.save.empty() && !saveAfterRun(session, options.save, options.force) &&
      status == kExitOk) {
    status = kExitFailed;
  }
  const Herror closed = closeSession(session);
  stopDropCount();
  report.cameraDrops = droppedFrames();
  if (files.pool) {
    if (!finishFiles(&claim, &files) && status == kExitOk) status = kExitFailed;
    report.lastFiles = secondsSince(report.run.last);
  }
  if (interrupted()) {
    std::fprintf(stderr, "kyvant: stopped by %s after %d of %d frames; device closed\n", stopName(),
                 report.run.taken, options.frames);
    if (status == kExitOk) status = stoppedExit();
  }
  if (closed != H_MSG_OK && status == kExitOk) status = reportFailure("close", closed);
  if (!options.quiet) printSummary(report, files);
  return status;
}

}  // namespace tool
