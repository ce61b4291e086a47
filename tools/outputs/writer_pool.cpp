/*
 * Runs frame jobs on several threads but puts their files in place strictly in the order of
 * submission. A job is numbered by submit, run by a worker without the lock, parked in done_ under
 * its number, and placed by whichever worker finds its turn has come. One mutex guards the
 * counters, the queue and the results. The first failure in job order is the one kept, and it
 * stops further writing.
 */
#include "writer_pool.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

#include "wide_path.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace tool {

namespace {

// The temporaries are this run's own, made exclusively.
void removeTemporaries(const JobFiles& files, size_t from) {
  for (size_t i = from; i < files.renames.size(); ++i) {
    std::error_code ignored;
    std::filesystem::remove(widepath::fsPath(files.renames[i].first), ignored);
  }
}

}  // namespace

void placeNothing(const JobFiles& files) {
  removeTemporaries(files, 0);
}

// Undoes a partial frame: if the third of five renames fails, the two files already under final
// names and the last two temporaries are removed.
bool placeFrame(const JobFiles& files, Existing existing, std::string* failed) {
  for (size_t i = 0; i < files.renames.size(); ++i) {
    if (placeFile(files.renames[i].first, files.renames[i].second, existing, failed)) continue;
    for (size_t j = 0; j < i; ++j) {
      std::error_code ignored;
      std::filesystem::remove(widepath::fsPath(files.renames[j].second), ignored);
    }
    removeTemporaries(files, i + 1);
    return false;
  }
  return true;
}

namespace {

// What a job that threw leaves: a failed frame, not an ended process.
JobFiles runJob(const WriterPool::Job& job) {
  try {
    return job();
  } catch (const std::exception& e) {
    // The non-empty text is what commitReady takes as failure.
    return JobFiles{{}, std::string("a frame's writer failed: ") + e.what()};
  } catch (...) {
    return JobFiles{{}, "a frame's writer failed"};
  }
}

}  // namespace

WriterPool::WriterPool(int writers, int waiting, Existing existing)
    : WriterPool(writers, waiting, [existing](const JobFiles& files, std::string* failed) {
        return placeFrame(files, existing, failed);
      }) {}

// The bound counts jobs from submission until placed, so finished results held up behind a slow
// earlier frame use room too. With 4 writers and 2 waiting, a seventh unplaced job blocks.
WriterPool::WriterPool(int writers, int waiting, Place place)
    : bound_(static_cast<int64_t>(writers < 1 ? 1 : writers) + (waiting < 1 ? 1 : waiting)),
      place_(std::move(place)) {
  if (writers < 1) writers = 1;
  for (int i = 0; i < writers; ++i) threads_.emplace_back([this] { work(); });
}

WriterPool::~WriterPool() {
  finish();
}

bool WriterPool::submit(Job job) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto full = [this] { return nextJob_ - placed_ >= bound_; };
  if (full() && !failed_) {
    ++waits_;
    const auto start = std::chrono::steady_clock::now();
    // A failure also ends the wait, and the check below then refuses the job.
    roomFree_.wait(lock, [&] { return !full() || failed_; });
    waited_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (failed_ || stopping_) return false;
  queue_.emplace_back(nextJob_++, std::move(job));
  jobReady_.notify_one();
  return true;
}

void WriterPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    jobReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // The wait ends with an empty queue only when stopping, so queued jobs are all taken before
    // the threads exit.
    if (queue_.empty()) return;
    std::pair<int64_t, Job> next = std::move(queue_.front());
    queue_.pop_front();
    // After a failure nothing more is written: the folder ends with the
    // last whole frame before it. The job still takes its turn, so the
    // files of jobs written meanwhile are cleared away in order.
    if (failed_) {
      done_.emplace(next.first, JobFiles{});
      commitReady(lock);
      continue;
    }
    lock.unlock();
    JobFiles files = runJob(next.second);
    lock.lock();
    done_.emplace(next.first, std::move(files));
    commitReady(lock);
  }
}

// Called and left with the lock held, but drops it around file operations. If jobs 1 and 2 finish
// before 0, both stay in done_ until 0 arrives, then all three are placed in turn.
void WriterPool::commitReady(std::unique_lock<std::mutex>& lock) {
  // One thread renames at a time, in job order; the others leave their
  // results to it.
  if (committing_) return;
  committing_ = true;
  // Searched afresh each round, because other workers may add results while the lock is released.
  for (auto at = done_.find(nextCommit_); at != done_.end(); at = done_.find(nextCommit_)) {
    JobFiles files = std::move(at->second);
    done_.erase(at);
    ++nextCommit_;
    const bool keep = !failed_ && files.failed.empty();
    if (!files.failed.empty() && !failed_) {
      failed_ = true;
      failedFile_ = files.failed;
    }
    lock.unlock();
    // A failed frame, and every frame after it, leaves no file behind.
    std::string failedRename;
    bool placed = false;
    if (keep) {
      placed = place_(files, &failedRename);
    } else {
      removeTemporaries(files, 0);
    }
    lock.lock();
    if (placed) files_ += static_cast<int64_t>(files.renames.size());
    if (keep && !placed && !failed_) {
      failed_ = true;
      failedFile_ = failedRename;
    }
    // Counted for failed and skipped frames as well, otherwise their room would never be freed.
    ++placed_;
    roomFree_.notify_one();
  }
  committing_ = false;
  if (failed_) roomFree_.notify_all();
}

bool WriterPool::finish() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    jobReady_.notify_all();
  }
  // Joined without the mutex, which the workers need to drain the queue. Clearing the list lets
  // the destructor call this again harmlessly.
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  return !failed_;
}

std::string WriterPool::failedFile() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failedFile_;
}

int64_t WriterPool::filesWritten() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_;
}

int64_t WriterPool::waits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waits_;
}

double WriterPool::waitedSeconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waited_;
}

int defaultWriters() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the CPUs this process may run on: pinned to 2 of 16, it gets 2 writers.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace tool
