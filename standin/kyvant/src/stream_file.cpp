#include "stream_file.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "frame_buffer.h"

namespace kyv {

namespace {

using kyvstream::get16;
using kyvstream::get32;
using kyvstream::get64;
using kyvstream::kChannelHeaderBytes;
using kyvstream::kFrameHeaderBytes;
using kyvstream::kHeaderBytes;
using kyvstream::put16;
using kyvstream::put32;
using kyvstream::put64;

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

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool readExact(std::FILE* file, void* buffer, size_t bytes) {
  return bytes == 0 || std::fread(buffer, 1, bytes, file) == bytes;
}

bool readChannel(std::FILE* file, KYVChannel& channel, std::string& damage) {
  uint8_t head[kChannelHeaderBytes];
  if (!readExact(file, head, sizeof head)) return false;
  channel.channelId = get32(head);
  channel.width = get16(head + 4);
  channel.height = get16(head + 6);
  channel.dataFormat = get32(head + 8);
  const uint32_t length = get32(head + 12);
  // The length is checked before anything is allocated for it, so a damaged
  // file cannot make the library ask for gigabytes.
  if (length > kyvstream::kMaxChannelBytes) {
    damage = "a channel announces " + std::to_string(length) + " bytes, more than 64 MiB";
    return false;
  }
  channel.dataLength = static_cast<int32_t>(length);
  uint8_t* data = allocChannelData(channel, length, false);
  return readExact(file, data, length);
}

// Null when the frame cannot be read: `damage` then says what is wrong
// with it, and stays empty when the file simply ended.
FramePtr readFrame(std::FILE* file, uint32_t frameMode, std::string& damage) {
  uint8_t head[kFrameHeaderBytes];
  if (!readExact(file, head, sizeof head)) return nullptr;
  const uint32_t channels = get32(head + 12);
  if (channels > 255) {
    damage = "it announces " + std::to_string(channels) + " channels, at most 255";
    return nullptr;
  }
  FramePtr frame(newFrame(static_cast<uint8_t>(channels)));
  frame->frameNumber = get32(head);
  frame->timestamp = get64(head + 4);
  frame->frameMode = frameMode;
  for (uint32_t c = 0; c < channels; ++c) {
    KYVChannel& channel = *frame->channels[c];
    if (!readChannel(file, channel, damage)) return nullptr;
    channel.timestamp = frame->timestamp;
  }
  return frame;
}

}  // namespace

void FrameDeleter::operator()(KYVFrame* frame) const {
  deleteFrame(frame);
}

KYVStatus readStream(const char* path, Stream& stream, std::string* reason) {
  std::string ignored;
  std::string& why = reason != nullptr ? *reason : ignored;
  why.clear();
  stream = Stream{};
  if (path == nullptr) {
    why = "no file name";
    return KYV_ERR_FILE;
  }
  File file(std::fopen(path, "rb"));
  if (!file) {
    why = std::string("cannot be opened: ") + std::strerror(errno);
    return KYV_ERR_FILE;
  }
  uint8_t head[kHeaderBytes];
  const size_t got = std::fread(head, 1, sizeof head, file.get());
  if (got == 0) {
    why = "the file is empty";
    return KYV_ERR_FILE;
  }
  if (got < sizeof kyvstream::kMagic ||
      std::memcmp(head, kyvstream::kMagic, sizeof kyvstream::kMagic) != 0) {
    why = "not a stream file (it does not start with KYVSTRM1)";
    return KYV_ERR_FILE;
  }
  if (got < sizeof head) {
    why = "truncated inside its header";
    return KYV_ERR_FILE;
  }
  const uint32_t version = get32(head + 8);
  const uint32_t count = get32(head + 12);
  const float rate = floatFromBits(get32(head + 16));
  const uint32_t mode = get32(head + 20);
  if (version != kyvstream::kVersion) {
    why = "stream version " + std::to_string(version) + ", this library reads version " +
          std::to_string(kyvstream::kVersion);
    return KYV_ERR_FILE;
  }
  if (count == 0 || count > kyvstream::kMaxFrames) {
    why = "it announces " + std::to_string(count) + " frames (1 to 1000000)";
    return KYV_ERR_FILE;
  }
  if (!std::isfinite(rate) || rate <= 0.0f) {
    why = "its frame rate is not above 0";
    return KYV_ERR_FILE;
  }

  Stream loaded;
  loaded.frameMode = mode;
  loaded.frameRate = rate;
  for (uint32_t i = 0; i < count; ++i) {
    std::string damage;
    FramePtr frame = readFrame(file.get(), mode, damage);
    if (!frame) {
      why = damage.empty() ? "truncated after " + std::to_string(i) + " whole frames of the " +
                                 std::to_string(count) + " it announces"
                           : "frame " + std::to_string(i) + " is damaged: " + damage;
      return KYV_ERR_FILE;
    }
    loaded.frames.push_back(std::move(frame));
  }
  // Bytes after the announced frames mean the file is not what it claims.
  uint8_t extra;
  if (std::fread(&extra, 1, 1, file.get()) != 0) {
    why = "bytes follow the " + std::to_string(count) + " frames it announces";
    return KYV_ERR_FILE;
  }
  stream = std::move(loaded);
  return KYV_OK;
}

StreamWriter::~StreamWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

KYVStatus StreamWriter::open(const char* path, uint32_t frameMode, float frameRate,
                             uint32_t frameCount) {
  if (path == nullptr || file_ != nullptr) return KYV_ERR_INVALID_ARGUMENT;
  file_ = std::fopen(path, "wb");
  if (file_ == nullptr) return KYV_ERR_FILE;
  announced_ = frameCount;
  uint8_t head[kHeaderBytes];
  std::memcpy(head, kyvstream::kMagic, sizeof kyvstream::kMagic);
  put32(head + 8, kyvstream::kVersion);
  put32(head + 12, frameCount);
  put32(head + 16, bitsFromFloat(frameRate));
  put32(head + 20, frameMode);
  failed_ = std::fwrite(head, 1, sizeof head, file_) != sizeof head;
  return failed_ ? KYV_ERR_FILE : KYV_OK;
}

KYVStatus StreamWriter::write(const KYVFrame& frame) {
  if (file_ == nullptr || failed_) return KYV_ERR_FILE;
  uint8_t head[kFrameHeaderBytes];
  put32(head, frame.frameNumber);
  put64(head + 4, frame.timestamp);
  put32(head + 12, frame.channelCount);
  failed_ = std::fwrite(head, 1, sizeof head, file_) != sizeof head;
  for (uint8_t c = 0; c < frame.channelCount && !failed_; ++c) {
    const KYVChannel& channel = *frame.channels[c];
    // The bytes the buffer really holds, which is what playback can give.
    const uint32_t length = channel.data == nullptr ? 0 : channelBufferSize(channel);
    uint8_t ch[kChannelHeaderBytes];
    put32(ch, channel.channelId);
    put16(ch + 4, channel.width);
    put16(ch + 6, channel.height);
    put32(ch + 8, channel.dataFormat);
    put32(ch + 12, length);
    failed_ = std::fwrite(ch, 1, sizeof ch, file_) != sizeof ch ||
              (length > 0 && std::fwrite(channel.data, 1, length, file_) != length);
  }
  if (failed_) return KYV_ERR_FILE;
  ++written_;
  return KYV_OK;
}

KYVStatus StreamWriter::finish() {
  if (file_ == nullptr) return KYV_ERR_FILE;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return closed && !failed_ && written_ == announced_ ? KYV_OK : KYV_ERR_FILE;
}

}  // namespace kyv
