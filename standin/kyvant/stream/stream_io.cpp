/*
 * Reads and writes the bytes of a stream file: a header, then frames made of a frame header,
 * channels with their pixels and, from version 2, a CRC-32 over the frame. The reader's open
 * checks the header and notes the file size, and next then takes one frame at a time, measuring
 * each length against the bytes left. After an end, a cut or damage it gives no more frames until
 * seek. The writer's begin must come before its frames; it tracks the length of the last whole
 * frame, so that after a failed write header can cut the file back to it and correct the count.
 */
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "kyvant_interface.h"
#include "kyvant_stream_io.h"
#include "wide_path.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kyvstream {

namespace {

// One pixel format: its code, its bytes per pixel and the name used in messages.
struct FormatInfo {
  uint32_t format;
  uint32_t bytes;
  const char* name;
};

// A format without a row here has pixel size 0, which makes channelProblem refuse the channel and
// the reader call the frame damaged.
constexpr FormatInfo kFormats[] = {
    {KYV_FORMAT_U8, 1, "U8"},         {KYV_FORMAT_U16, 2, "U16"},       {KYV_FORMAT_U32, 4, "U32"},
    {KYV_FORMAT_S16, 2, "S16"},       {KYV_FORMAT_S32, 4, "S32"},       {KYV_FORMAT_F32, 4, "F32"},
    {KYV_FORMAT_RGB565, 2, "RGB565"}, {KYV_FORMAT_RGB888, 3, "RGB888"},
};

// Indexed by channel id, so the order matters: id 7 is "colour". Entry 0 also answers for ids past
// the end, such as 16.
constexpr const char* kKinds[] = {
    "?",       "distance", "amplitude", "flags",   "x",
    "y",       "z",        "colour",    "phase0",  "phase1",
    "phase2",  "phase3",   "intensity", "ambient", "distance in metres",
    "balance",
};

// Builds the table for the reflected CRC-32 polynomial, one entry per byte value. For n = 128,
// seven shifts bring the set bit down to 1 and the eighth step yields 0xEDB88320.
constexpr std::array<uint32_t, 256> crcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = crcTable();

// Copies the bits instead of converting the number; memcpy avoids the undefined behaviour of
// reading a uint32_t through a float pointer.
float floatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint32_t bitsFromFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string rateText(float rate) {
  char text[48];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(rate));
  return text;
}

}  // namespace

uint32_t formatBytes(uint32_t dataFormat) {
  for (const FormatInfo& f : kFormats) {
    if (f.format == dataFormat) return f.bytes;
  }
  return 0;
}

const char* formatName(uint32_t dataFormat) {
  for (const FormatInfo& f : kFormats) {
    if (f.format == dataFormat) return f.name;
  }
  return "?";
}

const char* channelKind(uint32_t channelId) {
  return channelId < sizeof kKinds / sizeof kKinds[0] ? kKinds[channelId] : kKinds[0];
}

