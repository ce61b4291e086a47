// Writing off the grab thread: a bounded pool of writer threads that takes
// one job per frame. A job writes its frame's files under temporary names;
// the pool renames them in the order the jobs were handed over, so the
// folder only ever holds whole frames 0 to k, whatever order the writers
// finish in. When the writers fall behind, handing over waits instead of
// queueing without bound.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "output_file.h"

namespace tool {

// What a job leaves: the files it wrote (temporary and final names), or
// what failed ("cannot write NAME: reason").
struct JobFiles {
  std::vector<std::pair<std::string, std::string>> renames;  // {temporary, final}
  std::string failed;                                        // empty when every file was written
};

class WriterPool {
 public:
  using Job = std::function<JobFiles()>;

  // `writers` threads, at most `waiting` jobs queued besides those being
  // written; finished files are placed as `existing` says.
  WriterPool(int writers, int waiting, Existing existing = Existing::kRefuse);
  WriterPool(const WriterPool&) = delete;
  WriterPool& operator=(const WriterPool&) = delete;
  ~WriterPool();

  // Hands a job over, waiting while the queue is full. False once a job has
  // failed (the job is then not taken).
  bool submit(Job job);
  // Waits until every job is written and renamed; stops the writers. False
  // when a job failed; what failed, and why, is in failedFile().
  bool finish();

  std::string failedFile() const;
  int64_t filesWritten() const;
  // How often, and how long in all, submit waited for a free place.
  int64_t waits() const;
  double waitedSeconds() const;

 private:
  void work();
  // Renames the files of every finished job next in order. Holds lock.
  void commitReady(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  // One writer woken for each job and the grab loop for each free place,
  // rather than every thread for every change.
  std::condition_variable jobReady_, roomFree_;
  std::deque<std::pair<int64_t, Job>> queue_;
  std::map<int64_t, JobFiles> done_;  // finished, not yet renamed
  int64_t nextJob_ = 0, nextCommit_ = 0;
  size_t waiting_;
  Existing existing_;
  bool stopping_ = false, failed_ = false, committing_ = false;
  std::string failedFile_;
  int64_t files_ = 0, waits_ = 0;
  double waited_ = 0;
  std::vector<std::thread> threads_;
};

// Writer threads for one per core this process may run on.
int defaultWriters();

}  // namespace tool
