// Stream files as anyone might hand the device library one, played by
// device type 15: the open either refuses the file (KYV_ERR_FILE) and says
// why in a message that names it, or plays frames that are whole. A plain
// reference reading of the same bytes decides which: it must agree on the
// refusal, on the whole frames a cut file keeps (and the warning that says
// how many), on the frame whose checksum is first found wrong as it is
// played (and the warning then), and on every byte of every channel played.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crc32_oracle.h"
#include "fuzz_target.h"
#include "kyvant_control.h"

namespace {

struct Channel {
  uint32_t id, width, height, format;
  std::vector<uint8_t> bytes;
};

// What the bytes hold, read by the rules of the format's description.
struct Reference {
  bool refused = false;
  bool cut = false;
  uint32_t announced = 0;
  std::vector<std::vector<Channel>> frames;  // whole by their sizes
  size_t playable = 0;                       // before the first frame whose checksum does not match
};

uint32_t u32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint32_t pixelBytes(uint32_t format) {
  switch (format) {
    case 0x11:
      return 1;
    case 0x12:
    case 0x22:
    case 0x42:
      return 2;
    case 0x43:
      return 3;
    case 0x14:
    case 0x24:
    case 0x34:
      return 4;
    default:
      return 0;
  }
}

Reference readReference(const uint8_t* data, size_t size) {
  Reference r;
  r.refused = true;
  if (size < 24 || std::memcmp(data, "KYVSTRM1", 8) != 0) return r;
  const uint32_t version = u32(data + 8);
  r.announced = u32(data + 12);
  float rate;
  const uint32_t rateBits = u32(data + 16);
  std::memcpy(&rate, &rateBits, 4);
  if (version < 1 || version > 2 || r.announced < 1 || r.announced > 1000000) return r;
  if (!std::isfinite(rate) || rate < 0.01f || rate > 1000.0f || u32(data + 20) > 11) return r;
  size_t at = 24;
  auto left = [&] { return size - at; };
  for (uint32_t f = 0; f < r.announced; ++f) {
    const size_t start = at;
    if (left() < 16) {
      r.cut = true;
      break;
    }
    const uint32_t count = u32(data + at + 12);
    if (count > 255 || count == 0) return r;  // a frame without channels is damaged
    at += 16;
    std::vector<Channel> frame;
    for (uint32_t c = 0; c < count && !r.cut; ++c) {
      if (left() < 16) {
        r.cut = true;
        break;
      }
      Channel ch;
      ch.id = u32(data + at);
      ch.width = uint32_t{data[at + 4]} | uint32_t{data[at + 5]} << 8;
      ch.height = uint32_t{data[at + 6]} | uint32_t{data[at + 7]} << 8;
      ch.format = u32(data + at + 8);
      const uint32_t length = u32(data + at + 12);
      at += 16;
      const uint32_t pixel = pixelBytes(ch.format);
      if (pixel == 0 || ch.width == 0 || ch.height == 0 || length > (64u << 20) ||
          uint64_t{ch.width} * ch.height * pixel != length) {
        return r;
      }
      if (left() < length) {
        r.cut = true;
        break;
      }
      ch.bytes.assign(data + at, data + at + length);
      at += length;
      frame.push_back(std::move(ch));
    }
    if (r.cut) break;
    if (version == 2) {
      if (left() < 4) {
        r.cut = true;
        break;
      }
      const bool matches = u32(data + at) == testfiles::bitwiseCrc32(data + start, at - start);
      // The open checks the first frame's checksum, the others are checked
      // as they are played.
      if (!matches && f == 0) return r;
      if (!matches && r.playable == 0) r.playable = f;
      at += 4;
    }
    r.frames.push_back(std::move(frame));
  }
  if (!r.cut && left() != 0) return r;  // bytes after the announced frames
  r.refused = r.frames.empty();
  if (r.playable == 0) r.playable = r.frames.size();
  return r;
}

struct Event {
  KYVHandle handle;
  int32_t status;
  std::string message;
};
std::vector<Event> events;

void onEvent(KYVHandle handle, int32_t status, const char* message) {
  events.push_back({handle, status, message != nullptr ? message : ""});
}

// The input as a file in memory, opened by its name under /proc: the
// library reads a file by name, and a disk would slow every run.
int inputFile() {
  static const int fd = memfd_create("stream_fuzz", 0);
  return fd;
}

const std::string& inputPath() {
  static const std::string path = "/proc/self/fd/" + std::to_string(inputFile());
  return path;
}

// The one event with a null handle and this status, or null.
const Event* openEvent(int32_t status) {
  const Event* found = nullptr;
  for (const Event& e : events) {
    if (e.handle == nullptr && e.status == status) {
      FUZZ_CHECK(found == nullptr);
      found = &e;
    }
  }
  return found;
}

void checkPlayback(KYVHandle handle, const Reference& ref) {
  const size_t whole = ref.playable;
  // Every whole frame once, and the first again after the last.
  for (size_t i = 0; i <= whole; ++i) {
    KYVFrame* frame = nullptr;
    FUZZ_CHECK(KYVgetFrame(handle, &frame, 0) == KYV_OK);
    FUZZ_CHECK(frame != nullptr);
    const std::vector<Channel>& expected = ref.frames[i % whole];
    FUZZ_CHECK(frame->channelCount == expected.size());
    for (size_t c = 0; c < expected.size(); ++c) {
      const KYVChannel& got = *frame->channels[c];
      const Channel& want = expected[c];
      FUZZ_CHECK(got.channelId == want.id && got.width == want.width && got.height == want.height &&
                 got.dataFormat == want.format);
      FUZZ_CHECK(got.dataLength >= 0 && static_cast<size_t>(got.dataLength) == want.bytes.size());
      FUZZ_CHECK(got.data != nullptr);
      FUZZ_CHECK(std::memcmp(got.data, want.bytes.data(), want.bytes.size()) == 0);
    }
    FUZZ_CHECK(KYVfreeFrame(&frame) == KYV_OK);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    kyvReset();  // the test defaults: frames as fast as they are grabbed
    return true;
  }();
  (void)once;
  const int fd = inputFile();
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(ftruncate(fd, 0) == 0);
  FUZZ_CHECK(size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  const std::string& path = inputPath();

  const Reference ref = readReference(data, size);
  events.clear();
  KYVConfig config;
  KYVinitConfig(&config);
  config.deviceType = KYV_DEVICE_VELSTREAM;
  config.velstreamFilename = const_cast<char*>(path.c_str());
  config.infoEvent = &onEvent;
  KYVHandle handle = nullptr;
  const KYVStatus status = KYVopen(&config, &handle);
  const std::string named = "Stream file " + path + ": ";
  if (ref.refused) {
    FUZZ_CHECK(status == KYV_ERR_FILE);
    FUZZ_CHECK(handle == nullptr);
    const Event* refusal = openEvent(KYV_ERR_FILE);
    FUZZ_CHECK(refusal != nullptr);
    FUZZ_CHECK(refusal->message.size() > named.size() &&
               refusal->message.compare(0, named.size(), named) == 0);
    FUZZ_CHECK(kyvOpenDevices() == 0);
  } else {
    FUZZ_CHECK(status == KYV_OK);
    FUZZ_CHECK(handle != nullptr);
    const Event* warning = openEvent(KYV_WARNING);
    if (ref.cut) {
      const std::string n = std::to_string(ref.frames.size());
      FUZZ_CHECK(warning != nullptr);
      FUZZ_CHECK(warning->message == named + "truncated after " + n + " whole frames of the " +
                                         std::to_string(ref.announced) +
                                         " it announces; playing the " + n + " whole frames");
    } else {
      FUZZ_CHECK(warning == nullptr);
    }
    checkPlayback(handle, ref);
    const Event* damage = nullptr;
    for (const Event& e : events) {
      if (e.handle != handle || e.status != KYV_WARNING) continue;
      FUZZ_CHECK(damage == nullptr);
      damage = &e;
    }
    if (ref.playable < ref.frames.size()) {
      const std::string n = std::to_string(ref.playable);
      FUZZ_CHECK(damage != nullptr);
      FUZZ_CHECK(damage->message == named + "frame " + n +
                                        " is damaged: its checksum does not match its bytes; "
                                        "playing the " +
                                        n + " whole frames before it");
    } else {
      FUZZ_CHECK(damage == nullptr);
    }
    FUZZ_CHECK(KYVclose(&handle) == KYV_OK);
  }
  FUZZ_CHECK(kyvLiveFrames() == 0);
  return 0;
}