// Inverts on entry and again on exit, so the result of one call can be passed as crc to the next:
// summing A and then B that way equals summing AB in one go. Zero bytes return crc unchanged.
uint32_t crc32(const uint8_t* data, size_t bytes, uint32_t crc) {
  crc = ~crc;
  for (size_t i = 0; i < bytes; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

// Returns an empty string when the channel is consistent, otherwise the reason as the end of a
// sentence. The format is tested first because the byte count depends on its pixel size.
std::string channelProblem(uint32_t width, uint32_t height, uint32_t dataFormat, uint64_t bytes) {
  const uint32_t pixel = formatBytes(dataFormat);
  if (pixel == 0) return "its data format " + hex(dataFormat) + " is not one the library knows";
  if (width == 0 || height == 0) {
    return "it has " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
  }
  if (bytes > kMaxChannelBytes) {
    return "it announces " + std::to_string(bytes) + " bytes, more than 64 MiB";
  }
  // Computed in 64 bits because 16-bit sizes can exceed 32: 65535 x 65535 pixels of 4 bytes are
  // 17179344900 bytes. An ordinary 320 x 240 U16 channel needs 153600.
  const uint64_t need = uint64_t{width} * height * pixel;
  if (need != bytes) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels of " +
           formatName(dataFormat) + " are " + std::to_string(need) + " bytes, it holds " +
           std::to_string(bytes);
  }
  return std::string();
}

// --- Reader ------------------------------------------------------------------

Reader::~Reader() {
  if (file_ != nullptr) std::fclose(file_);
}

// Reads exactly the bytes asked for or fails, leaving left_ as it was. The bound is the size noted
// at open, so bytes added to the file later are not read.
bool Reader::take(uint8_t* out, size_t bytes) {
  if (bytes > left_) return false;
  if (bytes != 0 && std::fread(out, 1, bytes, file_) != bytes) return false;
  left_ -= bytes;
  return true;
}

// Moves past bytes without keeping them: by a seek when there is no checksum to update, otherwise
// by reading them in pieces. The test against left_ has to come first, since fseek can succeed
// beyond the end of a file and would hide a cut.
bool Reader::pass(uint64_t bytes, uint32_t* crc) {
  if (bytes > left_) return false;
  if (crc == nullptr) {
    // A channel is at most 64 MiB, which a long holds everywhere.
    if (bytes != 0 && std::fseek(file_, static_cast<long>(bytes), SEEK_CUR) != 0) return false;
    left_ -= bytes;
    return true;
  }
  uint8_t buffer[64 * 1024];
  while (bytes > 0) {
    // A channel of 153600 bytes goes through as 65536, 65536 and 22528.
    const size_t part = bytes < sizeof buffer ? static_cast<size_t>(bytes) : sizeof buffer;
    if (!take(buffer, part)) return false;
    *crc = crc32(buffer, part, *crc);
    bytes -= part;
  }
  return true;
}

// The index must be the number of the frame that starts at offset; this cannot be checked here,
// and next() relies on it to know when the announced frames are used up. Success also lifts the
// stop set by an end, a cut or damage.
bool Reader::seek(uint64_t offset, uint32_t index) {
  if (file_ == nullptr || offset < kHeaderBytes || offset > size_) return false;
#if defined(_WIN32)
  // A long has 32 bits on Windows, so plain fseek could not reach past 2 GiB.
  const bool moved = _fseeki64(file_, static_cast<long long>(offset), SEEK_SET) == 0;
#else
  const bool moved = fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
  if (!moved) return false;
  left_ = size_ - offset;
  read_ = index;
  over_ = false;
  return true;
}

// Stops the reader as well as reporting: further next() calls fail until a seek succeeds.
Reader::Next Reader::fail(std::string& why, const std::string& text) {
  over_ = true;
  why = text;
  return Next::kDamaged;
}

bool Reader::open(const char* path, std::string& why) {
  why.clear();
  if (path == nullptr) {
    why = "no file name";
    return false;
  }
  // Only a regular file: a folder would read as empty, and opening a pipe
  // would wait for a writer that may never come.
  std::error_code error;
  const std::filesystem::file_status status =
      std::filesystem::status(widepath::fsPath(path), error);
  // A path that does not exist passes this test on purpose, so that the open below fails and gives
  // the system's reason.
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    why = std::filesystem::is_directory(status)
              ? "it is a folder, not a file"
              : "it is not a regular file (a pipe, a device or a socket)";
    return false;
  }
  file_ = widepath::openFile(path, "rb");
  if (file_ == nullptr) {
    why = std::string("cannot be opened: ") + std::strerror(errno);
#if defined(_WIN32)
    // "Permission denied" would send the user to the file's rights.
    if (GetLastError() == ERROR_SHARING_VIOLATION) {
      why = "cannot be opened: it is held by another program, which lets no other read it";
    }
#endif
    return false;
  }
  const auto size = std::filesystem::file_size(widepath::fsPath(path), error);
  // This size bounds all later reading through left_. If it cannot be determined it counts as 0,
  // and the file is refused as empty.
  size_ = error ? 0 : static_cast<uint64_t>(size);
  left_ = size_;
  uint8_t head[kHeaderBytes];
  const size_t got = left_ < sizeof head ? static_cast<size_t>(left_) : sizeof head;
  if (got == 0 || std::fread(head, 1, got, file_) != got) {
    why = "the file is empty";
    return false;
  }
  left_ -= got;
  // Tested before the header's length, so a short file of another kind is called "not a stream
  // file", and only one that starts correctly is called truncated.
  if (got < sizeof kMagic || std::memcmp(head, kMagic, sizeof kMagic) != 0) {
    why = "not a stream file (it does not start with KYVSTRM1)";
    return false;
  }
  if (got < sizeof head) {
    why = "truncated inside its header";
    return false;
  }
  header_.version = get32(head + 8);
  header_.frameCount = get32(head + 12);
  header_.frameRate = floatFromBits(get32(head + 16));
  header_.frameMode = get32(head + 20);
  if (header_.version < kOldestVersion || header_.version > kVersion) {
    why = "stream version " + std::to_string(header_.version) +
          ", this library reads versions 1 and 2";
    return false;
  }
  if (header_.frameCount == 0 || header_.frameCount > kMaxFrames) {
    why = "it announces " + std::to_string(header_.frameCount) + " frames (1 to 1000000)";
    return false;
  }
  const float rate = header_.frameRate;
  // NaN compares false with both limits below and would pass them, hence the finite test first.
  if (!std::isfinite(rate) || rate <= 0.0f) {
    why = "its frame rate is not above 0";
    return false;
  }
  if (rate < kMinFrameRate || rate > kMaxFrameRate) {
    why = "its frame rate " + rateText(rate) + " is not between 0.01 and 1000 frames/s";
    return false;
  }
  if (header_.frameMode > kMaxFrameMode) {
    why = "its frame mode " + std::to_string(header_.frameMode) + " is not one of 0 to 11";
    return false;
  }
  return true;
}

