/*
 * Writes PNG and PLY files with nothing but the standard library. writePng puts the rows into one
 * buffer with a filter byte before each, wraps that as an uncompressed zlib stream and writes it
 * as chunks, each with its length and checksum. writePly prints the points as text.
 */
#include "image_files.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace tools {

namespace {

// Returns the running value without the final inversion, so a checksum can go on over several
// buffers by passing the result back in. The caller inverts once at the end, as chunk does.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0xFFFFFFFFu) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

void putBig32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void chunk(std::FILE* file, const char type[4], const std::vector<uint8_t>& data) {
  std::vector<uint8_t> head;
  putBig32(head, static_cast<uint32_t>(data.size()));
  head.insert(head.end(), type, type + 4);
  // The checksum covers the type and the data but not the length, so it starts 4 bytes into head
  // and then continues over data.
  uint32_t crc = crc32(head.data() + 4, 4);
  crc = crc32(data.data(), data.size(), crc) ^ 0xFFFFFFFFu;
  std::vector<uint8_t> tail;
  putBig32(tail, crc);
  std::fwrite(head.data(), 1, head.size(), file);
  if (!data.empty()) std::fwrite(data.data(), 1, data.size(), file);
  std::fwrite(tail.data(), 1, tail.size(), file);
}

// A zlib stream of stored (uncompressed) deflate blocks: larger files, but
// no compressor needed and every viewer reads them.
std::vector<uint8_t> zlibStored(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t pos = 0;
  // Runs at least once, so empty input still gets its one final block.
  do {
    // A stored block's length field has 16 bits, which limits a block to 65535 bytes. An input of
    // 70000 bytes becomes blocks of 65535 and 4465, and only the second is marked as last.
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<uint8_t>(n & 0xFF));
    out.push_back(static_cast<uint8_t>(n >> 8));
    // The length is followed by its complement, low byte first in both, unlike the big-endian
    // numbers elsewhere in the format.
    out.push_back(static_cast<uint8_t>(~n & 0xFF));
    out.push_back(static_cast<uint8_t>((~n >> 8) & 0xFF));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
               raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < raw.size());
  // Adler-32 over the raw bytes, without the block headers; it closes the zlib stream in
  // big-endian order.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521u;
    b = (b + a) % 65521u;
  }
  putBig32(out, (b << 16) | a);
  return out;
}

}  // namespace

bool writePng(const std::string& path, int width, int height, int channels, int bitDepth,
              const void* pixels) {
  // Checked before the file is opened, so a refused call neither creates nor empties a file.
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 3) ||
      (bitDepth != 8 && bitDepth != 16)) {
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::fwrite(signature, 1, sizeof signature, file);

  std::vector<uint8_t> header;
  putBig32(header, static_cast<uint32_t>(width));
  putBig32(header, static_cast<uint32_t>(height));
  header.push_back(static_cast<uint8_t>(bitDepth));
  header.push_back(channels == 1 ? 0 : 2);  // grey or RGB
  header.push_back(0);
  header.push_back(0);
  header.push_back(0);
  chunk(file, "IHDR", header);

  const size_t bytesPerSample = static_cast<size_t>(bitDepth / 8);
  // The source rows must follow one another without padding. For 640 x 480 RGB at 8 bits a row is
  // 1920 bytes, and raw grows to 1921 * 480 = 922080 with the filter bytes.
  const size_t rowBytes =
      static_cast<size_t>(width) * static_cast<size_t>(channels) * bytesPerSample;
  std::vector<uint8_t> raw;
  raw.reserve((rowBytes + 1) * static_cast<size_t>(height));
  const uint8_t* src = static_cast<const uint8_t*>(pixels);
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    const uint8_t* row = src + rowBytes * static_cast<size_t>(y);
    if (bitDepth == 8) {
      raw.insert(raw.end(), row, row + rowBytes);
    } else {
      for (size_t i = 0; i < rowBytes; i += 2) {
        uint16_t v;
        // memcpy reads the sample whatever the alignment of the row. Splitting the value by shifts
        // then gives the high byte first on a host of either byte order.
        std::memcpy(&v, row + i, 2);
        raw.push_back(static_cast<uint8_t>(v >> 8));
        raw.push_back(static_cast<uint8_t>(v & 0xFF));
      }
    }
  }
  chunk(file, "IDAT", zlibStored(raw));
  chunk(file, "IEND", {});
  return std::fclose(file) == 0;
}

bool writePly(const std::string& path, const std::vector<Point>& points) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  std::fprintf(file,
               "ply\nformat ascii 1.0\nelement vertex %zu\nproperty float x\nproperty float y\n"
               "property float z\nend_header\n",
               points.size());
  // One line per point, in the header's order x, y, z, to match the vertex count there. %g keeps
  // six significant digits: 1234.5678 is written as 1234.57.
  for (const Point& p : points) std::fprintf(file, "%g %g %g\n", p.x, p.y, p.z);
  return std::fclose(file) == 0;
}

}  // namespace tools
