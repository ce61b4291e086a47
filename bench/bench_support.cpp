// Buffers, eviction, the side-by-side groups and the summary table.
#include "bench_support.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <random>

#include "acq_host.h"
#include "bench_config.h"
#include "halcon_interface.h"
#include "pixels/dispatch.h"
#include "pixels/pass_order.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace bench {

namespace {

// Doubles as a key: addControl files rows under this exact text, and printSummary compares against
// it to put those rows first and to judge them by tolerance instead of by limit.
constexpr const char* kControlGroup = "noise control: memcpy / the same memcpy on other buffers";
constexpr double kControlTolerance = 0.05;

// Holds the names of members, not their times. The names are looked up in samples() when the table
// is printed, so rows can be registered before anything has run.
struct RatioRow {
  std::string group;
  std::string label;
  std::string measured;
  std::vector<std::string> baseline;
  double limit;
  std::string control;
};

struct Control {
  std::string first;
  std::string second;
};

// `measured`, `single` and the two references are sample names too. printScalingLine also derives
// further keys from them by appending "/cpu", "/preempted" and "/waited".
struct ScalingRow {
  std::string label;
  size_t threads;
  std::string measured;
  std::string single;
  std::string reference;
  std::string referenceSingle;
  int framesPerRound;
};

// With 4 threads, 0.9 means at least 3.6 times the frame rate of one thread.
constexpr double kScalingGoal = 0.9;

std::vector<RatioRow>& ratioRows() {
  static std::vector<RatioRow> rows;
  return rows;
}

std::vector<ScalingRow>& scalingRows() {
  static std::vector<ScalingRow> rows;
  return rows;
}

// Keyed by the label that a RatioRow carries in `control`. Registering a label twice replaces the
// pair of names here but still adds a second row to the table.
std::map<std::string, Control>& controls() {
  static std::map<std::string, Control> known;
  return known;
}

// Nanoseconds of every timed call, by member, over all repetitions.
std::map<std::string, std::vector<double>>& samples() {
  // Entries are created only by an access that appends a time at once, so no vector in the map is
  // empty. Appending takes no lock, so samples must be recorded from one thread at a time.
  static std::map<std::string, std::vector<double>> all;
  return all;
}

// Every buffer starts on a page, so a kernel and its memcpy see the same
// alignment and the same distance between source and target modulo a page
// (memcpy's speed depends on both).
constexpr size_t kPage = 4096;

// Large enough to push any cache out when the CPU has no line flush.
constexpr size_t kEvictionBytes = size_t{256} << 20;

// What the table reads from a call's times: the fastest call, which only
// noise can make slower, and the median for comparison.
enum class Statistic { kMinimum, kMedian };

// Answers -1 for a name without samples, which callers test as "did not run". The median is the
// element at size/2, the upper one for an even count: 1, 2, 3, 4 gives 3. It is selected in a
// copy, so the recorded order stays as it was.
double statistic(const std::string& name, Statistic which) {
  const auto found = samples().find(name);
  if (found == samples().end() || found->second.empty()) return -1;
  const std::vector<double>& times = found->second;
  if (which == Statistic::kMinimum) return *std::min_element(times.begin(), times.end());
  std::vector<double> sorted = times;
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  return *middle;
}

// `measured` over the summed `baseline`; < 0 when any of them did not run.
double ratio(const std::string& measured, const std::vector<std::string>& baseline,
             Statistic which = Statistic::kMinimum) {
  // A measured 300 ns over baselines of 100 and 50 ns gives 300 / 150 = 2.0. An empty baseline
  // leaves the sum at 0 and also answers -1, which avoids a division by zero.
  const double time = statistic(measured, which);
  double sum = 0;
  for (const std::string& name : baseline) {
    const double t = statistic(name, which);
    if (t < 0) return -1;
    sum += t;
  }
  return time < 0 || sum <= 0 ? -1 : time / sum;
}

// Only a control that ran and missed the tolerance counts as noise. An empty or unknown label, or
// a control without samples, answers true, so the row is printed without the noisy mark.
bool controlHolds(const std::string& label) {
  const auto found = controls().find(label);
  if (found == controls().end()) return true;
  const double r = ratio(found->second.first, {found->second.second});
  return r < 0 || std::fabs(r - 1) <= kControlTolerance;
}

// Spread of every member's calls, for judging a noisy run.
void printDetails() {
  std::printf("%-48s %8s %10s %10s %10s %10s\n", "call", "samples", "min us", "p10 us", "median us",
              "p90 us");
  for (const auto& [name, times] : samples()) {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    // The index is cut down to a whole number: with 11 samples, 0.9 picks index 9. With 4 samples,
    // 0.5 picks index 1, while statistic() takes index 2, so the two medians can differ slightly.
    // Dividing by 1000 turns nanoseconds into microseconds.
    const auto at = [&sorted](double q) {
      return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))] / 1000;
    };
    std::printf("%-48s %8zu %10.2f %10.2f %10.2f %10.2f\n", name.c_str(), sorted.size(), at(0),
                at(0.1), at(0.5), at(0.9));
  }
  std::printf("\n");
}

