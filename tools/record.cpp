/*
 * Records camera frames into a stream file: one file header, then a block per frame holding its
 * channels. runRecord either leaves the work to the simulated camera's recorder or opens a
 * session, applies the settings and then, frame by frame, grabs, groups the images into channels,
 * writes them and releases them. On that second path a Writer remembers the first failed write,
 * and the file header goes out twice, because the frame count and frame mode are known only at the
 * end. A failed or empty recording through the module leaves no file behind.
 */
#include "record.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "channels.h"
#include "drop_counter.h"
#include "errors.h"
#include "grab.h"
#include "kyvant_stream_format.h"
#include "params.h"

namespace tool {

namespace {

using kyvstream::put16;
using kyvstream::put32;
using kyvstream::put64;

// The channel numbers of the stream format, by kind.
uint32_t channelId(const Channel& channel, int32_t hostType) {
  // The position in this list is the number stored, so x gives 4 and ambient 13. Reordering
  // changes the meaning of files already recorded, and a name appended here would get 14, which
  // floating-point distance uses.
  static const char* const kKinds[] = {"",       "distance", "amplitude", "flags",  "x",
                                       "y",      "z",        "colour",    "phase0", "phase1",
                                       "phase2", "phase3",   "intensity", "ambient"};
  // Has to precede the loop, which would match the same kind and return 1.
  if (channel.kind == "distance" && hostType == H_IMAGE_REAL) return 14;
  if (channel.kind == "balance") return 15;
  for (uint32_t i = 1; i < sizeof kKinds / sizeof kKinds[0]; ++i) {
    if (channel.kind == kKinds[i]) return i;
  }
  return 0;
}

// The device format a host image came from; colour channels are stored as
// 8-8-8 whatever they arrived as, since the planes are all the host has.
uint32_t formatOf(const Channel& channel) {
  if (channel.planes.size() == 3) return KYV_FORMAT_RGB888;
  switch (channel.planes[0]->kind) {
    case H_IMAGE_BYTE:
      return KYV_FORMAT_U8;
    case H_IMAGE_UINT2:
      return KYV_FORMAT_U16;
    case H_IMAGE_INT2:
      return KYV_FORMAT_S16;
    case H_IMAGE_INT4:
      // Both labels cover the same four bytes; the label alone tells a reader whether they are
      // signed.
      return channel.kind == "flags" ? KYV_FORMAT_U32 : KYV_FORMAT_S32;
    case H_IMAGE_REAL:
      return KYV_FORMAT_F32;
    default:
      return 0;
  }
}

// Bytes per pixel, to be kept in step with formatOf: a kind not named here counts as 4, which
// suits H_IMAGE_INT4 and H_IMAGE_REAL.
size_t bytesOf(int32_t kind) {
  return kind == H_IMAGE_BYTE ? 1 : (kind == H_IMAGE_UINT2 || kind == H_IMAGE_INT2) ? 2 : 4;
}

// Owns the open file, so an early return closes it; whoever closes it earlier must set file to
// null.
struct Writer {
  std::FILE* file = nullptr;
  bool ok = true;
  ~Writer() {
    if (file != nullptr) std::fclose(file);
  }
  // After one failed write nothing more is written, so callers may put several pieces in a row and
  // look at ok once at the end.
  void put(const void* data, size_t bytes) {
    ok = ok && (bytes == 0 || std::fwrite(data, 1, bytes, file) == bytes);
  }
};

// Writes the frame header and then, for each channel, a header and its pixels. Needs a rate above
// zero and at least one plane per channel. The time stamp is computed from the frame number, not
// measured: frame 3 at 40 frames/s gets 75000 microseconds.
bool writeFrame(Writer& w, uint32_t number, float rate, const std::vector<Channel>& channels) {
  uint8_t head[kyvstream::kFrameHeaderBytes];
  put32(head, number);
  put64(head + 4, static_cast<uint64_t>(static_cast<double>(number) * 1e6 / rate));
  put32(head + 12, static_cast<uint32_t>(channels.size()));
  w.put(head, sizeof head);
  for (const Channel& c : channels) {
    const HostImage& first = *c.planes[0];
    const size_t pixels = static_cast<size_t>(first.width) * static_cast<size_t>(first.height);
    std::vector<uint8_t> bytes;
    if (c.planes.size() == 3) {
      bytes.resize(pixels * 3);
      // Interleaves the planes, taking the size from the first: pixel 2 of plane 1 lands in byte
      // 7.
      for (size_t i = 0; i < pixels; ++i) {
        for (size_t p = 0; p < 3; ++p)
          bytes[3 * i + p] = static_cast<uint8_t*>(c.planes[p]->pixel)[i];
      }
    } else {
      const auto* data = static_cast<const uint8_t*>(first.pixel);
      bytes.assign(data, data + pixels * bytesOf(first.kind));
    }
    uint8_t ch[kyvstream::kChannelHeaderBytes];
    put32(ch, channelId(c, first.kind));
    put16(ch + 4, static_cast<uint16_t>(first.width));
    put16(ch + 6, static_cast<uint16_t>(first.height));
    put32(ch + 8, formatOf(c));
    put32(ch + 12, static_cast<uint32_t>(bytes.size()));
    w.put(ch, sizeof ch);
    w.put(bytes.data(), bytes.size());
  }
  return w.ok;
}

int recordSimulated(Session* session, const RecordOptions& options) {
  if (loadModule(session) != kExitOk) return kExitFailed;
  if (session->extras.recordStream == nullptr) {
    std::fprintf(stderr,
                 "kyvant: the device library has no simulated-camera recorder (it is not the "
                 "stand-in); record through the module without --simulated\n");
    return kExitFailed;
  }
  // A negative mode or a rate of zero or less means the option was not given.
  const int mode = options.mode < 0 ? 1 : options.mode;
  const double rate = options.rate > 0 ? options.rate : 40.0;
  const KYVStatus status = session->extras.recordStream(
      options.out.c_str(), static_cast<uint32_t>(mode), options.frames, static_cast<float>(rate));
  if (status != KYV_OK) {
    const char* text =
        session->extras.statusText != nullptr ? session->extras.statusText(status) : "";
    std::fprintf(stderr, "kyvant: the simulated camera could not record %s: status %d %s\n",
                 options.out.c_str(), status, text);
    return kExitFailed;
  }
  if (!options.quiet) {
    std::printf(
        "recorded %d frames of frame mode %d at %.1f frames/s from the simulated camera to %s\n",
        options.frames, mode, rate, options.out.c_str());
  }
  return kExitOk;
}

}  // namespace

int runRecord(Session* session, const RecordOptions& options) {
  if (options.simulated) return recordSimulated(session, options);
  watchInterrupt();
  std::vector<std::string> generic = options.generic;
  if (options.mode >= 0) generic.push_back("frame_mode=" + std::to_string(options.mode));
  if (openSession(session, withFrameQueue(session, generic)) != kExitOk) return kExitFailed;
  std::vector<std::string> sets = options.sets;
  if (options.rate > 0) {
    char pair[64];
    // Nine significant digits carry a float through text without changing its value.
    std::snprintf(pair, sizeof pair, "frame_rate=%.9g", options.rate);
    sets.push_back(pair);
  }
  const int applied = applySettings(session, sets, true);
  if (applied != kExitOk) return applied;
  const int mode = requestedMode(session, sets);
  // The rate for the header and the time stamps is read back from the module. 40 stands in when it
  // cannot be read or is not a positive double, which also keeps the division in writeFrame valid.
  std::vector<HostValue> rateValue;
  float rate = 40.0f;
  if (acq::getParam(session->module, session->instance, "frame_rate", &rateValue) == H_MSG_OK &&
      !rateValue.empty() && rateValue[0].type == H_TYPE_DOUBLE && rateValue[0].value.d > 0) {
    rate = static_cast<float>(rateValue[0].value.d);
  }
  clearModuleMessages();

  Writer w;
  // Opening empties an existing file, so it waits until the device is open and the settings are
  // accepted.
  w.file = std::fopen(options.out.c_str(), "wb");
  if (w.file == nullptr) {
    std::fprintf(stderr, "kyvant: cannot write %s: %s\n", options.out.c_str(),
                 std::strerror(errno));
    return kExitFailed;
  }
  uint8_t head[kyvstream::kHeaderBytes];
  std::memcpy(head, kyvstream::kMagic, sizeof kyvstream::kMagic);
  put32(head + 8, kyvstream::kVersion);
  put32(head + 12, static_cast<uint32_t>(options.frames));
  // The header stores the float's bit pattern; passing the float itself to put32 would turn 12.5
  // into 12.
  uint32_t rateBits;
  std::memcpy(&rateBits, &rate, 4);
  put32(head + 16, rateBits);
  put32(head + 20, 0);  // the frame mode, known after the first frame
  w.put(head, sizeof head);

  int recorded = 0, fitted = -1, status = kExitOk, dropped = 0;
  startDropCount();
  const auto start = std::chrono::steady_clock::now();
  // Ctrl-C is looked at between frames only, so it never cuts a frame short.
  for (int f = 0; f < options.frames && !interrupted() && w.ok; ++f) {
    acq::GrabData frame;
    clearModuleMessages();
    const Herror code = f == 0 ? grabFirstFrame(session, false, false, mode, &frame, &dropped)
                               : grabFrame(session, false, false, mode, &frame);
    if (code != H_MSG_OK) {
      acq::releaseImages(&frame.images);
      status = reportFailure("grab of frame " + std::to_string(f), code);
      break;
    }
    // The channels point to their images, so the images are released only after writeFrame has
    // returned.
    const std::vector<Channel> channels = groupChannels(mode, frame.images, frame.numChannel);
    if (f == 0) fitted = fittingMode(mode, frame.images, frame.numChannel);
    const bool ok = writeFrame(w, static_cast<uint32_t>(f), rate, channels);
    acq::releaseImages(&frame.images);
    if (!ok) break;
    ++recorded;
  }
  // Taken before the session closes, so that closing does not lower the reported frame rate.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  closeSession(session);
  stopDropCount();
  // The header announces what was recorded, also after Ctrl-C.
  put32(head + 12, static_cast<uint32_t>(recorded));
  put32(head + 20, static_cast<uint32_t>(fitted < 0 ? 0 : fitted));
  // Overwrites the first header in place; it has the same size, so the frames behind it stay as
  // they are.
  if (w.ok && std::fseek(w.file, 0, SEEK_SET) == 0) w.put(head, sizeof head);
  // Buffered data may reach the disk only now, so a full disk can first show up in this result.
  const bool closed = std::fclose(w.file) == 0;
  w.file = nullptr;
  if (!w.ok || !closed) {
    std::fprintf(stderr, "kyvant: cannot write %s: %s\n", options.out.c_str(),
                 std::strerror(errno));
    status = kExitFailed;
  }
  // An interrupted recording with at least one frame still has kExitOk here and therefore keeps
  // its file; the exit status turns to failure only below.
  if (status != kExitOk || recorded == 0) {
    std::error_code ignored;
    std::filesystem::remove(options.out, ignored);
    if (status == kExitOk) status = kExitFailed;
  }
  if (interrupted()) {
    std::fprintf(stderr, "kyvant: stopped by Ctrl-C after %d of %d frames; device closed\n",
                 recorded, options.frames);
    if (status == kExitOk) status = kExitFailed;
  }
  if (!options.quiet && recorded > 0) {
    std::printf("recorded %d frames of frame mode %d through the module to %s\n", recorded, fitted,
                options.out.c_str());
    std::printf(
        "in %.2f s (%.1f frames/s) from a camera at %.9g frames/s; frames dropped by the "
        "camera: %lld\n",
        seconds, seconds > 0 ? recorded / seconds : 0.0, static_cast<double>(rate),
        static_cast<long long>(droppedFrames()));
  }
  return status;
}

}  // namespace tool
