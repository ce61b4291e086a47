// Several cameras at once: N host threads, each grabbing VGA distance,
// amplitude and colour from its own instance through the loaded module,
// against N times what one thread grabs alone; and, as the reference for
// what the memory system gives N threads, the bare copies and conversion
// of the same frames on N threads.
//
// A round: every thread first scripts its next frames for its own device
// (untimed), then all start together and grab them; the round lasts from
// the start to the end of the last thread. A benchmark iteration is one
// round of grabs and one of the bare conversions, in random order.
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "acq_host.h"
#include "bench_support.h"
#include "grab/channel.h"
#include "halcon_control.h"
#include "kyvant_control.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kPixels = kVgaPixels;
// Source bytes of a frame: two 16-bit channels and one of 3-byte pixels.
constexpr size_t kFrameBytes = 7 * kPixels;
// Frames each thread grabs per round. The device stand-in copies each
// scripted frame into buffers of its own; 16 frames of a thread are 34 MB,
// more than the third-level cache, so the frames a round grabs first come
// from memory whatever the thread count, as frames a camera wrote do.
constexpr int kFramesPerRound = 16;

// The CPUs this process may run on, in order.
std::vector<int> allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

void pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

// What the calling thread has used so far: CPU time (without the time
// another tenant of a shared machine held its CPU), times it was taken off
// its CPU against its will, and times it waited (for a lock, say).
struct ThreadUse {
  double cpuNanoseconds = 0;
  double preempted = 0;
  double waited = 0;

  static ThreadUse now() {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {static_cast<double>(cpu.tv_sec) * 1e9 + static_cast<double>(cpu.tv_nsec),
            static_cast<double>(usage.ru_nivcsw), static_cast<double>(usage.ru_nvcsw)};
  }
  ThreadUse since(const ThreadUse& start) const {
    return {cpuNanoseconds - start.cpuNanoseconds, preempted - start.preempted,
            waited - start.waited};
  }
};

void relax() {
#if defined(__x86_64__)
  _mm_pause();
#endif
}

// What one thread does: `prepare` before a round (untimed), `work` in it.
// `work` answers false when it failed.
struct Worker {
  std::function<void()> prepare;
  std::function<bool()> work;
};

// Threads that live as long as one benchmark, each pinned to its own CPU,
// driven round by round from the benchmark's thread.
class Crew {
 public:
  Crew(std::vector<Worker> workers, const std::vector<int>& cpus) : workers_(std::move(workers)) {
    for (size_t i = 0; i < workers_.size(); ++i) {
      threads_.emplace_back([this, i, cpu = cpus[i]] { run(i, cpu); });
    }
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  ~Crew() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      ++round_;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // One round: its duration in nanoseconds, or < 0 when a worker failed;
  // *use what the threads used in it, on average.
  double round(ThreadUse* use) {
    ready_.store(0);
    finished_.store(0);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++round_;
    }
    wake_.notify_all();
    while (ready_.load(std::memory_order_acquire) != size()) std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    go_.fetch_add(1, std::memory_order_release);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return finished_.load() == size(); });
    if (failed_.load()) return -1;
    Clock::time_point last = start;
    for (const Clock::time_point end : ends_) last = std::max(last, end);
    *use = {};
    const auto threads = static_cast<double>(size());
    for (const ThreadUse& used : used_) {
      use->cpuNanoseconds += used.cpuNanoseconds / threads;
      use->preempted += used.preempted / threads;
      use->waited += used.waited / threads;
    }
    return std::chrono::duration<double, std::nano>(last - start).count();
  }

  size_t size() const { return workers_.size(); }

 private:
  void run(size_t index, int cpu) {
    pinTo(cpu);
    uint64_t seen = 0;
    while (true) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this, seen] { return round_ != seen; });
        seen = round_;
        if (stopping_) return;
      }
      const uint64_t go = go_.load(std::memory_order_acquire);
      workers_[index].prepare();
      ready_.fetch_add(1, std::memory_order_acq_rel);
      // Spinning, so that every thread starts within a fraction of a
      // microsecond of the others.
      while (go_.load(std::memory_order_acquire) == go) relax();
      const ThreadUse start = ThreadUse::now();
      if (!workers_[index].work()) failed_.store(true);
      ends_[index] = Clock::now();
      used_[index] = ThreadUse::now().since(start);
      if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == size()) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.notify_one();
      }
    }
  }

  std::vector<Worker> workers_;
  std::vector<Clock::time_point> ends_ = std::vector<Clock::time_point>(workers_.size());
  std::vector<ThreadUse> used_ = std::vector<ThreadUse>(workers_.size());
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  uint64_t round_ = 0;
  bool stopping_ = false;
  std::atomic<uint64_t> go_{0};
  std::atomic<size_t> ready_{0};
  std::atomic<size_t> finished_{0};
  std::atomic<bool> failed_{false};
};