// Takes the first "model name" line, so the first processor listed stands for the machine. The +2
// skips the colon and the blank after it. Without such a line, or without the file, the answer is
// "unknown".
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
  // __builtin_cpu_supports takes only a string literal, so each feature is spelled out twice
  // instead of being looked up in a loop over names.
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

std::string pinning() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Process id 0 means the calling thread, so this reports the affinity of the thread that prints
  // the summary.
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return "unknown";
  const int count = CPU_COUNT(&set);
  if (count != 1) {
    return "not pinned (" + std::to_string(count) + " CPUs allowed; pin with taskset -c N)";
  }
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return "pinned to CPU " + std::to_string(cpu);
  }
  return "unknown";
}

// The two ClobberMemory calls keep the compiler from moving or dropping the call's memory writes
// across the clock reads. Failure is reported as -1 because a very short call could legitimately
// measure 0.
double callNanoseconds(const Member& member) {
  benchmark::ClobberMemory();
  const auto start = std::chrono::steady_clock::now();
  const bool fine = member.call();
  benchmark::ClobberMemory();
  const auto stop = std::chrono::steady_clock::now();
  if (!fine) return -1;
  return std::chrono::duration<double, std::nano>(stop - start).count();
}

// The library's own timing of an iteration covers a whole round, with its warming, evicting and
// preparing, so the ratios come from samples() instead. The library may enter this function
// several times while it settles the iteration count, and the samples of all those entries are
// kept.
void runGroup(benchmark::State& state, Residency residency, Group& group) {
  // Indices are shuffled rather than the members, so `previous` keeps pointing at the same member
  // from one round to the next.
  std::vector<size_t> order(group.members.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // The fixed seed gives the same sequence of orders on every entry, which keeps runs comparable.
  std::mt19937 random(1);
  const Member* previous = nullptr;
  for (auto _ : state) {
    // A fresh order every round: what a call leaves behind (dirty lines,
    // prefetcher state, pending write-backs) falls on a different member
    // each time.
    std::shuffle(order.begin(), order.end(), random);
    for (size_t k : order) {
      const Member& member = group.members[k];
      // Must come before the warming or evicting below: whatever prepare touches would otherwise
      // change the cache state that the timed call is meant to find.
      if (member.prepare) member.prepare();
      if (residency == Residency::kCache) {
        // The members before this one pushed its buffers out: warm them.
        const bool fine = member.call();
        if (member.finish) member.finish();
        if (!fine) {
          state.SkipWithError((member.name + " failed").c_str());
          return;
        }
        // The warming call used up the first preparation and finish has cleaned up after it, so
        // the timed call needs a fresh one.
        if (member.prepare) member.prepare();
      } else {
        // The previous member's dirty lines too: written back during this
        // call, they would be counted against it.
        if (previous != nullptr) evict(previous->spans);
        evict(member.spans);
      }
      previous = &member;
      const double ns = callNanoseconds(member);
      // Runs before the failure check, so what the call acquired is released even when the group
      // is about to stop.
      if (member.finish) member.finish();
      // A failed call leaves no sample, but times recorded earlier stay and can still appear in
      // the table. The error reaches CountingReporter, which counts the row as failed.
      if (ns < 0) {
        state.SkipWithError((member.name + " failed").c_str());
        return;
      }
      samples()[member.name].push_back(ns);
    }
  }
}

// One line of the scaling table: rounds of `threads` threads (`measured`)
// against rounds of one (`single`); the ratio of the fastest rounds is the
// aggregate rate over the thread count times one thread's.
double printScalingLine(const std::string& label, size_t threads, const std::string& measured,
                        const std::string& single, int framesPerRound) {
  const double fastest = statistic(measured, Statistic::kMinimum);
  // The single-thread round is on top: each thread does the same work, so perfect scaling leaves
  // the round time unchanged and gives 1. A 45 ms round alone against 50 ms with 4 threads gives
  // 0.9.
  const double efficiency = ratio(single, {measured});
  if (fastest <= 0 || efficiency < 0) return -1;
  // With 4 threads, 10 frames each and a fastest round of 50 ms, this is 4 * 10 * 1e9 / 5e7 = 800
  // frames per second.
  const double fps = static_cast<double>(threads) * framesPerRound * 1e9 / fastest;
  const std::string name =
      label + " x" + std::to_string(threads) + (threads == 1 ? " thread" : " threads");
  // No newline here: the caller ends the line, with a verdict or without. A derived key that has
  // no samples shows up as a negative figure in its column.
  std::printf("  %-36s %6.0f fps %5.2f (%4.2f)  cpu %4.2f  off %4.1f/%4.1f", name.c_str(), fps,
              efficiency, ratio(single, {measured}, Statistic::kMedian),
              ratio(single + "/cpu", {measured + "/cpu"}),
              statistic(measured + "/preempted", Statistic::kMedian),
              statistic(measured + "/waited", Statistic::kMedian));
  return efficiency;
}

void printScaling() {
  bool header = false;
  for (const ScalingRow& row : scalingRows()) {
    // Checked before the header, so a run without any thread rows prints no empty table.
    if (ratio(row.single, {row.measured}) < 0) continue;
    if (!header) {
      std::printf(
          "threads, each grabbing from its own instance: aggregate frames per second of the\n"
          "fastest round and its ratio to the thread count times one thread's (median in\n"
          "brackets; goal %.2f), the same ratio of the threads' CPU time, how often a thread\n"
          "was taken off its CPU in a round (median, preempted/waiting); below each, the bare\n"
          "copies and conversion of the same frames, the memory system's reference\n",
          kScalingGoal);
      header = true;
    }
    const double efficiency =
        printScalingLine(row.label, row.threads, row.measured, row.single, row.framesPerRound);
    const double reference = ratio(row.referenceSingle, {row.reference});
    // Blames the grab only when the bare copies do better. An efficiency of 0.80 with a reference
    // of 0.70 reads "under, bare too", but with a reference of 0.95, or none, it reads "UNDER".
    // The verdict is only printed and does not change the exit status.
    const char* verdict = efficiency >= kScalingGoal ? "ok"
                          : reference < 0            ? "UNDER"
                          : reference < kScalingGoal ? "under, bare too"
                                                     : "UNDER";
    std::printf("  %s\n", verdict);
    if (printScalingLine("bare conversions", row.threads, row.reference, row.referenceSingle,
                         row.framesPerRound) >= 0) {
      std::printf("\n");
    }
  }
}

}  // namespace

