#include "record.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frames/channels.h"
#include "frames/drop_counter.h"
#include "kyvant_stream_io.h"
#include "loop/frame_loop.h"
#include "outputs/output_file.h"
#include "session/errors.h"
#include "session/stop_signal.h"
#include "settings/params.h"
#include "settings/settings_file.h"
#include "stream/stream_frames.h"
#include "wide_path.h"

namespace tool {

namespace {

// A recording that ended early (a stop, a failed grab, a full disk) keeps
// the whole frames it holds, under a header that announces them, and takes
// its name as a finished one does; with none, nothing is left. One cut
// short by a failure (`cut`) replaces no file: a --force run that fails
// leaves the earlier recording as it was. False when no file took the name
// (and why was said).
bool keepRecording(OutputFile* file, int recorded, const std::string& out, bool cut) {
  if (recorded == 0) {
    file->drop();
    std::fprintf(stderr, "kyvant: %s not written: no frame was recorded\n", out.c_str());
    return false;
  }
  std::error_code ignored;
  if (cut &&
      std::filesystem::exists(std::filesystem::symlink_status(widepath::fsPath(out), ignored))) {
    file->drop();
    std::fprintf(stderr,
                 "kyvant: %s is kept as it was: a recording cut short replaces no file (its %d "
                 "whole frames are not kept)\n",
                 out.c_str(), recorded);
    return false;
  }
  if (!file->commit()) {
    // Kept under another name, the message says which.
    std::fprintf(stderr, "kyvant: %s%s\n", file->error().c_str(),
                 file->keptAs().empty() ? "; nothing recorded" : "");
    return false;
  }
  if (cut) {
    std::fprintf(stderr, "kyvant: the %d whole frames recorded before that are kept in %s\n",
                 recorded, out.c_str());
  }
  return true;
}

int recordSimulated(Session* session, const RecordOptions& options, Existing existing) {
  if (loadModule(session) != kExitOk) return kExitFailed;
  if (session->extras.recordStream == nullptr) {
    std::fprintf(stderr,
                 "kyvant: the device library has no simulated-camera recorder (it is not the "
                 "stand-in); record through the module without --simulated\n");
    return kExitFailed;
  }
  const int mode = options.mode < 0 ? 1 : options.mode;
  const double rate = options.rate > 0 ? options.rate : 40.0;
  if (options.rate > 0) {
    // The rate the simulated camera itself advertises, from one opened and
    // closed again.
    if (openSession(session, {}) != kExitOk) return kExitFailed;
    std::vector<HostValue> range;
    const bool known =
        acq::getParam(session->module, session->instance, "frame_rate_range", &range) == H_MSG_OK &&
        range.size() == 4 && range[1].type == H_TYPE_DOUBLE;
    closeSession(session);
    clearModuleMessages();
    if (known && (rate > range[1].value.d || rate < range[0].value.d)) {
      std::fprintf(stderr,
                   "kyvant: --rate %.9g is outside the simulated camera's range %s .. %s "
                   "frames/s\n",
                   rate, valueText(range[0]).c_str(), valueText(range[1]).c_str());
      return kExitUsage;
    }
  }
  OutputFile file;
  if (!file.create(options.out, existing)) {
    std::fprintf(stderr, "kyvant: %s\n", file.error().c_str());
    return kExitFailed;
  }
  // The only command that calls the stand-in's own interface: from here on
  // this process is the stand-in's test, not a host program. The host's
  // defaults are asked back at once, so KYVANT_SIMULATION's seed and
  // window shape the recording as they shape a host program's camera.
  if (!options.quiet) {
    std::fprintf(stderr,
                 "kyvant: note: --simulated has the device library stand-in render the frames "
                 "itself, through its control interface (not through the module)\n");
  }
  if (session->extras.useSimulation != nullptr) session->extras.useSimulation(nullptr);
  // The recorder asks for a stop between frames, as the loops do, and
  // ends the file with the frames it wrote.
  int32_t recorded = 0;
  errno = 0;
  const KYVStatus status = session->extras.recordStream(
      file.temporary().c_str(), static_cast<uint32_t>(mode), options.frames,
      static_cast<float>(rate), stopRequested, &recorded);
  // The recorder gives its status only; the system's reason for its last
  // failed call is in errno.
  const int reason = status != KYV_OK ? errno : 0;
  if (status != KYV_OK) {
    const char* text =
        session->extras.statusText != nullptr ? session->extras.statusText(status) : "";
    std::fprintf(stderr, "kyvant: the simulated camera could not record %s: status %d %s%s%s\n",
                 options.out.c_str(), status, text, reason != 0 ? "; the system said: " : "",
                 reason != 0 ? systemReason(reason).c_str() : "");
  }
  if (interrupted()) {
    std::fprintf(stderr, "kyvant: stopped by %s after %d of %d frames\n", stopName(), recorded,
                 options.frames);
  }
  if (!keepRecording(&file, recorded, options.out, status != KYV_OK)) {
    return interrupted() ? stoppedExit() : kExitFailed;
  }
  if (!options.quiet) {
    std::printf(
        "recorded %d frames of frame mode %d at %.1f frames/s from the simulated camera to %s\n",
        recorded, mode, rate, options.out.c_str());
  }
  if (interrupted()) return stoppedExit();
  return status == KYV_OK ? kExitOk : kExitFailed;
}

}  // namespace

namespace {

// The output checked before the camera is opened. kExitOk, or the exit.
int checkRecordOut(const RecordOptions& options, Existing existing) {
  std::string problem;
  const Blocked blocked = outputBlocked(options.out, existing, &problem);
  if (blocked != Blocked::kNone) {
    const bool exists = blocked == Blocked::kTaken;
    std::fprintf(stderr, "kyvant: %s%s\n", problem.c_str(),
                 exists ? "; give another --out, or --force to replace it" : "");
    return exists ? kExitUsage : kExitFailed;
  }
  if (heldByAnotherProgram(options.out)) {
    std::fprintf(stderr,
                 "kyvant: note: %s is held by another program now; if it still is when the "
                 "recording ends, the recording is kept beside it under a name said then\n",
                 options.out.c_str());
  }
  return kExitOk;
}

// The camera opened with --mode, the run's queue, the settings file, --set
// and --rate applied (*sets: what was set). kExitOk, or the exit status.
int openForRecord(Session* session, const RecordOptions& options, std::vector<std::string>* sets) {
  // The settings file's target and the file to load are checked before the
  // camera opens: a refusal costs no open.
  *sets = options.sets;
  const int files = settingsForOpen(session, {options.save, options.load, options.force}, sets);
  if (files != kExitOk) return files;
  std::vector<std::string> generic = options.generic;
  if (options.mode >= 0) generic.push_back("frame_mode=" + std::to_string(options.mode));
  {
    StopAtOnce whileOpening;
    if (openSession(session, withFrameQueue(session, generic)) != kExitOk) return kExitFailed;
  }
  if (options.rate > 0) {
    char pair[64];
    std::snprintf(pair, sizeof pair, "frame_rate=%.9g", options.rate);
    sets->push_back(pair);
  }
  return applySettings(session, *sets, true);
}

// The camera's frame rate as the stream file keeps it; false (said) when a
// stream file cannot hold it.
bool cameraRate(Session* session, float* rate) {
  std::vector<HostValue> value;
  *rate = 40.0f;
  if (acq::getParam(session->module, session->instance, "frame_rate", &value) == H_MSG_OK &&
      !value.empty() && value[0].type == H_TYPE_DOUBLE && value[0].value.d > 0 &&
      value[0].value.d <= 3.4e38) {
    *rate = static_cast<float>(value[0].value.d);
  }
  clearModuleMessages();
  if (std::isfinite(*rate) && *rate >= kyvstream::kMinFrameRate &&
      *rate <= kyvstream::kMaxFrameRate) {
    return true;
  }
  std::fprintf(stderr, "kyvant: the camera runs at %g frames/s; a stream file holds 0.01 to 1000\n",
               static_cast<double>(*rate));
  return false;
}

// What the frames of a recording came to.
struct Recording {
  LoopRun run;
  int fitted = -1;
  bool written = false;  // every write went through
  int status = kExitOk;
};

// The frame loop into the stream file: the header's frame mode from the
// first frame, every frame written as it comes.
Recording recordFrames(Session* session, const RecordOptions& options, int mode,
                       const std::vector<std::string>& sets, float rate, kyvstream::Writer& w) {
  Recording rec;
  rec.written = w.begin(0, rate, static_cast<uint32_t>(options.frames));
  LoopRequest request;
  request.frames = rec.written ? options.frames : 0;
  request.mode = mode;
  request.afterSettings = !sets.empty();
  // After a lost connection the camera opened again adds its frames to
  // the same recording.
  request.reconnect = options.reconnect;
  request.sets = sets;
  rec.run = runFrameLoop(session, request, [&](int f, const acq::GrabData& frame) {
    const std::vector<Channel> channels = groupChannels(mode, frame.images, frame.numChannel);
    if (channels.empty()) {
      std::fprintf(stderr,
                   "kyvant: frame %d came without images; a stream file holds frames of 1 to 255 "
                   "channels\n",
                   f);
      rec.status = kExitFailed;
      return false;
    }
    if (f == 0) {
      // The frame mode is known from the first frame.
      rec.fitted = fittingMode(mode, frame.images, frame.numChannel);
      w.header(static_cast<uint32_t>(options.frames),
               static_cast<uint32_t>(rec.fitted < 0 ? 0 : rec.fitted));
    }
    rec.written = writeStreamFrame(w, static_cast<uint32_t>(f), rate, channels);
    return rec.written;
  });
  if (rec.run.end == LoopEnd::kGrabFailed || rec.run.end == LoopEnd::kModeMismatch ||
      rec.run.end == LoopEnd::kConnectionLost) {
    rec.status = rec.run.status;
  }
  return rec;
}

// After the close: the header says what was recorded (after a failed
// write the file is first cut back to its whole frames), the file takes
// its name or is dropped, and the summary. The exit status.
int finishRecording(const RecordOptions& options, Recording rec, OutputFile* file,
                    kyvstream::Writer& w, bool saved, double seconds, float rate) {
  const int recorded = rec.run.taken;
  const bool kept =
      recorded > 0 && w.header(static_cast<uint32_t>(recorded),
                               static_cast<uint32_t>(rec.fitted < 0 ? 0 : rec.fitted));
  int status = rec.status;
  if (!rec.written) {
    std::fprintf(stderr, "kyvant: cannot write %s: %s after %d frames\n", options.out.c_str(),
                 systemReason(w.error()).c_str(), recorded);
    status = kExitFailed;
  }
  if (interrupted()) {
    std::fprintf(stderr, "kyvant: stopped by %s after %d of %d frames; device closed\n", stopName(),
                 recorded, options.frames);
    status = stoppedExit();
  }
  const bool cut = status != kExitOk && !interrupted();
  if (!kept && recorded > 0) {
    std::fprintf(stderr, "kyvant: cannot write %s: %s; nothing recorded\n", options.out.c_str(),
                 systemReason(w.error()).c_str());
    return kExitFailed;
  }
  if (!keepRecording(file, kept ? recorded : 0, options.out, cut)) {
    return status != kExitOk ? status : kExitFailed;
  }
  if (!saved && status == kExitOk) status = kExitFailed;
  if (!options.quiet) {
    std::printf("recorded %d frames of frame mode %d through the module to %s\n", recorded,
                rec.fitted, options.out.c_str());
    std::printf(
        "in %.2f s (%.1f frames/s) from a camera at %.9g frames/s; frames dropped by the "
        "camera: %lld\n",
        seconds, seconds > 0 ? recorded / seconds : 0.0, static_cast<double>(rate),
        static_cast<long long>(droppedFrames()));
    for (const std::string& line : lossLines(rec.run.losses)) std::printf("%s\n", line.c_str());
  }
  return status;
}

}  // namespace

int runRecord(Session* session, const RecordOptions& options) {
  watchStopSignals();
  const Existing existing = options.force ? Existing::kReplaceRegularFile : Existing::kRefuse;
  const int checked = checkRecordOut(options, existing);
  if (checked != kExitOk) return checked;
  if (options.simulated) {
    // The simulated camera's recorder renders frames itself: nothing that
    // configures a camera through the module reaches it.
    if (!options.generic.empty() || !options.sets.empty() || !options.load.empty() ||
        !options.save.empty()) {
      std::fprintf(stderr,
                   "kyvant: record --simulated renders the simulated camera's own frames; "
                   "Generic entries, --set, --load and --settings do not reach it (record "
                   "without --simulated to use them)\n");
      return kExitUsage;
    }
    return recordSimulated(session, options, existing);
  }
  std::vector<std::string> sets;
  const int applied = openForRecord(session, options, &sets);
  if (applied != kExitOk) return applied;
  const int mode = requestedMode(session, sets);
  float rate = 0;
  if (!cameraRate(session, &rate)) return kExitFailed;
  OutputFile file;
  if (!file.create(options.out, existing)) {
    std::fprintf(stderr, "kyvant: %s\n", file.error().c_str());
    return kExitFailed;
  }
  // Until the end the header announces every frame asked for, so a
  // recording stopped by a crash or a full disk reads as its whole frames.
  kyvstream::Writer w(file.stream());
  sliceGrabTimeout(session);
  startDropCount();
  const Recording rec = recordFrames(session, options, mode, sets, rate, w);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - rec.run.start).count();
  restoreGrabTimeout(session);
  const bool saved = options.save.empty() || saveAfterRun(session, options.save, options.force);
  closeSession(session);
  stopDropCount();
  return finishRecording(options, rec, &file, w, saved, seconds, rate);
}

}  // namespace tool