// The channels a thread scripts, as in the single grab row.
struct FrameSource : VgaFrame {
  FrameSource() : VgaFrame(21) {}
};

// One instance of the module with the device handle behind it, learnt
// from a first grab, so that each thread scripts frames for its own device.
struct Camera {
  acq::Instance* instance = nullptr;
  KYVHandle handle = nullptr;
  FrameSource source;
  std::vector<HostImage> images = std::vector<HostImage>(765);
};

bool grabOnce(acq::Module* module, Camera& camera) {
  int32_t delivered = 0;
  const Herror result =
      module->record->grab(module->proc, camera.instance->record, camera.images.data(), &delivered);
  for (int32_t i = 0; i < delivered; ++i) hsFreeImage(&camera.images[static_cast<size_t>(i)]);
  return result == H_MSG_OK && delivered == 5;
}

void scriptFrames(const Camera& camera, int frames) {
  const KyvScriptChannel script[3] = {vgaScript(KYV_FORMAT_U16, camera.source.distance),
                                      vgaScript(KYV_FORMAT_U16, camera.source.amplitude),
                                      vgaScript(KYV_FORMAT_RGB888, camera.source.colour)};
  for (int k = 0; k < frames; ++k) kyvPushFrame(camera.handle, script, 3);
}

// The cameras the rows use, opened once for the largest row.
std::vector<std::unique_ptr<Camera>>& cameras() {
  static std::vector<std::unique_ptr<Camera>> all;
  return all;
}

bool openCameras(acq::Module* module, size_t count, std::string* error) {
  while (cameras().size() < count) {
    auto camera = std::make_unique<Camera>();
    const Herror opened =
        acq::openDevice(module, std::vector<std::string>{"device_type=2"}, &camera->instance);
    if (opened != H_MSG_OK) {
      *error = "open returned " + std::to_string(opened);
      return false;
    }
    scriptFrames(*camera, 1);
    if (!grabOnce(module, *camera)) {
      *error = "the first grab failed";
      return false;
    }
    camera->handle = kyvLastFrameHandle();
    cameras().push_back(std::move(camera));
  }
  return true;
}

Worker grabWorker(acq::Module* module, Camera& camera) {
  return {[&camera] { scriptFrames(camera, kFramesPerRound); },
          [module, &camera] {
            bool fine = true;
            // The host releases its images after each grab: the buffers go
            // back to its pool for the next.
            for (int k = 0; k < kFramesPerRound; ++k) fine = grabOnce(module, camera) && fine;
            return fine;
          }};
}

// The pixel work of the same grabs without the module around it: the two
// copies and the colour split of every frame, on sources written just
// before the round as scripting writes them, into images reused as the
// host's pool reuses them.
struct BareFrames {
  FrameSource pattern;
  std::vector<std::unique_ptr<FrameSource>> sources;
  Buffer distanceImage = Buffer(2 * kPixels);
  Buffer amplitudeImage = Buffer(2 * kPixels);
  Buffer planes[3] = {Buffer(kPixels), Buffer(kPixels), Buffer(kPixels)};
  BareFrames() {
    for (int k = 0; k < kFramesPerRound; ++k) sources.push_back(std::make_unique<FrameSource>());
  }
};

