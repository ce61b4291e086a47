// What the benchmarks share: frame sizes, aligned buffers, cache eviction,
// per-call timing and the table of ratios printed after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

// Cache: the buffers stay warm from call to call. Dram: every line of the
// source and outputs is evicted from all cache levels before each call.
enum class Residency { kCache, kDram };
inline constexpr Residency kResidencies[] = {Residency::kCache, Residency::kDram};
const char* residencyName(Residency residency);

// 64-byte aligned, as a host allocates image buffers, with every page
// touched so no call measures page faults.
class Buffer {
 public:
  explicit Buffer(size_t bytes);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  void fillRandom(uint32_t seed);

 private:
  uint8_t* data_;
  size_t size_;
};

void evict(const void* at, size_t bytes);

struct Span {
  const void* at;
  size_t bytes;
};

// One timed call per iteration (manual time, so eviction is not counted).
template <typename Call>
void timeCalls(benchmark::State& state, Residency residency, const std::vector<Span>& spans,
               Call&& call) {
  for (auto _ : state) {
    if (residency == Residency::kDram) {
      for (const Span& span : spans) evict(span.at, span.bytes);
    }
    const auto start = std::chrono::steady_clock::now();
    call();
    benchmark::ClobberMemory();
    const auto stop = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
}

// Registers a benchmark timed by timeCalls' manual time.
benchmark::internal::Benchmark* add(const std::string& name,
                                    std::function<void(benchmark::State&)> body);

// A row of the summary: time of `measured` over the summed times of
// `baseline`; limit <= 0 prints none.
void addRatio(const std::string& group, const std::string& label, const std::string& measured,
              const std::vector<std::string>& baseline, double limit);

// Keeps every run's time per iteration while the console shows them.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // Median time per iteration in nanoseconds; < 0 when the name did not run.
  double nanoseconds(const std::string& name) const;

 private:
  std::map<std::string, std::vector<double>> times_;
};

// The machine, the build and the kernels chosen, then the ratio table.
void printSummary(const RatioReporter& reporter);

// Registration of each file's benchmarks.
void registerConversionBenchmarks();
void registerGrabBenchmarks();

}  // namespace bench