// Takes one frame. kFrame means it was whole, kEnd that the announced frames are done with nothing
// after them, kCut that the bytes ran out, kDamaged that the content is wrong, with why set. After
// anything but kFrame, the frame may be partly filled and must not be used.
Reader::Next Reader::next(Frame& frame, std::string& why, Pixels pixels) {
  why.clear();
  if (file_ == nullptr || over_) return fail(why, "the file is not open");
  const std::string where = "frame " + std::to_string(read_);
  // The announced count decides where the stream ends; bytes beyond it are reported as damage, not
  // read as another frame.
  if (read_ == header_.frameCount) {
    over_ = true;
    if (left_ == 0) return Next::kEnd;
    return fail(why,
                "bytes follow the " + std::to_string(header_.frameCount) + " frames it announces");
  }
  // Version 1 frames carry no checksum, and skipped pixels cannot be summed.
  const bool checked = header_.version >= 2 && pixels != Pixels::kSkip;
  uint8_t head[kFrameHeaderBytes];
  if (!take(head, sizeof head)) {
    over_ = true;
    return Next::kCut;
  }
  // The sum covers the frame header, then each channel's header and pixels in file order.
  // Writer::write must add them in the same order or no frame would match.
  uint32_t crc = crc32(head, sizeof head);
  const uint32_t count = get32(head + 12);
  if (count > kMaxChannels) {
    return fail(why, where + " is damaged: it announces " + std::to_string(count) +
                         " channels, at most 255");
  }
  if (count == 0) {
    // A frame is its channels: one without any gives a host nothing to
    // grab, and no recorder writes one.
    return fail(why, where + " is damaged: it has no channels");
  }
  frame.frameNumber = get32(head);
  frame.timestamp = get64(head + 4);
  frame.channels.clear();
  frame.channels.resize(count);
  for (uint32_t c = 0; c < count; ++c) {
    uint8_t ch[kChannelHeaderBytes];
    if (!take(ch, sizeof ch)) {
      over_ = true;
      return Next::kCut;
    }
    crc = crc32(ch, sizeof ch, crc);
    Channel& channel = frame.channels[c];
    channel.channelId = get32(ch);
    channel.width = get16(ch + 4);
    channel.height = get16(ch + 6);
    channel.dataFormat = get32(ch + 8);
    const uint32_t length = get32(ch + 12);
    channel.bytes = length;
    // Judged before anything is allocated for it.
    const std::string problem =
        channelProblem(channel.width, channel.height, channel.dataFormat, length);
    if (!problem.empty()) {
      return fail(why, where + " is damaged: channel " + std::to_string(c) + ": " + problem);
    }
    // Catches a cut file before up to 64 MiB are allocated for pixels that are not there.
    if (length > left_) {
      over_ = true;
      return Next::kCut;
    }
    // Both kSkip and kCheck leave data empty; channel.bytes still tells how long the pixels are.
    if (pixels != Pixels::kRead) {
      channel.data.clear();
      if (!pass(length, checked ? &crc : nullptr)) {
        over_ = true;
        return Next::kCut;
      }
      continue;
    }
    channel.data.resize(length);
    if (!take(channel.data.data(), length)) {
      over_ = true;
      return Next::kCut;
    }
    crc = crc32(channel.data.data(), length, crc);
  }
  // The checksum is taken even when it is not compared, so that the reader stands at the next
  // frame. A frame that lacks just these bytes counts as cut.
  if (header_.version >= 2) {
    uint8_t sum[kChecksumBytes];
    if (!take(sum, sizeof sum)) {
      over_ = true;
      return Next::kCut;
    }
    if (checked && get32(sum) != crc) {
      return fail(why, where + " is damaged: its checksum does not match its bytes");
    }
  }
  // Advanced only once the frame is complete, so read_ is both the count of whole frames and the
  // index of the next.
  ++read_;
  return Next::kFrame;
}

// --- Writer ------------------------------------------------------------------

void Writer::fail(int error) {
  // ok_ may be restored by cutBack, but failed_ stays set for good. The first error code is kept,
  // as later ones tend to be consequences of it.
  ok_ = false;
  failed_ = true;
  if (error_ == 0) error_ = error;
}