Worker bareWorker(BareFrames& frames) {
  return {[&frames] {
            for (const auto& source : frames.sources) {
              std::memcpy(source->distance.data(), frames.pattern.distance.data(), 2 * kPixels);
              std::memcpy(source->amplitude.data(), frames.pattern.amplitude.data(), 2 * kPixels);
              std::memcpy(source->colour.data(), frames.pattern.colour.data(), 3 * kPixels);
            }
          },
          [&frames] {
            for (const auto& source : frames.sources) {
              hacq::copyChannelPixels(vgaChannel(KYV_FORMAT_U16, source->distance),
                                      frames.distanceImage.data(), 2 * kPixels);
              hacq::copyChannelPixels(vgaChannel(KYV_FORMAT_U16, source->amplitude),
                                      frames.amplitudeImage.data(), 2 * kPixels);
              convertAsAChannel(hacq::ColourFormat::kRgb888, source->colour.data(), kPixels,
                                frames.planes[0].data(), frames.planes[1].data(),
                                frames.planes[2].data());
            }
            return true;
          }};
}

std::string rowName(const char* what, size_t threads) {
  return std::string(what) + "/threads:" + std::to_string(threads);
}

// The device stand-in allocates every scripted frame and frees it when the
// grab gives it back; a real library hands out buffers of its own ring. So
// that the rows do not measure the allocator handing megabytes back to the
// system and faulting them in again each round, freed memory stays with the
// process. Set here, after the single-thread groups have run.
void keepFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// Rounds of the grabbing crew and of the bare one, in a fresh random order
// each iteration, so that drift in the machine's load falls on both alike;
// each round is a sample for the table, both together the iteration's time.
void runRounds(benchmark::State& state, Crew& grabs, const std::string& grabName, Crew& bare,
               const std::string& bareName) {
  std::mt19937 random(1);
  for (auto _ : state) {
    const bool grabsFirst = (random() & 1) != 0;
    double total = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool grabTurn = (turn == 0) == grabsFirst;
      Crew& crew = grabTurn ? grabs : bare;
      const std::string& name = grabTurn ? grabName : bareName;
      ThreadUse use;
      const double ns = crew.round(&use);
      if (ns < 0) {
        state.SkipWithError((name + " failed").c_str());
        return;
      }
      total += ns;
      recordSample(name, ns);
      recordSample(name + "/cpu", use.cpuNanoseconds);
      recordSample(name + "/preempted", use.preempted);
      recordSample(name + "/waited", use.waited);
    }
    state.SetIterationTime(total * 1e-9);
  }
}

}  // namespace

void registerThreadBenchmarks() {
  std::string error;
  static acq::Module* module = loadedModule(&error);
  if (module == nullptr) {
    rowFailed("thread benchmark left out: " + error);
    return;
  }
  static const std::vector<int> cpus = allowedCpus();
  std::vector<size_t> counts;
  for (size_t n : {size_t{1}, size_t{2}, size_t{4}, cpus.size()}) {
    if (n <= cpus.size() && (counts.empty() || n > counts.back())) counts.push_back(n);
  }
  const std::string grabOne = rowName("FGGrab_640x480", 1);
  const std::string bareOne = rowName("bare_conversions_640x480", 1);
  for (size_t n : counts) {
    const std::string grab = rowName("FGGrab_640x480", n);
    const std::string bare = rowName("bare_conversions_640x480", n);
    addScaling("FGGrab 640x480", n, grab, grabOne, bare, bareOne, kFramesPerRound);
    benchmark::RegisterBenchmark(("threads/" + std::to_string(n)).c_str(),
                                 [n, grab, bare](benchmark::State& state) {
                                   keepFreedMemory();
                                   hsSetCPUCache(16);
                                   std::string why;
                                   if (!openCameras(module, n, &why)) {
                                     state.SkipWithError(why.c_str());
                                     return;
                                   }
                                   std::vector<Worker> grabbing;
                                   std::vector<std::unique_ptr<BareFrames>> frames;
                                   std::vector<Worker> converting;
                                   for (size_t i = 0; i < n; ++i) {
                                     grabbing.push_back(grabWorker(module, *cameras()[i]));
                                     frames.push_back(std::make_unique<BareFrames>());
                                     converting.push_back(bareWorker(*frames.back()));
                                   }
                                   Crew grabs(std::move(grabbing), cpus);
                                   Crew conversions(std::move(converting), cpus);
                                   runRounds(state, grabs, grab, conversions, bare);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(rowSeconds(1.0));
  }
}

}  // namespace bench