// The word becomes part of the member names that key samples(), so the two must differ or cached
// and uncached times would be pooled.
const char* residencyName(Residency residency) {
  return residency == Residency::kCache ? "cache" : "dram";
}

Buffer::Buffer(size_t bytes) : size_(bytes) {
  // Rounds up to whole pages with a minimum of one: 0 and 1 byte give 4096, 4097 bytes give 8192.
  // size() still reports the bytes asked for.
  const size_t capacity = std::max<size_t>(kPage, (bytes + kPage - 1) / kPage * kPage);
  data_ = static_cast<uint8_t*>(::operator new (capacity, std::align_val_t{kPage}));
  std::memset(data_, 0, capacity);
}

// Memory from the aligned operator new has to go back through the aligned delete with the same
// alignment.
Buffer::~Buffer() {
  ::operator delete (data_, std::align_val_t{kPage});
}

void Buffer::fillRandom(uint64_t seed) {
  // xorshift64*: fast enough for hundreds of megabytes, and every byte
  // value occurs.
  uint64_t state = seed * 0x9E3779B97F4A7C15u + 1;
  // The last word is cut to what is left: a 13-byte buffer gets 8 bytes and then 5. The +1 in the
  // starting state matters for seed 0, since an xorshift state of zero stays zero.
  for (size_t i = 0; i < size_; i += 8) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const uint64_t word = state * 0x2545F4914F6CDD1Du;
    std::memcpy(data_ + i, &word, std::min<size_t>(8, size_ - i));
  }
}