// Does nothing after a failure, so callers can make several puts in a row and test ok_ once at the
// end.
void Writer::put(const void* data, size_t bytes) {
  if (!ok_ || bytes == 0) return;
  // Cleared so that an old value is not taken for this write's reason; EIO stands in when fwrite
  // sets none.
  errno = 0;
  if (std::fwrite(data, 1, bytes, file_) != bytes) {
    fail(errno != 0 ? errno : EIO);
    return;
  }
  frameBytes_ += bytes;
}

bool Writer::begin(uint32_t frameMode, float frameRate, uint32_t announced) {
  if (file_ == nullptr) {
    fail(EINVAL);
    return false;
  }
  // Unbuffered, so each write reaches the file as it is made, and after a
  // failed one the file holds what was written, nothing waits in a buffer.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  uint8_t head[kHeaderBytes];
  std::memcpy(head, kMagic, sizeof kMagic);
  put32(head + 8, kVersion);
  put32(head + 12, announced);
  put32(head + 16, bitsFromFloat(frameRate));
  put32(head + 20, frameMode);
  put(head, sizeof head);
  // whole_ is the length of the file up to its last complete part, and the point cutBack returns
  // to.
  if (ok_) whole_ = kHeaderBytes;
  return ok_;
}

bool Writer::write(uint32_t frameNumber, uint64_t timestamp, const ChannelView* channels,
                   size_t channelCount) {
  if (!ok_) return false;
  // What the reader would refuse as damaged is never written.
  if (channelCount == 0 || channelCount > kMaxChannels) {
    fail(EINVAL);
    return false;
  }
  // Starts the frame's own byte count, which joins whole_ only if all its puts succeed. If whole_
  // is 1000000 and the next frame fails halfway, whole_ stays 1000000 and the half frame can be
  // cut off.
  frameBytes_ = 0;
  uint8_t head[kFrameHeaderBytes];
  put32(head, frameNumber);
  put64(head + 4, timestamp);
  put32(head + 12, static_cast<uint32_t>(channelCount));
  put(head, sizeof head);
  uint32_t crc = crc32(head, sizeof head);
  for (size_t c = 0; c < channelCount; ++c) {
    const ChannelView& view = channels[c];
    uint8_t ch[kChannelHeaderBytes];
    put32(ch, view.channelId);
    put16(ch + 4, view.width);
    put16(ch + 6, view.height);
    put32(ch + 8, view.dataFormat);
    put32(ch + 12, view.bytes);
    put(ch, sizeof ch);
    put(view.data, view.bytes);
    crc = crc32(ch, sizeof ch, crc);
    if (view.bytes != 0) crc = crc32(view.data, view.bytes, crc);
  }
  uint8_t sum[kChecksumBytes];
  put32(sum, crc);
  put(sum, sizeof sum);
  if (!ok_) return false;
  ++written_;
  whole_ += frameBytes_;
  return true;
}

// Drops the bytes of a partly written frame and lets writing go on. The stream's error flag is
// cleared first, and ok_ is set again only once the file has really been shortened.
bool Writer::cutBack() {
  std::clearerr(file_);
#if defined(_WIN32)
  const bool cut = _chsize_s(_fileno(file_), static_cast<long long>(whole_)) == 0;
#else
  const bool cut = ftruncate(fileno(file_), static_cast<off_t>(whole_)) == 0;
#endif
  if (!cut) {
    if (error_ == 0) error_ = errno;
    return false;
  }
  ok_ = true;
  return true;
}

// Rewrites the frame count and mode in the file's header. After a failed write the caller's count
// is replaced by written_, the number of frames left once the partial one is cut off.
bool Writer::header(uint32_t frameCount, uint32_t frameMode) {
  if (file_ == nullptr) return false;
  if (!ok_) {
    // A stream holds at least one frame: with none whole there is nothing
    // to keep.
    if (!failed_ || written_ == 0 || !cutBack()) return false;
    frameCount = written_;
  }
  uint8_t counts[4];
  put32(counts, frameCount);
  uint8_t mode[4];
  put32(mode, frameMode);
  // Offsets 12 and 20 are where begin() put the count and the mode. The frame rate at 16 lies
  // between them and is left alone, which is why there are two seeks.
  if (std::fseek(file_, 12, SEEK_SET) != 0) {
    fail(errno);
    return false;
  }
  put(counts, sizeof counts);
  if (ok_ && std::fseek(file_, 20, SEEK_SET) != 0) fail(errno);
  put(mode, sizeof mode);
  // Returns to the end so that a frame written after this is appended and does not overwrite the
  // first one.
  if (ok_ && std::fseek(file_, 0, SEEK_END) != 0) fail(errno);
  return ok_;
}

// After an earlier failure this does not touch the file and just reports false.
bool Writer::flush() {
  if (ok_ && std::fflush(file_) != 0) fail(errno);
  return ok_;
}

}  // namespace kyvstream
