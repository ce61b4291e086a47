// The writer pool with fake jobs: what ends in the folder for a run of
// frames that write, fail, throw or meet a taken name; and, with a first
// job held back, the order of placing, the one thread that places, and
// the bound on frames handed over and not yet placed.
#include "outputs/writer_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "outputs/output_file.h"
#include "test_files.h"

namespace {

using tool::Existing;
using tool::JobFiles;
using tool::WriterPool;

std::string folderFor(const std::string& name) {
  return testfiles::freshFolderIn(TOOL_UNITS_TMP_DIR, name);
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A frame's file as a job leaves it: written whole under its temporary.
std::pair<std::string, std::string> temporaryFile(const std::string& folder,
                                                  const std::string& name) {
  const std::string path = folder + "/" + name;
  writeText(tool::temporaryName(path), "frame");
  return {tool::temporaryName(path), path};
}

std::string fileName(int frame, int file) {
  return "f" + std::to_string(frame) + "_" + std::to_string(file);
}

// What the tests wait on: a count of jobs written and a gate a job may be
// held at, each waited for with a deadline.
class Board {
 public:
  void wrote() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++written_;
    changed_.notify_all();
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool waitWritten(int count) {
    return waitUntil([&] { return written_ >= count; });
  }
  bool waitOpen() {
    return waitUntil([&] { return open_; });
  }

 private:
  template <typename Done>
  bool waitUntil(Done done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), done);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int written_ = 0;
  bool open_ = false;
};

// Waits up to `limit` for `done`, a state another thread reaches.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

bool eventually(const std::function<bool()>& done) {
  return within(std::chrono::seconds(10), done);
}

// One frame of a row: how many files it writes and how it ends.
enum class Ends { kWritten, kFails, kThrows };
struct FramePlan {
  int files = 1;
  Ends ends = Ends::kWritten;
  int taken = -1;  // the file whose name another program holds already
};

struct PoolCase {
  const char* name;
  std::vector<FramePlan> frames;
  std::vector<std::string> left;  // the folder afterwards, sorted
  const char* failure;            // part of failedFile(); empty: finish() is true
};

class PoolRun : public ::testing::TestWithParam<PoolCase> {};

TEST_P(PoolRun, LeavesTheFolderAsPromised) {
  const PoolCase& row = GetParam();
  const std::string folder = folderFor(row.name);
  for (size_t f = 0; f < row.frames.size(); ++f) {
    if (row.frames[f].taken >= 0) {
      writeText(folder + "/" + fileName(static_cast<int>(f), row.frames[f].taken), "theirs");
    }
  }
  WriterPool pool(3, 3);
  for (size_t f = 0; f < row.frames.size(); ++f) {
    const FramePlan plan = row.frames[f];
    const int frame = static_cast<int>(f);
    const bool taken = pool.submit([plan, frame, folder] {
      if (plan.ends == Ends::kThrows) throw std::runtime_error("out of memory, say");
      JobFiles files;
      for (int i = 0; i < plan.files; ++i) {
        files.renames.push_back(temporaryFile(folder, fileName(frame, i)));
      }
      if (plan.ends == Ends::kFails) files.failed = "cannot write " + fileName(frame, 0);
      return files;
    });
    // After a failure the pool takes no more jobs; until then every one.
    if (!taken) break;
  }
  const bool whole = pool.finish();
  EXPECT_EQ(testfiles::filesIn(folder), row.left);
  EXPECT_EQ(whole, std::string(row.failure).empty()) << pool.failedFile();
  EXPECT_NE(pool.failedFile().find(row.failure), std::string::npos) << pool.failedFile();
  for (size_t f = 0; f < row.frames.size(); ++f) {
    if (row.frames[f].taken < 0) continue;
    EXPECT_EQ(
        testfiles::readText(folder + "/" + fileName(static_cast<int>(f), row.frames[f].taken)),
        "theirs")
        << "another program's file is never replaced";
  }
}

INSTANTIATE_TEST_SUITE_P(
    WriterPool, PoolRun,
    ::testing::Values(PoolCase{"EveryFramePlaced",
                               {{2}, {2}, {2}},
                               {"f0_0", "f0_1", "f1_0", "f1_1", "f2_0", "f2_1"},
                               ""},
                      // A failed frame, and every frame after it, leaves no file behind,
                      // however far its writers got.
                      PoolCase{"NothingPlacedAfterAFailure",
                               {{1}, {1, Ends::kFails}, {1}, {1}, {1}},
                               {"f0_0"},
                               "cannot write f1_0"},
                      PoolCase{"AThrowingJobIsAFailedFrame",
                               {{1}, {1, Ends::kThrows}, {1}},
                               {"f0_0"},
                               "out of memory, say"},
                      // Frame 1's second file cannot take its name: the file placed before
                      // it goes again, the one after it is never placed, and what was
                      // written for the taken name is kept beside the other program's.
                      PoolCase{"AFrameTakenBackWhole",
                               {{2}, {3, Ends::kWritten, 1}, {1}},
                               {".f1_1.part", "f0_0", "f0_1", "f1_1"},
                               "f1_1 was made by another program meanwhile"}),
    [](const auto& row) { return std::string(row.param.name); });

// The first job held back while the others are written: none of theirs
// may take its name before frame 0 has, and all do after it.
TEST(WriterPool, PlacesInJobOrderUnderABlockedFirstJob) {
  const std::string folder = folderFor("BlockedFirstJob");
  Board board;
  WriterPool pool(3, 3);
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_TRUE(pool.submit([&board, frame, folder] {
      if (frame == 0) {
        EXPECT_TRUE(board.waitOpen());
      }
      JobFiles files{{temporaryFile(folder, fileName(frame, 0))}, ""};
      board.wrote();
      return files;
    }));
  }
  ASSERT_TRUE(board.waitWritten(4));
  for (const std::string& name : testfiles::filesIn(folder)) {
    EXPECT_EQ(name.rfind(".", 0), 0u) << name << " placed before frame 0";
  }
  board.open();
  ASSERT_TRUE(pool.finish()) << pool.failedFile();
  EXPECT_EQ(testfiles::filesIn(folder),
            (std::vector<std::string>{"f0_0", "f1_0", "f2_0", "f3_0", "f4_0"}));
}