acq::Module* loadedModule(std::string* error) {
  // Declared before `module` because the load writes into it. Both are initialised once, so a
  // failed load is not retried, and each later call hands out the same reason again. On success
  // *error is left untouched.
  static std::string why;
  static acq::Module* const module = acq::loadModule("hAcqKyvant", &why);
  if (module == nullptr) *error = why;
  return module;
}

VgaFrame::VgaFrame(uint64_t firstSeed)
    : distance(2 * kVgaPixels), amplitude(2 * kVgaPixels), colour(3 * kVgaPixels) {
  // Three consecutive seeds are used per frame, so frames whose first seeds lie at least 3 apart
  // share no channel contents.
  distance.fillRandom(firstSeed);
  amplitude.fillRandom(firstSeed + 1);
  colour.fillRandom(firstSeed + 2);
}

// The channel points into `bytes` without copying, so the buffer has to outlive every use of the
// channel.
KYVChannel vgaChannel(uint32_t format, const Buffer& bytes) {
  KYVChannel channel{};
  channel.width = kVgaWidth;
  channel.height = kVgaHeight;
  channel.dataFormat = format;
  channel.data = bytes.data();
  channel.dataLength = static_cast<int32_t>(bytes.size());
  return channel;
}

KyvScriptChannel vgaScript(uint32_t format, const Buffer& bytes) {
  return {format,
          kVgaWidth,
          kVgaHeight,
          bytes.data(),
          static_cast<uint32_t>(bytes.size()),
          static_cast<int32_t>(bytes.size())};
}

void convertAsAChannel(hacq::ColourFormat format, const uint8_t* source, size_t pixels,
                       uint8_t* first, uint8_t* second, uint8_t* third) {
  // The cache figure is read on every call, so a member's prepare can switch the pass order by
  // setting it just before. Planning is therefore part of the timed call.
  const hacq::ConversionPlan plan = hacq::planFor(pixels, HGVGet_CPUCache(1));
  hacq::convertColour(hacq::selectedKernels(), format, plan, source, pixels, first, second, third);
}

void evict(const std::vector<Span>& spans) {
#if defined(__x86_64__)
  // Stepping by 64 from the start assumes a span that begins on a cache line, as a page-aligned
  // Buffer does. The fence afterwards waits for the flushes, which would otherwise still be
  // running when the clock starts.
  for (const Span& span : spans) {
    const auto* line = static_cast<const char*>(span.at);
    for (size_t i = 0; i < span.bytes; i += 64) _mm_clflush(line + i);
  }
  _mm_mfence();
#else
  // Without a flush instruction, writing to one byte in every 64 of a 256 MiB block displaces
  // whatever was cached. The spans play no part, and the block is allocated once and reused.
  static std::vector<uint8_t> sweep(kEvictionBytes);
  for (size_t i = 0; i < sweep.size(); i += 64) sweep[i] = static_cast<uint8_t>(sweep[i] + 1);
  benchmark::DoNotOptimize(sweep.data());
  (void)spans;
#endif
}

void addGroup(const std::string& name, Residency residency, std::function<Group()> build,
              double minSeconds) {
  // The lambda holds its own copy of `build` because it runs long after registration. The Group is
  // local to it, so the buffers are freed when the benchmark function returns.
  benchmark::RegisterBenchmark(name.c_str(),
                               [build, residency](benchmark::State& state) {
                                 Group group = build();
                                 runGroup(state, residency, group);
                               })
      ->Unit(benchmark::kMillisecond)
      ->MinTime(rowSeconds(minSeconds));
}

namespace {
int& failures() {
  static int count = 0;
  return count;
}
}  // namespace

bool smokeRun() {
  return std::getenv("HACQ_BENCH_SMOKE") != nullptr;
}

double rowSeconds(double seconds) {
  // A minimum of a microsecond is met by practically the first round, so each row runs but is
  // hardly repeated.
  return smokeRun() ? 1e-6 : seconds;
}

// This count is what main turns into exit status 1. Verdicts such as "OVER" in the tables do not
// pass through here.
void rowFailed(const std::string& why) {
  std::fprintf(stderr, "benchmark row failed: %s\n", why.c_str());
  ++failures();
}

int failedRows() {
  return failures();
}

