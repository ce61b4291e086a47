// The colour kernels of every instruction set the CPU has, in both pass
// orders and with both kinds of stores, against the widening and splitting
// rules computed here pixel by pixel.
#include "pixels/kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "pixels/dispatch.h"
#include "pixels/pass_order.h"

namespace hacq {
namespace {

struct Planes {
  uint8_t first;
  uint8_t second;
  uint8_t third;
};

// The rule as the camera's 5-6-5 pixels are defined: each field moved to
// the top of a byte, its highest bits repeated below.
Planes expected565(uint16_t v) {
  const unsigned a = v & 0x1Fu;
  const unsigned b = (v >> 5) & 0x3Fu;
  const unsigned c = v >> 11;
  return {static_cast<uint8_t>((a << 3) | (a >> 2)), static_cast<uint8_t>((b << 2) | (b >> 4)),
          static_cast<uint8_t>((c << 3) | (c >> 2))};
}

// Buffers laid out as a host might hand them over: each output at its own
// offset from a 64-byte boundary, with guard bytes before and after that
// no kernel may touch; the source is exactly as long as its pixels, so a
// sanitizer sees any read past it.
class Frame {
 public:
  static constexpr size_t kGuard = 80;
  static constexpr uint8_t kGuardByte = 0x5C;

  Frame(ColourFormat format, size_t pixels, size_t sourceOffset, const size_t planeOffsets[3],
        uint32_t seed)
      : pixels_(pixels), source_(sourceOffset + pixels * sourceBytesPerPixel(format)) {
    std::mt19937 random(seed);
    for (size_t i = sourceOffset; i < source_.size(); ++i) {
      source_[i] = static_cast<uint8_t>(random());
    }
    sourceOffset_ = sourceOffset;
    for (int p = 0; p < 3; ++p) {
      storage_[p].assign(pixels + 2 * kGuard + 64, kGuardByte);
      const auto base = reinterpret_cast<uintptr_t>(storage_[p].data()) + kGuard;
      const size_t toLine = (64 - (base & 63)) & 63;
      planeStart_[p] = kGuard + toLine + planeOffsets[p] % 64;
    }
  }

  const uint8_t* source() const { return source_.data() + sourceOffset_; }
  uint8_t* plane(int p) { return storage_[p].data() + planeStart_[p]; }
  size_t pixels() const { return pixels_; }

