// Buffers, eviction, the collecting reporter and the summary table.
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <random>

#include "acquisition/kernels.h"
#include "bench_config.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace bench {

namespace {

struct RatioRow {
  std::string group;
  std::string label;
  std::string measured;
  std::vector<std::string> baseline;
  double limit;
};

std::vector<RatioRow>& ratioRows() {
  static std::vector<RatioRow> rows;
  return rows;
}

// Large enough to push any cache out when the CPU has no line flush.
constexpr size_t kEvictionBytes = size_t{256} << 20;

std::string cpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  }
  return "unknown";
}

std::string cpuFeatures() {
  std::string features;
#if defined(__x86_64__)
  __builtin_cpu_init();
  const std::pair<const char*, bool> known[] = {
      {"sse2", __builtin_cpu_supports("sse2")},
      {"ssse3", __builtin_cpu_supports("ssse3")},
      {"avx2", __builtin_cpu_supports("avx2")},
      {"avx512f", __builtin_cpu_supports("avx512f")},
      {"avx512bw", __builtin_cpu_supports("avx512bw")},
      {"avx512vl", __builtin_cpu_supports("avx512vl")},
      {"avx512vbmi", __builtin_cpu_supports("avx512vbmi")},
  };
  for (const auto& [name, present] : known) {
    if (!present) continue;
    if (!features.empty()) features += ' ';
    features += name;
  }
#endif
  return features.empty() ? "none reported" : features;
}

}  // namespace

const char* residencyName(Residency residency) {
  return residency == Residency::kCache ? "cache" : "dram";
}

Buffer::Buffer(size_t bytes) : size_(bytes) {
  const size_t capacity = std::max<size_t>(64, (bytes + 63) / 64 * 64);
  data_ = static_cast<uint8_t*>(::operator new (capacity, std::align_val_t{64}));
  std::memset(data_, 0, capacity);
}

Buffer::~Buffer() {
  ::operator delete (data_, std::align_val_t{64});
}

void Buffer::fillRandom(uint32_t seed) {
  std::mt19937 random(seed);
  for (size_t i = 0; i < size_; ++i) data_[i] = static_cast<uint8_t>(random());
}

void evict(const void* at, size_t bytes) {
#if defined(__x86_64__)
  const auto* line = static_cast<const char*>(at);
  for (size_t i = 0; i < bytes; i += 64) _mm_clflush(line + i);
  _mm_mfence();
#else
  static std::vector<uint8_t> sweep(kEvictionBytes);
  for (size_t i = 0; i < sweep.size(); i += 64) sweep[i] = static_cast<uint8_t>(sweep[i] + 1);
  benchmark::DoNotOptimize(sweep.data());
  (void)at;
  (void)bytes;
#endif
}

benchmark::internal::Benchmark* add(const std::string& name,
                                    std::function<void(benchmark::State&)> body) {
  return benchmark::RegisterBenchmark(name.c_str(),
                                      [body](benchmark::State& state) { body(state); })
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond)
      ->MinTime(0.2);
}

void addRatio(const std::string& group, const std::string& label, const std::string& measured,
              const std::vector<std::string>& baseline, double limit) {
  ratioRows().push_back({group, label, measured, baseline, limit});
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
    // Manual time per iteration, in nanoseconds whatever unit is shown.
    const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
    times_[run.run_name.function_name].push_back(seconds * 1e9);
  }
  ConsoleReporter::ReportRuns(runs);
}

double RatioReporter::nanoseconds(const std::string& name) const {
  const auto found = times_.find(name);
  if (found == times_.end() || found->second.empty()) return -1;
  std::vector<double> sorted = found->second;
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

void printSummary(const RatioReporter& reporter) {
  std::printf("\nCPU: %s\nCPU features used for dispatch: %s\n", cpuModel().c_str(),
              cpuFeatures().c_str());
  std::printf("Compiler: %s, build %s, flags: %s\n", HACQ_BENCH_COMPILER, HACQ_BENCH_BUILD_TYPE,
              HACQ_BENCH_FLAGS[0] != '\0' ? HACQ_BENCH_FLAGS : "(none)");
  std::printf("Kernels chosen at load time: %s\n\n", hacq::isaName(hacq::selectedKernels().isa));
  std::vector<RatioRow> rows = ratioRows();
  std::stable_sort(rows.begin(), rows.end(),
                   [](const RatioRow& a, const RatioRow& b) { return a.group < b.group; });
  std::string group;
  for (const RatioRow& row : rows) {
    if (row.group != group) {
      group = row.group;
      std::printf("%s\n", group.c_str());
    }
    double baseline = 0;
    bool complete = reporter.nanoseconds(row.measured) >= 0;
    for (const std::string& name : row.baseline) {
      const double t = reporter.nanoseconds(name);
      complete = complete && t >= 0;
      baseline += t;
    }
    if (!complete || baseline <= 0) continue;
    const double ratio = reporter.nanoseconds(row.measured) / baseline;
    if (row.limit > 0) {
      std::printf("  %-44s %6.2fx  (limit %.2fx) %s\n", row.label.c_str(), ratio, row.limit,
                  ratio <= row.limit ? "ok" : "OVER");
    } else {
      std::printf("  %-44s %6.2fx\n", row.label.c_str(), ratio);
    }
  }
}

}  // namespace bench
