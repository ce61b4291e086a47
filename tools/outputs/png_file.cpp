#include "png_file.h"

#if defined(HACQ_HAVE_PNG)
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <vector>
#endif

namespace tool {

#if defined(HACQ_HAVE_PNG)

namespace {

struct Writer {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::FILE* file = nullptr;  // the output's, closed by it
  ~Writer() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
};

struct Compression {
  int level, filter, strategy;
};

// Chosen by measuring size against time on the simulated camera's frames
// (the table is in bench/README.md): zlib's level 1 keeps
// every kind within a few per cent of level 6's size at a fifth of its
// time or less. Noisy 16-bit values gain nothing from matching strings,
// so run-length matching after the Up filter is as small and quicker;
// drawn views compress best unfiltered, their flat areas being runs.
Compression compressionFor(int bitDepth, PngContent content) {
  if (content == PngContent::kRendered) return {1, PNG_FILTER_NONE, Z_DEFAULT_STRATEGY};
  if (bitDepth == 16) return {1, PNG_FILTER_UP, Z_RLE};
  return {1, PNG_FILTER_UP, Z_DEFAULT_STRATEGY};
}

// Rows are prepared before libpng is called, so nothing with a destructor
// lives between setjmp and a longjmp out of libpng.
bool writeRows(Writer& w, int width, int height, int channels, int bitDepth, png_bytep* rows,
               Compression compression) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_init_io(w.png, w.file);
  png_set_compression_level(w.png, compression.level);
  png_set_filter(w.png, PNG_FILTER_TYPE_BASE, compression.filter);
  png_set_compression_strategy(w.png, compression.strategy);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               bitDepth, channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w.png, w.info);
  // PNG stores 16-bit samples big-endian; the pixels are little-endian.
  if (bitDepth == 16) png_set_swap(w.png);
  png_write_image(w.png, rows);
  png_write_end(w.png, nullptr);
  return true;
}

}  // namespace

bool pngAvailable() {
  return true;
}

bool writePng(OutputFile& file, int width, int height, int channels, int bitDepth,
              const void* pixels, PngContent content) {
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 3) ||
      (bitDepth != 8 && bitDepth != 16)) {
    return false;
  }
  Writer w;
  w.file = file.stream();
  if (w.file == nullptr) return false;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (w.png == nullptr) return false;
  w.info = png_create_info_struct(w.png);
  if (w.info == nullptr) return false;
  const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels) *
                        static_cast<size_t>(bitDepth / 8);
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (size_t y = 0; y < rows.size(); ++y) {
    rows[y] = const_cast<png_bytep>(static_cast<const png_byte*>(pixels) + y * stride);
  }
  // The output's commit flushes, closes and checks the stream.
  return writeRows(w, width, height, channels, bitDepth, rows.data(),
                   compressionFor(bitDepth, content));
}

#else

bool pngAvailable() {
  return false;
}

bool writePng(OutputFile&, int, int, int, int, const void*, PngContent) {
  return false;
}

#endif

}  // namespace tool
