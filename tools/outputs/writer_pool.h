// Writing off the grab thread: a bounded pool of writer threads that takes
// one job per frame. A job writes its frame's files under temporary names;
// the pool renames them in the order the jobs were handed over, so the
// folder only ever holds whole frames 0 to k, whatever order the writers
// finish in. When the writers fall behind, handing over waits instead of
// holding frames without bound: every frame handed over and not yet placed
// counts (queued, being written, or written and waiting for an earlier
// one), so a slow frame holds back a bounded number of finished frames and
// their temporaries.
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

// Gives every file of a frame its name, or none: when one cannot take its
// name, the files placed before it are removed again, with the temporaries
// after it. An earlier run's file is replaced only as `existing` says.
bool placeFrame(const JobFiles& files, Existing existing, std::string* failed);
// Removes a frame's temporaries instead of placing them.
void placeNothing(const JobFiles& files);

class WriterPool {
 public:
  // A job that throws ends as a failed frame, its what() the reason.
  using Job = std::function<JobFiles()>;
  // Places one finished frame's files: all or none, false with *failed set.
  using Place = std::function<bool(const JobFiles&, std::string* failed)>;

  // `writers` threads; at most writers + `waiting` frames handed over and
  // not yet placed. Finished files are placed as `existing` says.
  WriterPool(int writers, int waiting, Existing existing = Existing::kRefuse);
  // The same with its own placing of a finished frame (a test's, say).
  WriterPool(int writers, int waiting, Place place);
  WriterPool(const WriterPool&) = delete;
  WriterPool& operator=(const WriterPool&) = delete;
  ~WriterPool();

  // Hands a job over, waiting while the bound is reached. False once a job
  // has failed (the job is then not taken).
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

  // Everything below is guarded by mutex_; the writer threads and the
  // thread that submits share it.
  mutable std::mutex mutex_;
  // One writer woken for each job and the grab loop for each free place,
  // rather than every thread for every change.
  std::condition_variable jobReady_, roomFree_;
  std::deque<std::pair<int64_t, Job>> queue_;
  std::map<int64_t, JobFiles> done_;  // finished, not yet renamed
  // Jobs handed over, taken up for placing, and placed (or cleared away).
  int64_t nextJob_ = 0, nextCommit_ = 0, placed_ = 0;
  int64_t bound_;
  Place place_;
  bool stopping_ = false, failed_ = false, committing_ = false;
  std::string failedFile_;
  int64_t files_ = 0, waits_ = 0;
  double waited_ = 0;
  std::vector<std::thread> threads_;
};

// Writer threads for one per core this process may run on.
int defaultWriters();

}  // namespace tool
