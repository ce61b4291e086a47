// Stream files from the tool's side: what `stream info` says of whole, cut
// and damaged files, what `stream repair` and `stream cut` keep, damaged
// files given to a grab, and recorders killed at random moments whose files
// are described and rescued.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include "tool_support.h"

namespace {

using tooltest::contains;
using tooltest::kyvant;

// Replaces the file whole, since "wb" empties an existing one first; the tests use this to put a
// damaged recording back under its own name. A failed ASSERT leaves only this helper, not the
// calling test. An empty vector is not passed to fwrite, as its data() may be null.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// A DistAmp recording's layout: 24 header bytes, then frames of a frame
// header, two 224 x 172 U16 channels with their headers, and a checksum.
constexpr size_t kChannelBytes = 224 * 172 * 2;
// One channel holds 224 x 172 x 2 = 77056 bytes, so a frame takes 16 + 2 x 77072 + 4 = 154164 and
// frame f starts at 24 + f x 154164. The cuts and flipped bytes below are aimed by this, so a
// change of the layout must change it too.
constexpr size_t kFrameBytes = 16 + 2 * (16 + kChannelBytes) + 4;

// Passes neither mode nor rate, so both are the tool's defaults; offsets built on kFrameBytes hold
// only for such a recording. ASSERT needs a void function, hence EXPECT: after a failed run the
// caller goes on with a path that may name no file.
std::string recorded(const std::string& folder, int frames, const std::string& name = "rec.vstr") {
  const std::string path = folder + "/" + name;
  const tooltest::Run run =
      kyvant({"record", "--simulated", "-n", std::to_string(frames), "-o", path});
  EXPECT_EQ(run.exit, 0) << run.err;
  return path;
}

// --- stream info ---------------------------------------------------------------

TEST(StreamInfo, DescribesAWholeRecording) {
  // Mode 5 brings a third channel of another size and format, and the duration can be worked out:
  // 3 frames at 20 per second are 0.150 s.
  const std::string folder = tooltest::freshFolder("info_whole");
  const std::string path = folder + "/colour.vstr";
  ASSERT_EQ(
      kyvant({"record", "--simulated", "--mode", "5", "--rate", "20", "-n", "3", "-o", path}).exit,
      0);
  const tooltest::Run run = kyvant({"stream", "info", path});
  EXPECT_EQ(run.exit, 0) << run.err;
  for (const char* line :
       {"version      2 (a checksum per frame)\n", "frame mode   5 DistAmpColor\n",
        "frame rate   20 frames/s\n", "frames       3 whole of the 3 announced\n",
        "duration     0.150 s\n", "channels     3\n", "whole        yes\n"}) {
    EXPECT_TRUE(contains(run.out, line)) << line << run.out;
  }
  EXPECT_TRUE(contains(run.out, "  0  distance           id 1  U16      224 x 172   77056 bytes"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "  2  colour             id 7  RGB888   320 x 240   230400 bytes"))
      << run.out;
}

// One way to spoil a recording and what `stream info` must then print. Both texts are compared
// with a newline after them, so each must be given right to the end of its line.
struct Spoilt {
  const char* name;
  void (*apply)(std::vector<uint8_t>&);  // on a good three-frame DistAmp recording
  const char* frames;                    // the frames line
  const char* whole;                     // the whole line
};

class StreamInfoOfSpoilt : public ::testing::TestWithParam<Spoilt> {};

TEST_P(StreamInfoOfSpoilt, SaysHowFarItReadsAndExitsOne) {
  const Spoilt& c = GetParam();
  const std::string folder = tooltest::freshFolder(std::string("info_") + c.name);
  const std::string path = recorded(folder, 3);
  std::vector<uint8_t> bytes = tooltest::readBytes(path);
  // Checked before the spoiling because the cases write at fixed offsets: 24 + 3 x 154164 = 462516
  // bytes. Under another layout they would hit some other field.
  ASSERT_EQ(bytes.size(), 24 + 3 * kFrameBytes);
  c.apply(bytes);
  writeBytes(path, bytes);
  const tooltest::Run run = kyvant({"stream", "info", path});
  EXPECT_EQ(run.exit, 1);
  EXPECT_TRUE(contains(run.out, std::string("frames       ") + c.frames + "\n")) << run.out;
  EXPECT_TRUE(contains(run.out, std::string("whole        ") + c.whole + "\n")) << run.out;
}

// Each offset decides which check trips. The cut leaves 1000 bytes of the third frame. The flipped
// bit lies 47 bytes into frame 1, past 16 + 16 header bytes, so it changes only pixel data and the
// checksum alone can notice. The 0x77 lands at offset 8 of the first channel's header, its format
// field; the checksum no longer matches there either, yet the message must name the format.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamInfoOfSpoilt,
    ::testing::Values(
        Spoilt{"CutInTheThirdFrame",
               [](std::vector<uint8_t>& b) { b.resize(24 + 2 * kFrameBytes + 1000); },
               "2 whole of the 3 announced",
               "no: truncated after 2 whole frames of the 3 it announces"},
        Spoilt{"FlippedBitInTheSecondFrame",
               [](std::vector<uint8_t>& b) { b[24 + kFrameBytes + 40 + 7] ^= 0x04; },
               "1 whole of the 3 announced",
               "no: frame 1 is damaged: its checksum does not match its bytes"},
        Spoilt{"UnknownFormatInTheFirstFrame",
               [](std::vector<uint8_t>& b) { b[24 + 16 + 8] = 0x77; }, "0 whole of the 3 announced",
               "no: frame 0 is damaged: channel 0: its data format 0x77 is not one the library "
               "knows"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(StreamInfo, NoStreamIsNamedAsSuch) {
  const std::string folder = tooltest::freshFolder("info_none");
  const tooltest::Run ofFolder = kyvant({"stream", "info", folder});
  EXPECT_EQ(ofFolder.exit, 1);
  EXPECT_TRUE(contains(ofFolder.err, folder + ": it is a folder, not a file")) << ofFolder.err;
  writeBytes(folder + "/text.vstr", {'h', 'i', '\n'});
  const tooltest::Run ofText = kyvant({"stream", "info", folder + "/text.vstr"});
  EXPECT_EQ(ofText.exit, 1);
  EXPECT_TRUE(contains(ofText.err, "not a stream file")) << ofText.err;
}

// --- stream repair and cut ---------------------------------------------------------

TEST(StreamRepair, KeepsTheWholeFramesUnderAHeaderThatSaysSo) {
  const std::string folder = tooltest::freshFolder("repair");
  const std::string path = recorded(folder, 3);
  const tooltest::StreamFile good = tooltest::readStream(path);
  ASSERT_TRUE(good.read);
  std::vector<uint8_t> bytes = tooltest::readBytes(path);
  // Frames 0 and 1 stay whole while the header still announces 3, so the repair has to correct the
  // count as well as drop the tail.
  bytes.resize(24 + 2 * kFrameBytes + 5000);
  writeBytes(path, bytes);
  ASSERT_FALSE(tooltest::readStream(path).read);

  const std::string out = folder + "/repaired.vstr";
  const tooltest::Run run = kyvant({"stream", "repair", path, "-o", out});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "kept 2 whole frames of the 3 announced")) << run.out;
  const tooltest::StreamFile repaired = tooltest::readStream(out);
  ASSERT_TRUE(repaired.read) << "whole, checksums and all";
  ASSERT_EQ(repaired.frames.size(), 2u);
  EXPECT_EQ(repaired.frameMode, 1u);
  EXPECT_EQ(repaired.frameRate, 40.0f);
  for (size_t f = 0; f < 2; ++f) {
    ASSERT_EQ(repaired.frames[f].size(), 2u);
    for (size_t c = 0; c < 2; ++c) EXPECT_EQ(repaired.frames[f][c].bytes, good.frames[f][c].bytes);
  }
  EXPECT_EQ(kyvant({"stream", "info", out}).exit, 0);
  // Asks three frames of a file that holds two, so the player must also loop from the repaired end
  // back to frame 0.
  const tooltest::Run played = kyvant({"record", "device_type=15", "velstream_filename=" + out,
                                       "-n", "3", "-o", folder + "/p.vstr"});
  EXPECT_EQ(played.exit, 0) << played.err;
  EXPECT_TRUE(tooltest::readStream(folder + "/p.vstr").read);
}

TEST(StreamRepair, NeverWritesOverAFileAndLeavesNothingWhenNothingIsWhole) {
  const std::string folder = tooltest::freshFolder("repair_refusals");
  const std::string path = recorded(folder, 2);
  const std::string existing = folder + "/existing.vstr";
  writeBytes(existing, {'k', 'e', 'e', 'p'});
  const tooltest::Run over = kyvant({"stream", "repair", path, "-o", existing});
  EXPECT_EQ(over.exit, 1);
  EXPECT_TRUE(contains(over.err, existing + " exists")) << over.err;
  EXPECT_EQ(tooltest::readText(existing), "keep");
  // An input named as its own output is refused like any existing file. The size afterwards, 24 +
  // 2 x 154164 = 308352, shows that the recording was not emptied first.
  const tooltest::Run self = kyvant({"stream", "repair", path, "-o", path});
  EXPECT_EQ(self.exit, 1);
  EXPECT_EQ(tooltest::readBytes(path).size(), 24 + 2 * kFrameBytes);

  std::vector<uint8_t> bytes = tooltest::readBytes(path);
  bytes.resize(24 + kFrameBytes / 2);
  writeBytes(path, bytes);
  const tooltest::Run none = kyvant({"stream", "repair", path, "-o", folder + "/none.vstr"});
  EXPECT_EQ(none.exit, 1);
  EXPECT_TRUE(contains(none.err, "holds no whole frame")) << none.err;
  // Compares the whole folder listing, so a temporary file left by a refused repair fails the test
  // just as none.vstr would.
  EXPECT_EQ(tooltest::filesIn(folder), (std::vector<std::string>{"existing.vstr", "rec.vstr"}));
}

TEST(StreamCut, CopiesTheFramesAskedFor) {
  const std::string folder = tooltest::freshFolder("cut");
  const std::string path = recorded(folder, 5);
  const tooltest::StreamFile all = tooltest::readStream(path);
  ASSERT_TRUE(all.read);
  const std::string out = folder + "/middle.vstr";
  // Both ends count: 1 to 3 gives frames 1, 2 and 3, so frame f of the copy is frame f + 1 of the
  // recording.
  const tooltest::Run run = kyvant({"stream", "cut", path, "--from", "1", "--to", "3", "-o", out});
  EXPECT_EQ(run.exit, 0) << run.err;
  const tooltest::StreamFile middle = tooltest::readStream(out);
  ASSERT_TRUE(middle.read);
  ASSERT_EQ(middle.frames.size(), 3u);
  for (size_t f = 0; f < 3; ++f) EXPECT_EQ(middle.frames[f][0].bytes, all.frames[f + 1][0].bytes);

  // Ranges refused while the recording is whole: one backwards, one ending at 5 where the last of
  // five frames is 4, and one starting below 0.
  struct Bad {
    std::vector<std::string> range;
    int exit;
  };
  for (const Bad& bad : {Bad{{"--from", "3", "--to", "1"}, 2}, Bad{{"--from", "0", "--to", "5"}, 2},
                         Bad{{"--from", "-1", "--to", "2"}, 2}}) {
    std::vector<std::string> args = {"stream", "cut", path};
    args.insert(args.end(), bad.range.begin(), bad.range.end());
    args.insert(args.end(), {"-o", folder + "/bad.vstr"});
    const tooltest::Run refused = kyvant(args);
    EXPECT_EQ(refused.exit, bad.exit) << bad.range[1] << " " << bad.range[3] << refused.err;
  }
  // Frames past a cut are not there to copy: nothing is written.
  std::vector<uint8_t> bytes = tooltest::readBytes(path);
  // The header goes on announcing five frames, so 2 to 4 is still a range the file claims to have.
  // The failure is now the file's and not the command line's, which is why the exit code is 1 here
  // and 2 above.
  bytes.resize(24 + 3 * kFrameBytes + 10);
  writeBytes(path, bytes);
  const tooltest::Run past =
      kyvant({"stream", "cut", path, "--from", "2", "--to", "4", "-o", folder + "/past.vstr"});
  EXPECT_EQ(past.exit, 1);
  EXPECT_TRUE(contains(past.err, "holds frames 0 to 2 whole, not up to 4")) << past.err;
  EXPECT_FALSE(exists(folder + "/past.vstr"));
  EXPECT_FALSE(exists(folder + "/bad.vstr"));
}

// --- Damaged and cut files played through the module ------------------------------

TEST(StreamPlayback, ACutRecordingPlaysItsWholeFramesWithAWarning) {
  const std::string folder = tooltest::freshFolder("play_cut");
  const std::string path = recorded(folder, 3);
  std::vector<uint8_t> bytes = tooltest::readBytes(path);
  bytes.resize(24 + 2 * kFrameBytes + 77);
  writeBytes(path, bytes);
  const std::string out = folder + "/again.vstr";
  // Four frames from a file with two whole ones must come out as 0, 1, 0, 1. The damage earns a
  // warning on stderr, not a failed exit.
  const tooltest::Run run =
      kyvant({"record", "device_type=15", "velstream_filename=" + path, "-n", "4", "-o", out});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(contains(run.err, "warning: Stream file " + path +
                                    ": truncated after 2 whole frames of the 3 it announces; "
                                    "playing the 2 whole frames"))
      << run.err;
  const tooltest::StreamFile again = tooltest::readStream(out);
  ASSERT_TRUE(again.read);
  ASSERT_EQ(again.frames.size(), 4u);
  EXPECT_EQ(again.frames[2][0].bytes, again.frames[0][0].bytes) << "loops over the two";
}

TEST(StreamPlayback, AFolderIsNamedAsAFolder) {
  const std::string folder = tooltest::freshFolder("play_folder");
  const tooltest::Run run = kyvant(
      {"grab", "device_type=15", "velstream_filename=" + folder, "-n", "1", "-o", folder + "/g"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_TRUE(contains(run.err, folder)) << run.err;
  EXPECT_TRUE(contains(run.err, "is a folder")) << run.err;
  EXPECT_FALSE(contains(run.err, "empty")) << run.err;
}

// The stream's timestamps are microseconds: a rate that small would make
// them overflow, and the camera does not run that slowly.
TEST(StreamPlayback, RecordRefusesARateNoStreamHolds) {
  const std::string folder = tooltest::freshFolder("record_tiny_rate");
  // As a float 1e-40 is subnormal but still above zero, so a plain test for zero would let it
  // pass. One frame would last 1e40 s, or 1e46 microseconds, far past the 1.8e19 or so that 64
  // bits can count.
  const tooltest::Run run =
      kyvant({"record", "--rate", "1e-40", "-n", "2", "-o", folder + "/slow.vstr"});
  EXPECT_NE(run.exit, 0);
  EXPECT_FALSE(exists(folder + "/slow.vstr"));
}

#if !defined(_WIN32)
// Playback reads a recording frame by frame: a host playing one ten times
// as long holds no more memory for it. Both runs grab the same frames (the
// short recording loops), so only the files' lengths differ; the longer
// is more than eight times larger than what the player may add.
TEST(StreamPlayback, TakesNoMoreMemoryForALongerRecording) {
  const std::string folder = tooltest::freshFolder("long_playback");
  struct Played {
    std::string path;
    int frames;
    long long bytes = 0;
    tooltest::Run run;
  };
  Played plays[] = {{folder + "/short.vstr", 12, 0, {}}, {folder + "/long.vstr", 120, 0, {}}};
  for (Played& p : plays) {
    // RawPhases: four 224 x 172 phase images, 0.6 MB a frame.
    ASSERT_EQ(kyvant({"record", "--simulated", "--mode", "7", "-n", std::to_string(p.frames), "-q",
                      "-o", p.path})
                  .exit,
              0);
    p.bytes = static_cast<long long>(std::filesystem::file_size(p.path));
    tooltest::RunOptions options;
    options.environment = {"KYVANT_SIMULATION=on-demand"};  // as fast as grabbed
    // Both rounds grab 120 frames: the short file is gone through ten times, the long one once.
    // With equal work, the file's length is what remains to tell the two peaks apart.
    p.run = tooltest::kyvantWith(options, {"grab", "device_type=15", "velstream_filename=" + p.path,
                                           "--no-files", "-n", "120"});
    ASSERT_EQ(p.run.exit, 0) << p.run.err;
    EXPECT_TRUE(contains(p.run.out, "grabbed 120 frames")) << p.run.out;
    // The peak is filled in only when the tool ends within its time; a zero would make the
    // comparison below meaningless.
    ASSERT_GT(p.run.peakResidentKb, 0);
    std::remove(p.path.c_str());
  }
  // The long file has 108 frames more. Were it 64 MB larger, the peak might grow by less than 8
  // MB, so a player that loaded the whole file would fail clearly.
  const long long fileGrowthKb = (plays[1].bytes - plays[0].bytes) / 1024;
  const long long memoryGrowthKb = plays[1].run.peakResidentKb - plays[0].run.peakResidentKb;
  EXPECT_LT(memoryGrowthKb, fileGrowthKb / 8)
      << "peak resident " << plays[0].run.peakResidentKb << " KB for the short recording, "
      << plays[1].run.peakResidentKb << " KB for one " << fileGrowthKb << " KB longer";
}
#endif

// --- A recorder killed at random moments ------------------------------------------

#if !defined(_WIN32)
std::string programFolder() {
  char path[4096];
  // readlink writes no terminating zero, so the text is built from the returned length; a failure
  // returns -1 and gives an empty text. With no slash in it, npos + 1 wraps to 0 and the result is
  // empty. Otherwise the trailing slash is kept, so a file name can be appended directly.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  std::string text(path, length > 0 ? static_cast<size_t>(length) : 0);
  return text.substr(0, text.find_last_of('/') + 1);
}

// Starts `kyvant record -o out` and kills it with SIGKILL `delayMs` after
// `written` holds a first whole frame (or at once if it never does within
// 20 s).
void recordAndKill(const std::string& out, const std::string& written, int delayMs) {
  const std::string program = programFolder() + "kyvant";
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    // 120 frames at 160 per second take 0.75 s, a little more than the longest delay of 700 ms the
    // test draws, so most kills should come while frames are being written. The closing null is
    // cast because execl is variadic and expects a char pointer there.
    execl(program.c_str(), program.c_str(), "record", "--rate", "160", "-n", "120", "-o",
          out.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and output buffers the child
    // copied from the test program, which would otherwise run and be flushed twice.
    _exit(127);
  }
  ASSERT_GT(child, 0) << std::strerror(errno);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code ignored;
  // Waits for 24 + 154164 bytes. Should the file vanish between the two calls, file_size returns
  // the largest value instead of throwing, and the wait ends.
  while (std::chrono::steady_clock::now() < limit &&
         (!exists(written) || std::filesystem::file_size(written, ignored) < 24 + kFrameBytes)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  // SIGKILL cannot be caught, so the recorder gets no chance to finish its file. Once waitpid has
  // collected the child, nothing it started writing is still growing when the caller reads the
  // file.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

// A recording cut by SIGKILL at any moment after its first frame is
// described by `stream info`, and `stream repair` makes one that plays.
TEST(KilledRecorder, LeavesAFileThatIsDescribedAndRepaired) {
  const std::string folder = tooltest::freshFolder("killed");
  // The fixed seed repeats the same delays from run to run with the same standard library; where
  // in a recording each kill lands still depends on the machine.
  std::mt19937 random(20261220);
  std::uniform_int_distribution<int> delay(0, 700);
  int cut = 0, whole = 0;
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string name = "killed" + std::to_string(run) + ".vstr";
    const int delayMs = delay(random);
    // A recording takes its name only when whole; until then it is written
    // under a temporary name beside it, which is what a kill leaves.
    const std::string file = folder + "/." + name + ".part";
    recordAndKill(folder + "/" + name, file, delayMs);
    EXPECT_FALSE(exists(folder + "/" + name));
    const tooltest::Run info = kyvant({"stream", "info", file});
    // Looks for the label alone, because "yes" and "no: ..." are both right answers here; what
    // must not happen is that the file cannot be described.
    ASSERT_TRUE(contains(info.out, "whole        ")) << delayMs << " ms\n" << info.out << info.err;
    EXPECT_TRUE(contains(info.out, "frame mode   1 DistAmp")) << info.out;
    EXPECT_TRUE(contains(info.out, "frame rate   160 frames/s")) << info.out;
    (info.exit == 0 ? whole : cut) += 1;
    const std::string repaired = folder + "/repaired" + std::to_string(run) + ".vstr";
    const tooltest::Run repair = kyvant({"stream", "repair", file, "-o", repaired});
    ASSERT_EQ(repair.exit, 0) << delayMs << " ms\n" << repair.err;
    const tooltest::StreamFile read = tooltest::readStream(repaired);
    ASSERT_TRUE(read.read);
    // recordAndKill waited until the file held a first whole frame, so the repair has at least one
    // to keep.
    EXPECT_GE(read.frames.size(), 1u);
    const tooltest::Run played =
        kyvant({"record", "device_type=15", "velstream_filename=" + repaired, "-n", "2", "-q", "-o",
                folder + "/played" + std::to_string(run) + ".vstr"});
    EXPECT_EQ(played.exit, 0) << played.err;
    std::printf("run %2d: killed %3d ms after the first frame: %zu whole frames%s\n", run, delayMs,
                read.frames.size(), info.exit == 0 ? " (the recording had finished)" : "");
  }
  std::printf("%d of 20 recordings were cut, %d had finished\n", cut, whole);
  // Guards the test itself: with 10 cuts or fewer out of 20, too few runs would have exercised a
  // cut file.
  EXPECT_GT(cut, 10) << "most kills land inside the recording";
}
#endif

}  // namespace