// While one thread places frame 0, the others finish theirs: they leave
// their frames to it rather than place them at the same time.
TEST(WriterPool, OneThreadPlacesAtATime) {
  Board board;
  std::mutex seenMutex;
  std::vector<std::string> placed;
  std::atomic<int> inside{0}, most{0};
  WriterPool pool(3, 3, [&](const JobFiles& files, std::string*) {
    const int now = ++inside;
    if (now > most) most = now;
    if (files.renames[0].second == "0") {
      // Frames 1 to 3 are written meanwhile. A second thread placing would
      // come in here within a moment of its job's end; a quarter of a
      // second gives it that moment (only a wrong pool ends the wait early).
      EXPECT_TRUE(board.waitWritten(3));
      within(std::chrono::milliseconds(250), [&] { return inside.load() > 1; });
    }
    {
      std::lock_guard<std::mutex> lock(seenMutex);
      placed.push_back(files.renames[0].second);
    }
    --inside;
    return true;
  });
  for (int frame = 0; frame < 4; ++frame) {
    ASSERT_TRUE(pool.submit([&board, frame] {
      if (frame > 0) board.wrote();
      return JobFiles{{{"", std::to_string(frame)}}, ""};
    }));
  }
  ASSERT_TRUE(pool.finish());
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(placed, (std::vector<std::string>{"0", "1", "2", "3"}));
}

// Two writers and one waiting place: three frames in hand at most. With
// frame 0 held and frames 1 and 2 written (nothing queued), a fourth
// waits: finished frames count until they are placed.
TEST(WriterPool, TheBoundCountsFramesNotYetPlaced) {
  const std::string folder = folderFor("Bound");
  Board board;
  WriterPool pool(2, 1);
  const auto job = [&board, folder](int frame) {
    return [&board, frame, folder] {
      if (frame == 0) {
        EXPECT_TRUE(board.waitOpen());
      }
      JobFiles files{{temporaryFile(folder, fileName(frame, 0))}, ""};
      if (frame > 0) board.wrote();
      return files;
    };
  };
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(pool.submit(job(frame)));
  ASSERT_TRUE(board.waitWritten(2));
  std::atomic<bool> returned{false};
  bool fourth = false;
  std::thread submitter([&] {
    fourth = pool.submit(job(3));
    returned = true;
  });
  ASSERT_TRUE(eventually([&] { return pool.waits() == 1 || returned.load(); }));
  EXPECT_FALSE(returned.load()) << "a fourth frame was taken with three not yet placed";
  board.open();
  submitter.join();
  EXPECT_TRUE(fourth);
  ASSERT_TRUE(pool.finish()) << pool.failedFile();
  EXPECT_EQ(testfiles::filesIn(folder), (std::vector<std::string>{"f0_0", "f1_0", "f2_0", "f3_0"}));
}

}  // namespace