  // Guard bytes on both sides of every plane are as they were laid out.
  ::testing::AssertionResult guardsIntact() const {
    for (int p = 0; p < 3; ++p) {
      for (size_t i = 0; i < storage_[p].size(); ++i) {
        const bool inside = i >= planeStart_[p] && i < planeStart_[p] + pixels_;
        if (!inside && storage_[p][i] != kGuardByte) {
          return ::testing::AssertionFailure() << "plane " << p << " written at byte "
                                               << static_cast<int64_t>(i - planeStart_[p]);
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  size_t pixels_;
  size_t sourceOffset_ = 0;
  std::vector<uint8_t> source_;
  std::vector<uint8_t> storage_[3];
  size_t planeStart_[3] = {};
};

::testing::AssertionResult matchesRule(ColourFormat format, Frame& frame) {
  const uint8_t* source = frame.source();
  for (size_t i = 0; i < frame.pixels(); ++i) {
    Planes want{};
    if (format == ColourFormat::kRgb565) {
      want = expected565(static_cast<uint16_t>(source[2 * i] | (source[2 * i + 1] << 8)));
    } else {
      want = {source[3 * i], source[3 * i + 1], source[3 * i + 2]};
    }
    const Planes got{frame.plane(0)[i], frame.plane(1)[i], frame.plane(2)[i]};
    if (got.first != want.first || got.second != want.second || got.third != want.third) {
      return ::testing::AssertionFailure()
             << "pixel " << i << " of " << frame.pixels() << ": got " << int{got.first} << ","
             << int{got.second} << "," << int{got.third} << " want " << int{want.first} << ","
             << int{want.second} << "," << int{want.third};
    }
  }
  return frame.guardsIntact();
}

using Variant = std::tuple<Isa, PassOrder, Stores>;

std::string variantName(const ::testing::TestParamInfo<Variant>& info) {
  static const char* const kIsas[] = {"Scalar", "Sse2", "Ssse3", "Avx2", "Avx512"};
  const auto [isa, order, stores] = info.param;
  return std::string(kIsas[static_cast<int>(isa)]) +
         (order == PassOrder::kOnePass ? "_OnePass" : "_ThreePasses") +
         (stores == Stores::kRegular ? "_Regular" : "_Streaming");
}

class ColourKernels : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    kernels_ = kernelSet(std::get<0>(GetParam()));
    if (kernels_ == nullptr) GTEST_SKIP() << "instruction set not available on this CPU";
  }

  void convert(ColourFormat format, const uint8_t* source, size_t pixels, uint8_t* first,
               uint8_t* second, uint8_t* third) const {
    const ConversionPlan plan{std::get<1>(GetParam()), std::get<2>(GetParam())};
    convertColour(*kernels_, format, plan, source, pixels, first, second, third);
  }

  void convert(ColourFormat format, Frame& frame) const {
    convert(format, frame.source(), frame.pixels(), frame.plane(0), frame.plane(1), frame.plane(2));
  }

  const KernelSet* kernels_ = nullptr;
};

struct Pixel565Case {
  uint16_t value;
  Planes planes;
};

constexpr Pixel565Case kPixel565Cases[] = {
    {0x0000, {0, 0, 0}},     {0xFFFF, {255, 255, 255}}, {0x001F, {255, 0, 0}},
    {0x07E0, {0, 255, 0}},   {0xF800, {0, 0, 255}},     {0x8410, {132, 130, 132}},
    {0x1234, {165, 69, 16}},
};

// Every case at every position of a frame long enough for the vector body
// and the tail of the widest kernel.
TEST_P(ColourKernels, Unpack565WidensEachField) {
  constexpr size_t kPixels = 64 * 3 + 37;
  std::vector<uint8_t> source(2 * kPixels);
  for (size_t i = 0; i < kPixels; ++i) {
    const uint16_t v = kPixel565Cases[i % std::size(kPixel565Cases)].value;
    source[2 * i] = static_cast<uint8_t>(v & 0xFF);
    source[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  std::vector<uint8_t> first(kPixels), second(kPixels), third(kPixels);
  convert(ColourFormat::kRgb565, source.data(), kPixels, first.data(), second.data(), third.data());
  for (size_t i = 0; i < kPixels; ++i) {
    const Pixel565Case& c = kPixel565Cases[i % std::size(kPixel565Cases)];
    SCOPED_TRACE("pixel " + std::to_string(i) + " value " + std::to_string(c.value));
    EXPECT_EQ(first[i], c.planes.first);
    EXPECT_EQ(second[i], c.planes.second);
    EXPECT_EQ(third[i], c.planes.third);
  }
}

TEST_P(ColourKernels, Split888KeepsTheBytesInOrder) {
  constexpr size_t kPixels = 64 * 3 + 37;
  std::vector<uint8_t> source;
  for (size_t i = 0; i < kPixels; ++i) source.insert(source.end(), {0x10, 0x20, 0x30});
  std::vector<uint8_t> first(kPixels), second(kPixels), third(kPixels);
  convert(ColourFormat::kRgb888, source.data(), kPixels, first.data(), second.data(), third.data());
  for (size_t i = 0; i < kPixels; ++i) {
    SCOPED_TRACE("pixel " + std::to_string(i));
    EXPECT_EQ(first[i], 0x10);
    EXPECT_EQ(second[i], 0x20);
    EXPECT_EQ(third[i], 0x30);
  }
}

struct Layout {
  size_t pixels;
  size_t sourceOffset;
  size_t planeOffsets[3];
};

// Sizes around the vector widths and the strip length, odd offsets of the
// source and of each plane (alike and different, so that both the streamed
// and the fallback paths run).
constexpr Layout kLayouts[] = {
    {1, 0, {0, 0, 0}},         {15, 1, {1, 1, 1}},
    {31, 3, {0, 5, 9}},        {63, 7, {63, 63, 63}},
    {64, 0, {0, 0, 0}},        {65, 1, {17, 17, 17}},
    {127, 2, {1, 2, 3}},       {1000, 5, {40, 40, 40}},
    {2047, 1, {9, 9, 9}},      {2049, 0, {0, 31, 62}},
    {8191, 0, {3, 3, 3}},      {8193, 1, {0, 32, 16}},
    {224 * 172, 0, {0, 0, 0}}, {224 * 172 + 1, 3, {7, 7, 7}},
    {40001, 13, {60, 1, 33}},  {3 * 8192 + 129, 2, {48, 48, 48}},
};

TEST_P(ColourKernels, RandomFramesFollowTheRules) {
  for (ColourFormat format : {ColourFormat::kRgb565, ColourFormat::kRgb888}) {
    uint32_t seed = 1;
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE(std::string(format == ColourFormat::kRgb565 ? "565" : "888") + ", " +
                   std::to_string(layout.pixels) + " pixels, source offset " +
                   std::to_string(layout.sourceOffset) + ", plane offsets " +
                   std::to_string(layout.planeOffsets[0]) + "/" +
                   std::to_string(layout.planeOffsets[1]) + "/" +
                   std::to_string(layout.planeOffsets[2]));
      Frame frame(format, layout.pixels, layout.sourceOffset, layout.planeOffsets, seed++);
      convert(format, frame);
      EXPECT_TRUE(matchesRule(format, frame));
    }
  }
}

TEST_P(ColourKernels, NoPixelsWritesNothing) {
  const size_t offsets[3] = {0, 0, 0};
  for (ColourFormat format : {ColourFormat::kRgb565, ColourFormat::kRgb888}) {
    Frame frame(format, 0, 0, offsets, 7);
    convert(format, frame.source(), 0, frame.plane(0), frame.plane(1), frame.plane(2));
    EXPECT_TRUE(frame.guardsIntact());
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryPath, ColourKernels,
    ::testing::Combine(::testing::Values(Isa::kScalar, Isa::kSse2, Isa::kSsse3, Isa::kAvx2,
                                         Isa::kAvx512),
                       ::testing::Values(PassOrder::kOnePass, PassOrder::kThreePasses),
                       ::testing::Values(Stores::kRegular, Stores::kStreaming)),
    variantName);

// The load-time choice is the widest set the CPU offers.
TEST(KernelChoice, WidestAvailableSetIsSelected) {
  Isa widest = Isa::kScalar;
  for (int i = 0; i < kIsaCount; ++i) {
    if (kernelSet(static_cast<Isa>(i)) != nullptr) widest = static_cast<Isa>(i);
  }
  EXPECT_EQ(selectedKernels().isa, widest) << "selected " << isaName(selectedKernels().isa);
#if defined(__x86_64__)
  EXPECT_NE(kernelSet(Isa::kSse2), nullptr) << "SSE2 is the x86-64 baseline";
#endif
}

// The path a colour channel takes: the plan from the host's cache figure
// and the frame's size, then the selected kernels. Both figures give the
// rule's bytes, for a frame below and one above the streaming size.
TEST(ColourEntries, BothCacheFiguresGiveTheRulesBytes) {
  struct Case {
    const char* name;
    size_t pixels;
  };
  const Case cases[] = {{"cache-sized", 640 * 480 + 3},
                        {"streamed", kStreamingThresholdBytes / 3 + 4099}};
  const size_t offsets[3] = {0, 0, 0};
  for (const Case& c : cases) {
    for (int64_t figure : {8, 9}) {
      for (ColourFormat format : {ColourFormat::kRgb565, ColourFormat::kRgb888}) {
        SCOPED_TRACE(std::string(c.name) + ", cache figure " + std::to_string(figure) +
                     (format == ColourFormat::kRgb565 ? ", 565" : ", 888"));
        Frame frame(format, c.pixels, 1, offsets, static_cast<uint32_t>(figure));
        convertColour(selectedKernels(), format, planFor(frame.pixels(), figure), frame.source(),
                      frame.pixels(), frame.plane(0), frame.plane(1), frame.plane(2));
        EXPECT_TRUE(matchesRule(format, frame));
      }
    }
  }
}

// The plan by cache figure and frame size, at both sides of each boundary:
// figures above 8 ask for one pass, 8 and below (and the nonsense a host
// might return) for three; outputs of 8 MiB and more are streamed.
TEST(ConversionPlans, CacheFigureAndSizeGiveOrderAndStores) {
  constexpr size_t kLastRegular = (kStreamingThresholdBytes - 1) / 3;
  static_assert(kLastRegular * 3 < kStreamingThresholdBytes, "below the threshold");
  static_assert((kLastRegular + 1) * 3 >= kStreamingThresholdBytes, "at the threshold");
  struct Case {
    size_t pixels;
    int64_t figure;
    PassOrder order;
    Stores stores;
  };
  constexpr int64_t kMin = INT64_MIN;
  constexpr int64_t kMax = INT64_MAX;
  const Case cases[] = {
      {0, 9, PassOrder::kOnePass, Stores::kRegular},
      {224 * 172, 16, PassOrder::kOnePass, Stores::kRegular},
      {224 * 172, 9, PassOrder::kOnePass, Stores::kRegular},
      {224 * 172, 8, PassOrder::kThreePasses, Stores::kRegular},
      {224 * 172, 0, PassOrder::kThreePasses, Stores::kRegular},
      {224 * 172, -1, PassOrder::kThreePasses, Stores::kRegular},
      {224 * 172, kMin, PassOrder::kThreePasses, Stores::kRegular},
      {224 * 172, kMax, PassOrder::kOnePass, Stores::kRegular},
      {kLastRegular, 16, PassOrder::kOnePass, Stores::kRegular},
      {kLastRegular + 1, 16, PassOrder::kOnePass, Stores::kStreaming},
      {kLastRegular, 8, PassOrder::kThreePasses, Stores::kRegular},
      {kLastRegular + 1, 8, PassOrder::kThreePasses, Stores::kStreaming},
      {4096 * 3072, 9, PassOrder::kOnePass, Stores::kStreaming},
      {4096 * 3072, 8, PassOrder::kThreePasses, Stores::kStreaming},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pixels) + " pixels, cache figure " + std::to_string(c.figure));
    const ConversionPlan plan = planFor(c.pixels, c.figure);
    EXPECT_EQ(plan.order, c.order);
    EXPECT_EQ(plan.stores, c.stores);
  }
}

// Kernels that convert nothing and write down each call, to see which ones
// a plan runs and on which pixels.
struct KernelCall {
  unsigned planes;
  bool stream;
  size_t firstPixel;  // offset of the call's source from the frame's, in pixels
  size_t pixels;
  uintptr_t output;  // the pointer of the plane it writes (of the first, for all three)
};

std::vector<KernelCall>& kernelCalls() {
  static std::vector<KernelCall> calls;
  return calls;
}
const uint8_t* recordedSource = nullptr;

struct Recorder {
  template <unsigned kPlanes, bool kStream>
  static void run(const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second,
                  uint8_t* third) {
    uint8_t* output = kPlanes == 2 ? second : kPlanes == 4 ? third : first;
    kernelCalls().push_back({kPlanes, kStream, static_cast<size_t>(source - recordedSource) / 3,
                             pixels, reinterpret_cast<uintptr_t>(output)});
  }
};

constexpr FormatKernels kRecording = kernelsOf<Recorder>();
const KernelSet kRecordingSet{Isa::kScalar, &kRecording, &kRecording};

// The calls a plan makes for `pixels` 3-byte pixels into planes starting
// `offset` bytes past a cache line.
std::vector<KernelCall> callsOf(ConversionPlan plan, size_t pixels, size_t offset) {
  static std::vector<uint8_t> source(3 * 70000);
  alignas(64) static uint8_t planes[3][64 * 1100];  // rows of whole lines
  kernelCalls().clear();
  recordedSource = source.data();
  convertColour(kRecordingSet, ColourFormat::kRgb888, plan, source.data(), pixels,
                planes[0] + offset, planes[1] + offset, planes[2] + offset);
  return kernelCalls();
}

// Every pixel of every plane is written by exactly one call, and every
// streamed call starts its plane on a cache line.
::testing::AssertionResult coversEachPlaneOnce(const std::vector<KernelCall>& calls,
                                               size_t pixels) {
  for (int p = 0; p < 3; ++p) {
    std::vector<int> writes(pixels, 0);
    for (const KernelCall& call : calls) {
      if ((call.planes & (1u << p)) == 0) continue;
      if (call.stream && call.output % 64 != 0) {
        return ::testing::AssertionFailure()
               << "plane " << p << " streamed from a pixel off a line";
      }
      for (size_t i = call.firstPixel; i < call.firstPixel + call.pixels && i < pixels; ++i) {
        ++writes[i];
      }
    }
    for (size_t i = 0; i < pixels; ++i) {
      if (writes[i] != 1) {
        return ::testing::AssertionFailure()
               << "plane " << p << " pixel " << i << " written " << writes[i] << " times";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

size_t streamedPixels(const std::vector<KernelCall>& calls) {
  size_t streamed = 0;
  for (const KernelCall& call : calls) {
    if (call.stream) streamed += call.pixels;
  }
  return streamed;
}

// A streaming plan streams all but the pixels before the planes' first line
// boundary; a regular plan streams nothing. Both orders, planes on a line
// and off it.
TEST(ConversionPlans, StreamingPlanStreamsAllButTheHead) {
  constexpr size_t kPixels = 65536 + 77;
  for (PassOrder order : {PassOrder::kOnePass, PassOrder::kThreePasses}) {
    for (size_t offset : {size_t{0}, size_t{5}}) {
      SCOPED_TRACE(std::string(order == PassOrder::kOnePass ? "one pass" : "three passes") +
                   ", offset " + std::to_string(offset));
      const size_t head = (64 - offset) % 64;
      const size_t planesWritten = order == PassOrder::kOnePass ? 1 : 3;
      const auto streamed = callsOf({order, Stores::kStreaming}, kPixels, offset);
      EXPECT_TRUE(coversEachPlaneOnce(streamed, kPixels));
      EXPECT_EQ(streamedPixels(streamed), planesWritten * (kPixels - head));
      const auto regular = callsOf({order, Stores::kRegular}, kPixels, offset);
      EXPECT_TRUE(coversEachPlaneOnce(regular, kPixels));
      EXPECT_EQ(streamedPixels(regular), 0u);
    }
  }
}

// One pass writes all three planes in each call; three passes write one
// plane per call, first, second, third over each block of the frame.
TEST(ConversionPlans, PassOrderDecidesThePlanesOfEachCall) {
  constexpr size_t kPixels = 50000;
  for (Stores stores : {Stores::kRegular, Stores::kStreaming}) {
    SCOPED_TRACE(stores == Stores::kRegular ? "regular" : "streaming");
    const auto one = callsOf({PassOrder::kOnePass, stores}, kPixels, 0);
    ASSERT_FALSE(one.empty());
    for (const KernelCall& call : one) EXPECT_EQ(call.planes, 7u);

    const auto three = callsOf({PassOrder::kThreePasses, stores}, kPixels, 0);
    ASSERT_GE(three.size(), 6u) << "a frame of several blocks";
    for (size_t i = 0; i < three.size(); ++i) {
      EXPECT_EQ(three[i].planes, 1u << (i % 3)) << "call " << i;
      EXPECT_EQ(three[i].firstPixel, three[i - i % 3].firstPixel) << "call " << i;
    }
    EXPECT_TRUE(coversEachPlaneOnce(three, kPixels));
  }
}

}  // namespace
}  // namespace hacq
