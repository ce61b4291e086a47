// What the benchmarks share: frame sizes, aligned buffers, cache eviction,
// groups of calls measured side by side, and the table of ratios printed
// after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kyvant_control.h"
#include "kyvant_interface.h"
#include "pixels/kernels.h"

namespace acq {
struct Module;
}  // namespace acq

namespace bench {

struct FrameSize {
  int width;
  int height;
  const char* name;
};

inline constexpr FrameSize kFrameSizes[] = {{224, 172, "224x172"},
                                            {640, 480, "640x480"},
                                            {1280, 960, "1280x960"},
                                            {4096, 3072, "4096x3072"}};

// Cache: the buffers are warmed by an untimed call right before each timed
// one. Dram: every line of the source and outputs is evicted from all cache
// levels before each timed call.
enum class Residency { kCache, kDram };
inline constexpr Residency kResidencies[] = {Residency::kCache, Residency::kDram};
const char* residencyName(Residency residency);

// Page aligned (so 64-byte aligned, as a host allocates image buffers),
// with every page touched so no call measures page faults.
class Buffer {
 public:
  explicit Buffer(size_t bytes);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  void fillRandom(uint64_t seed);

 private:
  uint8_t* data_;
  size_t size_;
};

// The frame of the grab rows: VGA distance and amplitude as 16-bit
// channels and colour as 3-byte pixels, each filled from its own seed
// (firstSeed, firstSeed + 1, firstSeed + 2).
inline constexpr uint16_t kVgaWidth = 640;
inline constexpr uint16_t kVgaHeight = 480;
inline constexpr size_t kVgaPixels = size_t{kVgaWidth} * kVgaHeight;

struct VgaFrame {
  explicit VgaFrame(uint64_t firstSeed);
  Buffer distance;
  Buffer amplitude;
  Buffer colour;
};

// A VGA channel of `format` over `bytes`, as the device library hands it
// out, and as the device stand-in is given it to script a frame.
KYVChannel vgaChannel(uint32_t format, const Buffer& bytes);
KyvScriptChannel vgaScript(uint32_t format, const Buffer& bytes);

// A colour conversion as a channel runs it: the plan from the host's cache
// figure and the frame's size, then the kernels chosen at load time.
void convertAsAChannel(hacq::ColourFormat format, const uint8_t* source, size_t pixels,
                       uint8_t* first, uint8_t* second, uint8_t* third);

struct Span {
  const void* at;
  size_t bytes;
};

void evict(const std::vector<Span>& spans);

// One measured call of a group. `prepare` and `finish` run untimed around
// every call (scripting a frame, releasing images). `call` answers false
// when it failed; the group then stops with an error.
struct Member {
  std::string name;
  std::vector<Span> spans;
  std::function<bool()> call;
  std::function<void()> prepare = nullptr;
  std::function<void()> finish = nullptr;
};

// Calls measured side by side: every round of the benchmark times each
// member once, in a fresh random order, so that drift in the machine's
// load and what one call leaves behind for the next hit every member
// alike. The group owns the
// buffers its members work on.
struct Group {
  std::vector<Member> members;
  std::vector<std::shared_ptr<void>> owned;

  template <typename T, typename... Args>
  T& make(Args&&... args) {
    auto object = std::make_shared<T>(std::forward<Args>(args)...);
    T& ref = *object;
    owned.push_back(std::move(object));
    return ref;
  }
};

// Registers a group of at least `minSeconds` of rounds; `build` runs when
// the benchmark runs, so only one group's buffers are allocated at a time.
void addGroup(const std::string& name, Residency residency, std::function<Group()> build,
              double minSeconds = 1.0);

// A row of the summary: the median time of `measured` over the sum of the
// medians of `baseline`; limit <= 0 prints none. `control` names the
// size's memcpy-against-memcpy row: while it is off 1.00 by more than
// 0.05, the row is marked as measured on a noisy machine.
void addRatio(const std::string& group, const std::string& label, const std::string& measured,
              const std::vector<std::string>& baseline, double limit,
              const std::string& control = "");

// A control row: two members doing the same work on separate buffers.
void addControl(const std::string& label, const std::string& first, const std::string& second);

// A timed call measured outside a group (rounds of several threads).
void recordSample(const std::string& name, double nanoseconds);

// A row of the scaling table: rounds of `threads` threads (`measured`)
// against rounds of one (`single`), every thread grabbing
// `framesPerRound` frames a round, so that the ratio of the fastest rounds
// is the aggregate rate over `threads` times one thread's. `reference` and
// `referenceSingle` are the same for memcpy of the same bytes.
void addScaling(const std::string& label, size_t threads, const std::string& measured,
                const std::string& single, const std::string& reference,
                const std::string& referenceSingle, int framesPerRound);

// The machine, the build and the kernels chosen, then the ratio table.
void printSummary();

// The module as every grab row uses it, loaded on the first call and kept
// for the run. Each load of the module calls its FGInit again, which
// forgets the instances an earlier load opened, so the rows must not load
// it each for themselves. Null, with *error, when it cannot be loaded.
acq::Module* loadedModule(std::string* error);

// Registration of each file's benchmarks.
// A smoke run (HACQ_BENCH_SMOKE set, as the test command runs it): every
// row once, briefly, so a row that cannot run is seen; the figures mean
// nothing then.
bool smokeRun();
// The seconds a row runs for: `seconds`, or a moment in a smoke run.
double rowSeconds(double seconds);
// A row left out or failed: said on standard error and counted; the run
// then ends with status 1.
void rowFailed(const std::string& why);
int failedRows();

void registerConversionBenchmarks();
void registerGrabBenchmarks();
void registerThreadBenchmarks();

}  // namespace bench
