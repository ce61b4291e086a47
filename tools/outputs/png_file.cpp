#include "png_file.h"

#if defined(HACQ_HAVE_PNG)
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <vector>
#elif defined(HACQ_PNG_WIC)
// clang-format off
#include <initguid.h>  // before the codec header: its GUIDs defined here
#include <windows.h>
#include <objidl.h>
#include <wincodec.h>
// clang-format on

#include <cstring>
#include <utility>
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

#elif defined(HACQ_PNG_WIC)

namespace {

// A COM reference released when it goes out of scope.
template <typename T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p != nullptr) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// Every writer thread joins the process's multithreaded apartment once and
// never leaves it, and the one imaging factory (free-threaded) is made once
// and left to the process: a thread leaving the apartment last would let
// the codec library be unloaded under another thread's factory, and
// joining per picture would load it again for every picture.
IWICImagingFactory* makeFactory() {
  IWICImagingFactory* factory = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)))) {
    return nullptr;
  }
  return factory;
}

IWICImagingFactory* threadFactory() {
  // RPC_E_CHANGED_MODE: the thread is in a single-threaded apartment
  // already, where the factory works as well.
  thread_local const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  (void)joined;
  static IWICImagingFactory* const factory = makeFactory();
  return factory;
}

bool encode(IStream* stream, int width, int height, int channels, int bitDepth, const void* pixels,
            PngContent content, bool swap);

// The codec takes 16-bit samples in host order and stores them big-endian,
// as PNG has them; some implementations (Wine's) store them unswapped and
// swap only when reading. One 16-bit pixel, written and read back, tells
// which: a sample that comes back swapped is given swapped from then on,
// so the file holds the value whatever the codec.
bool swapSixteenBitSamples() {
  IWICImagingFactory* factory = threadFactory();
  if (factory == nullptr) return false;
  const uint16_t probe = 0x0102;
  Com<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.out())) ||
      !encode(stream.p, 1, 1, 1, 16, &probe, PngContent::kMeasured, false)) {
    return false;
  }
  LARGE_INTEGER origin{};
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  uint16_t back = 0;
  if (FAILED(stream->Seek(origin, STREAM_SEEK_SET, nullptr)) ||
      FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.out())) ||
      FAILED(decoder->GetFrame(0, frame.out())) ||
      FAILED(frame->CopyPixels(nullptr, 2, 2, reinterpret_cast<BYTE*>(&back)))) {
    return false;
  }
  return back == 0x0201;
}

bool sixteenBitSwapped() {
  static const bool swapped = swapSixteenBitSamples();
  return swapped;
}

// The pixels in the layout of the codec's format: blue, green, red for
// colour; 16-bit samples in host order, or swapped for a codec that stores
// them as given.
std::vector<uint8_t> codecRows(int width, int height, int channels, int bitDepth,
                               const void* pixels, bool swap) {
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) *
                       static_cast<size_t>(channels) * static_cast<size_t>(bitDepth / 8);
  std::vector<uint8_t> rows(bytes);
  std::memcpy(rows.data(), pixels, bytes);
  if (channels == 3) {
    for (size_t i = 0; i + 2 < bytes; i += 3) std::swap(rows[i], rows[i + 2]);
  }
  if (bitDepth == 16 && swap) {
    for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(rows[i], rows[i + 1]);
  }
  return rows;
}

// The encoder's filter: as the libpng writer chooses it (drawn views
// unfiltered, their flat areas being runs; measured values after Up). The
// system's codec picks its own compression level.
void chooseFilter(IPropertyBag2* options, PngContent content) {
  PROPBAG2 option{};
  wchar_t name[] = L"FilterOption";
  option.pstrName = name;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_UI1;
  value.bVal =
      static_cast<BYTE>(content == PngContent::kRendered ? WICPngFilterNone : WICPngFilterUp);
  // A codec without the option writes with its own choice.
  options->Write(1, &option, &value);
}

bool encode(IStream* stream, int width, int height, int channels, int bitDepth, const void* pixels,
            PngContent content, bool swap) {
  IWICImagingFactory* factory = threadFactory();
  if (factory == nullptr) return false;
  Com<IWICBitmapEncoder> encoder;
  if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out()))) return false;
  if (FAILED(encoder->Initialize(stream, WICBitmapEncoderNoCache))) return false;
  Com<IWICBitmapFrameEncode> frame;
  Com<IPropertyBag2> options;
  if (FAILED(encoder->CreateNewFrame(frame.out(), options.out()))) return false;
  if (options.p != nullptr) chooseFilter(options.p, content);
  if (FAILED(frame->Initialize(options.p))) return false;
  if (FAILED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height)))) return false;
  const WICPixelFormatGUID wanted = channels == 3    ? GUID_WICPixelFormat24bppBGR
                                    : bitDepth == 16 ? GUID_WICPixelFormat16bppGray
                                                     : GUID_WICPixelFormat8bppGray;
  WICPixelFormatGUID format = wanted;
  // The codec answers with the format it will write; any other would
  // change the pixels.
  if (FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, wanted)) return false;
  std::vector<uint8_t> rows = codecRows(width, height, channels, bitDepth, pixels, swap);
  const UINT stride = static_cast<UINT>(width * channels * (bitDepth / 8));
  if (FAILED(frame->WritePixels(static_cast<UINT>(height), stride, static_cast<UINT>(rows.size()),
                                rows.data()))) {
    return false;
  }
  return SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

}  // namespace

bool pngAvailable() {
  return true;
}

// The codec writes into a stream in memory; its bytes then go through the
// output like every other writer's, so the output's exclusive temporary,
// checked writes and rename hold for PNG as well.
bool writePng(OutputFile& file, int width, int height, int channels, int bitDepth,
              const void* pixels, PngContent content) {
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 3) ||
      (bitDepth != 8 && bitDepth != 16)) {
    return false;
  }
  Com<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()))) return false;
  const bool swap = bitDepth == 16 && sixteenBitSwapped();
  if (!encode(stream.p, width, height, channels, bitDepth, pixels, content, swap)) return false;
  STATSTG stat{};
  HGLOBAL memory = nullptr;
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) ||
      FAILED(GetHGlobalFromStream(stream.p, &memory))) {
    return false;
  }
  const void* bytes = GlobalLock(memory);
  if (bytes == nullptr) return false;
  const bool written = file.write(bytes, static_cast<size_t>(stat.cbSize.QuadPart));
  GlobalUnlock(memory);
  return written;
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