// Names are not checked here. A `measured` or `baseline` name that matches no sample drops the row
// from the table without a message, and a misspelt `control` means the row is not marked noisy.
void addRatio(const std::string& group, const std::string& label, const std::string& measured,
              const std::vector<std::string>& baseline, double limit, const std::string& control) {
  ratioRows().push_back({group, label, measured, baseline, limit, control});
}

void addControl(const std::string& label, const std::string& first, const std::string& second) {
  controls()[label] = {first, second};
  // Limit 0 because printSummary judges control rows by the tolerance instead.
  addRatio(kControlGroup, label, first, {second}, 0);
}

void recordSample(const std::string& name, double nanoseconds) {
  samples()[name].push_back(nanoseconds);
}

void addScaling(const std::string& label, size_t threads, const std::string& measured,
                const std::string& single, const std::string& reference,
                const std::string& referenceSingle, int framesPerRound) {
  scalingRows().push_back(
      {label, threads, measured, single, reference, referenceSingle, framesPerRound});
}

// Reads what the benchmarks recorded, so it has to run after them; before that, every row would be
// skipped.
void printSummary() {
  std::printf("\nCPU: %s\nCPU features used for dispatch: %s\n", cpuModel().c_str(),
              cpuFeatures().c_str());
  std::printf("Compiler: %s, build %s, flags: %s\n", HACQ_BENCH_COMPILER, HACQ_BENCH_BUILD_TYPE,
              HACQ_BENCH_FLAGS[0] != '\0' ? HACQ_BENCH_FLAGS : "(none)");
  std::printf("Kernels chosen at load time: %s\n", hacq::isaName(hacq::selectedKernels().isa));
  // Zero stands for "nothing seen yet", which cannot be confused with a real count because every
  // entry holds at least one time.
  size_t fewest = 0;
  for (const auto& [name, times] : samples()) {
    // Rounds of several threads are counted in their own table.
    if (name.find("/threads:") != std::string::npos) continue;
    fewest = fewest == 0 ? times.size() : std::min(fewest, times.size());
  }
  if (fewest == 0) {
    std::printf("Run: %s\n\n", pinning().c_str());
  } else {
    std::printf(
        "Run: %s; every group's calls interleaved in random order, %zu or more timed\n"
        "calls per entry. Ratios of the fastest calls (median ratio in brackets); a row marked\n"
        "'noisy' had its size's memcpy control off 1.00 by more than %.2f\n\n",
        pinning().c_str(), fewest, kControlTolerance);
  }
  if (std::getenv("HACQ_BENCH_DETAILS") != nullptr) printDetails();
  std::vector<RatioRow> rows = ratioRows();
  // Sorting brings rows of one group together even when they were registered apart, so each
  // heading is printed once. Being stable, it keeps the registration order within a group.
  std::stable_sort(rows.begin(), rows.end(), [](const RatioRow& a, const RatioRow& b) {
    const bool aControl = a.group == kControlGroup;
    const bool bControl = b.group == kControlGroup;
    if (aControl != bControl) return aControl;
    return a.group < b.group;
  });
  std::string group;
  for (const RatioRow& row : rows) {
    const double r = ratio(row.measured, row.baseline);
    if (r < 0) continue;
    if (row.group != group) {
      group = row.group;
      std::printf("%s\n", group.c_str());
    }
    // For display only: the verdicts below go by the fastest calls.
    const double middle = ratio(row.measured, row.baseline, Statistic::kMedian);
    if (row.group == kControlGroup) {
      std::printf("  %-44s %6.2fx (%5.2fx)  %s\n", row.label.c_str(), r, middle,
                  std::fabs(r - 1) <= kControlTolerance ? "ok" : "NOISY");
    } else if (row.limit > 0) {
      // The limit itself still passes, and the comparison uses the unrounded ratio: 1.304 against
      // 1.3 is printed as 1.30x with limit 1.30x and still reads "OVER".
      const char* verdict = r <= row.limit ? "ok" : "OVER";
      if (!controlHolds(row.control)) verdict = r <= row.limit ? "ok (noisy)" : "OVER (noisy)";
      std::printf("  %-44s %6.2fx (%5.2fx)  limit %.2fx %s\n", row.label.c_str(), r, middle,
                  row.limit, verdict);
    } else {
      std::printf("  %-44s %6.2fx (%5.2fx)\n", row.label.c_str(), r, middle);
    }
  }
  printScaling();
}

}  // namespace bench
