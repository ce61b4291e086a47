// The tool never loses a file: outputs appear whole or not at all, a file
// it did not make is never removed or overwritten unasked, a missing
// folder is an error rather than a new tree, two tools on one output do not
// mix, a full disk and standard output are checked with the system's
// reason, and a stop signal ends a run with its files whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tool_support.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

namespace fs = std::filesystem;
using tooltest::contains;
using tooltest::kyvant;
using tooltest::kyvantWith;

bool exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

// Every file below folder reads back as what its name says, and none is a
// temporary left behind.
void expectWholeFiles(const std::string& folder) {
  for (const std::string& name : tooltest::filesIn(folder)) {
    const std::string path = folder + "/" + name;
    EXPECT_FALSE(contains(name, ".part")) << path;
    if (contains(name, ".png") && tooltest::pngBuild()) {
      EXPECT_TRUE(tooltest::readPng(path).read) << path;
    } else if (contains(name, ".npy")) {
      EXPECT_TRUE(tooltest::readNpy(path).read) << path;
    } else if (contains(name, ".ply")) {
      EXPECT_TRUE(tooltest::readPly(path).read) << path;
    }
  }
}

// A good recording of two frames, its bytes.
std::vector<uint8_t> recordTwo(const std::string& path) {
  const tooltest::Run run = kyvant({"record", "-n", "2", "-q", "-o", path});
  EXPECT_EQ(run.exit, 0) << run.err;
  return tooltest::readBytes(path);
}

const std::vector<std::string> kFailingRecord = {
    "--set", "grab_timeout=1", "--set", "frame_rate=1.0", "-n", "3"};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// --- Existing files -----------------------------------------------------------

TEST(ExistingFile, RecordRefusesItAndForceReplacesOnlyWithAWholeRecording) {
  const std::string folder = tooltest::freshFolder("existing_record");
  const std::string precious = folder + "/precious.vstr";
  const std::vector<uint8_t> before = recordTwo(precious);
  ASSERT_FALSE(before.empty());

  const tooltest::Run again = kyvant({"record", "-n", "1", "-o", precious});
  EXPECT_EQ(again.exit, 2);
  EXPECT_TRUE(contains(again.err, precious + " exists already")) << again.err;
  EXPECT_EQ(tooltest::readBytes(precious), before);

  // A recording that fails leaves the earlier one as it was.
  const tooltest::Run failed =
      kyvant(joined({"record", "--force", "-o", precious}, kFailingRecord));
  EXPECT_EQ(failed.exit, 1) << failed.err;
  EXPECT_TRUE(contains(failed.err, "H_ERR_FG_TIMEOUT")) << failed.err;
  EXPECT_FALSE(contains(failed.out, "recorded")) << failed.out;
  EXPECT_EQ(tooltest::readBytes(precious), before);
  EXPECT_EQ(tooltest::filesIn(folder), std::vector<std::string>{"precious.vstr"});

  const tooltest::Run replaced = kyvant({"record", "--force", "-n", "3", "-o", precious});
  EXPECT_EQ(replaced.exit, 0) << replaced.err;
  EXPECT_EQ(tooltest::readStream(precious).frames.size(), 3u);
}

TEST(ExistingFile, GrabWritesIntoAFolderOnlyWithForce) {
  const std::string folder = tooltest::freshFolder("existing_grab") + "/out";
  ASSERT_EQ(kyvant({"grab", "-n", "1", "-q", "-o", folder}).exit, 0);
  const tooltest::Run again = kyvant({"grab", "-n", "1", "-o", folder});
  EXPECT_EQ(again.exit, 2);
  EXPECT_TRUE(contains(again.err, "exists already")) << again.err;
  const tooltest::Run forced = kyvant({"grab", "-n", "2", "-q", "--force", "-o", folder});
  EXPECT_EQ(forced.exit, 0) << forced.err;
  expectWholeFiles(folder);
}

#if !defined(_WIN32)
// What is not a regular file is neither written through nor removed: a
// device, a link (whose target stays untouched), a named pipe (which would
// block the open of the output for ever).
TEST(ExistingFile, NothingButARegularFileIsTouched) {
  const std::string folder = tooltest::freshFolder("not_regular");
  const std::string link = folder + "/link.vstr", target = folder + "/target.vstr";
  ASSERT_EQ(symlink("target.vstr", link.c_str()), 0);
  const std::string pipe = folder + "/pipe.vstr";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::vector<std::string> outputs = {link, pipe};
  struct stat device {};
  if (stat("/dev/full", &device) == 0 && S_ISCHR(device.st_mode)) outputs.push_back("/dev/full");
  for (const std::string& out : outputs) {
    const tooltest::Run plain = kyvant(joined({"record", "-o", out}, kFailingRecord), 20);
    EXPECT_EQ(plain.exit, 2) << out << ": " << plain.err;
    EXPECT_TRUE(contains(plain.err, "exists already")) << plain.err;
    const tooltest::Run forced =
        kyvant(joined({"record", "--force", "-o", out}, kFailingRecord), 20);
    EXPECT_EQ(forced.exit, 1) << out << ": " << forced.err;
    EXPECT_TRUE(contains(forced.err, out + " is not a regular file")) << forced.err;
  }
  struct stat info {};
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_FALSE(exists(target)) << "the link's target is never written";
  ASSERT_EQ(lstat(pipe.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  if (outputs.size() == 3) {
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
}
#endif

// --- Folders --------------------------------------------------------------------

struct MissingCase {
  const char* name;
  std::vector<std::string> args;  // the output is appended to -o
  const char* below;              // the output below the test's folder
};

class MissingFolder : public ::testing::TestWithParam<MissingCase> {};

// A typo in a path is an error naming the missing folder, not a new tree.
TEST_P(MissingFolder, IsNamedAndNotMade) {
  const MissingCase& c = GetParam();
  const std::string folder = tooltest::freshFolder(std::string("missing_") + c.name);
  const std::string out = folder + "/" + c.below;
  const tooltest::Run run = kyvant(joined(c.args, {"-o", out}));
  EXPECT_EQ(run.exit, 1) << run.err;
  EXPECT_TRUE(
      contains(run.err, "the folder " + fs::path(out).parent_path().string() + " does not exist"))
      << run.err;
  EXPECT_TRUE(tooltest::filesIn(folder).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, MissingFolder,
    ::testing::Values(MissingCase{"Grab", {"grab", "-n", "1"}, "typo/deeper/out"},
                      MissingCase{"Record", {"record", "-n", "1"}, "typo/x.vstr"},
                      MissingCase{
                          "Simulated", {"record", "--simulated", "-n", "1"}, "typo/x.vstr"}),
    [](const auto& row) { return std::string(row.param.name); });

// A grab that gets no frame makes no folder, so the corrected command can
// be run again as it is.
TEST(Folder, MadeOnlyWithTheFirstFrame) {
  const std::string folder = tooltest::freshFolder("first_frame");
  const std::string out = folder + "/out", stream = folder + "/rec.vstr";
  const std::vector<std::string> play = {"grab", "device_type=15", "velstream_filename=" + stream,
                                         "-o", out};
  const tooltest::Run failed = kyvant(joined(play, {"-q"}));
  EXPECT_EQ(failed.exit, 1);
  EXPECT_FALSE(exists(out));
  recordTwo(stream);
  const tooltest::Run played = kyvant(joined(play, {"-n", "1", "-q"}));
  EXPECT_EQ(played.exit, 0) << played.err;
  EXPECT_FALSE(tooltest::filesIn(out).empty());
}

// Default folder names differ also within one second: three grabs started
// together get three folders.
TEST(Folder, DefaultNamesAreUnique) {
  const std::string folder = tooltest::freshFolder("default_names");
  tooltest::RunOptions options;
  options.folder = folder;
  std::vector<tooltest::Run> runs(3);
  std::vector<std::thread> threads;
  for (tooltest::Run& run : runs) {
    threads.emplace_back([&] { run = kyvantWith(options, {"grab", "-n", "1", "-q"}); });
  }
  for (std::thread& t : threads) t.join();
  for (const tooltest::Run& run : runs) EXPECT_EQ(run.exit, 0) << run.err;
  const std::vector<std::string> made = tooltest::filesIn(folder);
  ASSERT_EQ(made.size(), 3u);
  for (const std::string& name : made) {
    EXPECT_EQ(name.rfind("kyvant-", 0), 0u) << name;
    EXPECT_FALSE(tooltest::filesIn(folder + "/" + name).empty()) << name;
  }
}

// --- Two tools on one output ------------------------------------------------------

TEST(TwoTools, TheSecondRecordToOneFileIsRefused) {
  const std::string folder = tooltest::freshFolder("two_records");
  const std::string out = folder + "/same.vstr";
  tooltest::Run first;
  std::thread long_run([&] { first = kyvant({"record", "-n", "120", "-q", "-o", out}); });
  // The first one is recording (about three seconds at 40 frames/s) once
  // its temporary is there.
  for (int i = 0; i < 2000 && !exists(folder + "/.same.vstr.part"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const tooltest::Run second = kyvant({"record", "-n", "2", "-q", "-o", out});
  long_run.join();
  EXPECT_EQ(first.exit, 0) << first.err;
  EXPECT_NE(second.exit, 0);
  EXPECT_TRUE(contains(second.err, "another program is writing it")) << second.err;
  const tooltest::StreamFile stream = tooltest::readStream(out);
  EXPECT_TRUE(stream.read);
  EXPECT_EQ(stream.frames.size(), 120u);
}

// A folder a grab writes into is its own while it runs: a second run into
// it, --force or not, is refused, and the first one's files are all its
// own and whole.
TEST(TwoTools, TheSecondGrabIntoAFolderInUseIsRefused) {
  const std::string out = tooltest::freshFolder("two_grabs") + "/out";
  tooltest::Run first;
  std::thread long_run([&] { first = kyvant({"grab", "-n", "80", "-q", "-o", out}); });
  // Two seconds at 40 frames/s; claimed once its list is there.
  for (int i = 0; i < 2000 && !exists(out + "/.kyvant-files"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const tooltest::Run second = kyvant({"grab", "-n", "2", "-q", "--force", "-o", out});
  long_run.join();
  EXPECT_EQ(first.exit, 0) << first.err;
  EXPECT_EQ(second.exit, 1);
  EXPECT_TRUE(contains(second.err, out + " is in use by another kyvant run")) << second.err;
  expectWholeFiles(out);
  EXPECT_TRUE(
      exists(out + "/frame0079_distance" + std::string(tooltest::pngBuild() ? ".png" : ".npy")));
}

// --force writes into a folder, replacing only what the tool wrote there
// (its list says which): a file of the same name that another program put
// there stops the run with the frames before it whole, and is kept.
TEST(ExistingFile, ForceReplacesOnlyFilesTheToolWrote) {
  const std::string folder = tooltest::freshFolder("force_own") + "/out";
  ASSERT_EQ(kyvant({"grab", "-n", "1", "-q", "-o", folder}).exit, 0);
  const std::string raw = tooltest::pngBuild() ? ".png" : ".npy";
  const std::string own = folder + "/frame0000_distance" + raw;
  const std::string foreign = folder + "/frame0001_distance" + raw;
  {
    std::ofstream(own) << "stale";  // a file the list names: the tool's to replace
    std::ofstream(foreign) << "not the tool's";
    std::ofstream(folder + "/notes.txt") << "mine";
  }
  const tooltest::Run forced = kyvant({"grab", "-n", "3", "-q", "--force", "-o", folder});
  EXPECT_EQ(forced.exit, 1);
  EXPECT_TRUE(contains(forced.err, foreign + " was not written by kyvant")) << forced.err;
  EXPECT_EQ(tooltest::readText(foreign), "not the tool's");
  EXPECT_EQ(tooltest::readText(folder + "/notes.txt"), "mine");
  EXPECT_NE(tooltest::readText(own), "stale") << "frame 0 written again";
  EXPECT_FALSE(exists(folder + "/frame0001_amplitude" + raw)) << "no part of frame 1";
#if !defined(_WIN32)
  // The lock ends with its process, however it ends: a run killed in the
  // folder leaves it free for the next.
  const std::string other = tooltest::freshFolder("force_killed") + "/out";
  tooltest::RunOptions killed;
  killed.signal = SIGKILL;
  // Once the folder's list names a file: the run holds its lock then (a
  // kill after a time could come before the folder was even made).
  killed.signalWhen = other + "/.kyvant-files";
  killed.signalWhenBytes = 1;
  EXPECT_EQ(kyvantWith(killed, {"grab", "-n", "400", "-q", "-o", other}).exit, 128 + SIGKILL);
  // A kill leaves the temporaries of the frames being written, which no
  // run replaces; the user removes them, as the tool says.
  for (const std::string& name : tooltest::filesIn(other)) {
    const bool temporary =
        name.size() > 6 && name[0] == '.' && name.compare(name.size() - 5, 5, ".part") == 0;
    if (temporary) std::filesystem::remove(other + "/" + name);
  }
  const tooltest::Run after = kyvant({"grab", "-n", "1", "-q", "--force", "-o", other});
  EXPECT_EQ(after.exit, 0) << after.err;
#endif
}

#if !defined(_WIN32)
// A parent folder that cannot be searched is said as the system says it,
// not taken for an existing output or a missing folder.
TEST(MissingFolder, AnUnsearchableParentIsPermissionDenied) {
  // Root searches every folder: as root the tool runs as the unprivileged
  // user "nobody", as it would for a user.
  tooltest::RunOptions options;
  if (geteuid() == 0) options.userId = 65534;
  const std::string parent = tooltest::freshFolder("unsearchable") + "/closed";
  fs::create_directory(parent);
  fs::permissions(parent, fs::perms::none);
  const tooltest::Run grab = kyvantWith(options, {"grab", "-n", "1", "-o", parent + "/out"});
  const tooltest::Run forced =
      kyvantWith(options, {"grab", "-n", "1", "--force", "-o", parent + "/out"});
  const tooltest::Run record =
      kyvantWith(options, {"record", "-n", "1", "-o", parent + "/sub/x.vstr"});
  fs::permissions(parent, fs::perms::owner_all);
  if (grab.exit == 125) GTEST_SKIP() << "the user nobody cannot reach the built tool";
  for (const tooltest::Run* run : {&grab, &forced, &record}) {
    EXPECT_EQ(run->exit, 1) << run->err;
    EXPECT_TRUE(contains(run->err, "Permission denied")) << run->err;
    EXPECT_FALSE(contains(run->err, "exists already")) << run->err;
  }
}
#endif

// --- Write failures -----------------------------------------------------------------

#if !defined(_WIN32)
// Standard output is an output too: a full disk behind it is a failure.
TEST(WriteFailure, StandardOutputIsChecked) {
  tooltest::RunOptions options;
  options.stdoutPath = "/dev/full";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"params"}, {"errors"}, {"get", "frame_rate"}}) {
    const tooltest::Run run = kyvantWith(options, args);
    EXPECT_EQ(run.exit, 1) << args[0];
    EXPECT_TRUE(contains(run.err, "cannot write standard output: No space left on device"))
        << run.err;
  }
}

struct FullCase {
  const char* name;
  std::vector<std::string> args;
  long long limit;        // bytes a file may have
  const char* recording;  // the recording that keeps its whole frames, or null
};

class FullDisk : public ::testing::TestWithParam<FullCase> {};

// A file that cannot grow (here by a size limit, which fails writes as a
// full disk does): the failure names the system's reason and no temporary
// is left. A grab's frame files are whole or absent; a recording keeps the
// whole frames written before the disk filled, under a header that
// announces them, says where, and plays.
TEST_P(FullDisk, FailsWithTheReasonAndKeepsOnlyWholeFiles) {
  const FullCase& c = GetParam();
  const std::string folder = tooltest::freshFolder(std::string("full_") + c.name);
  tooltest::RunOptions options;
  options.folder = folder;
  options.fileSizeLimit = c.limit;
  const tooltest::Run run = kyvantWith(options, c.args);
  EXPECT_EQ(run.exit, 1) << run.err;
  EXPECT_TRUE(contains(run.err, "File too large")) << run.err;
  for (const std::string& name : tooltest::filesIn(folder)) {
    EXPECT_FALSE(contains(name, ".part")) << name;
    if (name == "out") expectWholeFiles(folder + "/out");
  }
  if (c.recording == nullptr) {
    EXPECT_FALSE(contains(run.out, "recorded")) << run.out;
    return;
  }
  const std::string path = folder + "/" + c.recording;
  const tooltest::StreamFile kept = tooltest::readStream(path);
  ASSERT_TRUE(kept.read) << "a whole stream file, every frame's checksum matching";
  const std::string frames = std::to_string(kept.frames.size());
  ASSERT_GT(kept.frames.size(), 0u);
  EXPECT_LE(static_cast<long long>(std::filesystem::file_size(path)), c.limit);
  EXPECT_TRUE(contains(run.err, "the " + frames +
                                    " whole frames recorded before that are kept in " +
                                    std::string(c.recording)))
      << run.err;
  EXPECT_TRUE(contains(run.out, "recorded " + frames + " frames")) << run.out;
  const tooltest::Run info = kyvant({"stream", "info", path});
  EXPECT_EQ(info.exit, 0) << info.out;
  EXPECT_TRUE(contains(info.out, "whole        yes")) << info.out;
  const tooltest::Run played =
      kyvant({"grab", "device_type=15", "velstream_filename=" + path, "--no-files", "-n", frames});
  EXPECT_EQ(played.exit, 0) << played.err;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FullDisk,
    ::testing::Values(
        FullCase{"Grab", {"grab", "frame_mode=5", "-n", "3", "-o", "out"}, 60000, nullptr},
        FullCase{"Record", {"record", "-n", "10", "-o", "x.vstr"}, 400000, "x.vstr"},
        FullCase{
            "Simulated", {"record", "--simulated", "-n", "20", "-o", "x.vstr"}, 400000, "x.vstr"}),
    [](const auto& row) { return std::string(row.param.name); });

// A copy that does not fit is not what was asked for: stream repair and
// stream cut write nothing then and say why, and the file read stays.
TEST(FullDiskCopy, WritesNothingAndSaysWhy) {
  const std::string folder = tooltest::freshFolder("full_copy");
  const tooltest::Run source =
      kyvant({"record", "--simulated", "-n", "10", "-q", "-o", folder + "/source.vstr"});
  ASSERT_EQ(source.exit, 0) << source.err;
  const std::vector<uint8_t> before = tooltest::readBytes(folder + "/source.vstr");
  ASSERT_GT(before.size(), 400000u);
  const std::vector<std::vector<std::string>> copies = {
      {"stream", "repair", "source.vstr", "-o", "copy.vstr"},
      {"stream", "cut", "source.vstr", "--from", "0", "--to", "9", "-o", "copy.vstr"}};
  for (const std::vector<std::string>& args : copies) {
    SCOPED_TRACE(args[1]);
    tooltest::RunOptions options;
    options.folder = folder;
    options.fileSizeLimit = 400000;
    const tooltest::Run run = kyvantWith(options, args);
    EXPECT_EQ(run.exit, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "cannot write copy.vstr: File too large; nothing written"))
        << run.err;
    EXPECT_EQ(tooltest::filesIn(folder), std::vector<std::string>{"source.vstr"});
    EXPECT_EQ(tooltest::readBytes(folder + "/source.vstr"), before);
  }
}

// --- Stop signals ---------------------------------------------------------------------

struct SignalCase {
  const char* name;
  int signal;
  int exit;
  const char* said;
};

class StopSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(StopSignal, EndsWithWholeFilesASummaryAndItsCode) {
  const SignalCase& c = GetParam();
  const std::string out = tooltest::freshFolder(std::string("signal_") + c.name) + "/out";
  tooltest::RunOptions options;
  options.seconds = 30;
  // Once the grab loop runs: the folder is made with the first frame.
  options.signalWhen = out;
  options.signal = c.signal;
  const tooltest::Run run =
      kyvantWith(options, {"grab", "frame_mode=5", "-n", "100000", "-o", out});
  EXPECT_EQ(run.exit, c.exit) << run.err;
  EXPECT_TRUE(contains(run.err, std::string("stopped by ") + c.said)) << run.err;
  EXPECT_TRUE(contains(run.err, "device closed")) << run.err;
  EXPECT_TRUE(contains(run.out, "files written:")) << run.out;
  expectWholeFiles(out);
}

// While a grab waits for its frame (the slowest camera gives one a
// second), the stop is seen at once, not after the frame.
TEST_P(StopSignal, IsSeenWhileAGrabWaits) {
  const SignalCase& c = GetParam();
  const std::string out = tooltest::freshFolder(std::string("waiting_") + c.name) + "/out";
  tooltest::RunOptions options;
  options.seconds = 12;
  // After the first frame (its folder is made then), while the grab waits
  // for the second.
  options.signalWhen = out;
  options.signal = c.signal;
  const tooltest::Run run = kyvantWith(options, {"grab", "--set", "frame_rate=1", "--set",
                                                 "grab_timeout=60000", "-n", "5", "-o", out});
  EXPECT_EQ(run.exit, c.exit) << run.err;
  // How many frames came before the stop depends on when the camera
  // queued its first one and on how slow the build is; the exit code
  // within the runner's limit, and a run cut short, do not.
  EXPECT_FALSE(contains(run.out, "grabbed 5 frames")) << run.out;
}

// A user's grab timeout longer than the slices is kept: frames a second
// apart arrive although each slice is shorter.
TEST(GrabTimeout, LongerThanASliceIsKept) {
  const std::string out = tooltest::freshFolder("long_timeout") + "/out";
  const tooltest::Run run =
      kyvant({"grab", "--set", "frame_rate=1", "--set", "grab_timeout=1500", "-n", "3", "-o", out});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "grabbed 3 frames")) << run.out;
}

// A recording stopped so is whole and plays.

TEST_P(StopSignal, LeavesARecordingThatPlays) {
  const SignalCase& c = GetParam();
  const std::string folder = tooltest::freshFolder(std::string("stopped_record_") + c.name);
  const std::string out = folder + "/stopped.vstr";
  // A recording of one frame is as long as the header and one whole frame.
  const std::string one = folder + "/one.vstr";
  ASSERT_EQ(kyvant({"record", "-n", "1", "-q", "-o", one}).exit, 0);
  tooltest::RunOptions options;
  options.seconds = 30;
  // Once the first frame is in the recording's temporary (it is made after
  // the open). A stop before that frame leaves no recording, as it should,
  // so the temporary alone is not the state to wait for.
  options.signalWhen = folder + "/.stopped.vstr.part";
  options.signalWhenBytes = static_cast<long long>(std::filesystem::file_size(one));
  options.signal = c.signal;
  const tooltest::Run run = kyvantWith(options, {"record", "-n", "100000", "-o", out});
  EXPECT_EQ(run.exit, c.exit) << run.err;
  const tooltest::StreamFile stream = tooltest::readStream(out);
  ASSERT_TRUE(stream.read) << run.err;
  ASSERT_GT(stream.frames.size(), 0u);
  EXPECT_TRUE(contains(run.out, "recorded " + std::to_string(stream.frames.size()) + " frames"))
      << run.out;
  const tooltest::Run played =
      kyvant({"grab", "device_type=15", "velstream_filename=" + out, "-n",
              std::to_string(stream.frames.size()), "-q", "-o", folder + "/played"});
  EXPECT_EQ(played.exit, 0) << played.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, 130, "Ctrl-C"},
                                           SignalCase{"Terminate", SIGTERM, 143, "SIGTERM"}),
                         [](const auto& row) { return std::string(row.param.name); });

struct DoubleStop {
  const char* name;
  std::vector<std::string> args;  // run in the test's folder
  const char* waitFor;            // the signals come once this holds data
  long long bytes;
  const char* summary;
  const char* recording;  // null for a grab into "out"
};

class SecondSignal : public ::testing::TestWithParam<DoubleStop> {};

// A user's second Ctrl-C a few milliseconds after the first: the command
// still finishes the frame in hand, leaves whole files, no temporary and
// its summary. Several runs, so the second signal lands at different
// moments of the finishing.
TEST_P(SecondSignal, StillLeavesWholeFilesAndASummary) {
  const DoubleStop& c = GetParam();
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    const std::string folder =
        tooltest::freshFolder(std::string("second_signal_") + c.name + std::to_string(run));
    tooltest::RunOptions options;
    options.folder = folder;
    options.seconds = 60;
    options.signal = SIGINT;
    options.signalWhen = folder + "/" + c.waitFor;
    options.signalWhenBytes = c.bytes;
    options.repeatSignalAfterMs = 3;
    const tooltest::Run stopped = kyvantWith(options, c.args);
    EXPECT_EQ(stopped.exit, 130) << stopped.err;
    EXPECT_TRUE(contains(stopped.err, "stopped by Ctrl-C")) << stopped.err;
    EXPECT_FALSE(contains(stopped.err, "stopped at once")) << stopped.err;
    EXPECT_TRUE(contains(stopped.out, c.summary)) << stopped.out;
    for (const std::string& name : tooltest::filesIn(folder)) {
      EXPECT_FALSE(contains(name, ".part")) << name;
    }
    if (c.recording == nullptr) {
      expectWholeFiles(folder + "/out");
      continue;
    }
    const tooltest::StreamFile kept = tooltest::readStream(folder + "/" + c.recording);
    ASSERT_TRUE(kept.read);
    EXPECT_GT(kept.frames.size(), 0u);
    EXPECT_TRUE(contains(stopped.out, "recorded " + std::to_string(kept.frames.size()) + " frames"))
        << stopped.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SecondSignal,
    ::testing::Values(
        DoubleStop{
            "Grab", {"grab", "-n", "100000", "-o", "out"}, "out", 0, "files written:", nullptr},
        DoubleStop{"Record",
                   {"record", "-n", "100000", "-o", "x.vstr"},
                   ".x.vstr.part",
                   200000,
                   "recorded ",
                   "x.vstr"},
        // The simulated camera's recorder is one call into the device
        // library, which asks for the stop between its frames.
        DoubleStop{"Simulated",
                   {"record", "--simulated", "-n", "100000", "-o", "x.vstr"},
                   ".x.vstr.part",
                   2000000,
                   "recorded ",
                   "x.vstr"}),
    [](const auto& row) { return std::string(row.param.name); });

// A named pipe nobody writes would block the open for ever.
TEST(StreamFile, ThatIsNotARegularFileIsRefusedBeforeTheOpen) {
  const std::string folder = tooltest::freshFolder("stream_pipe");
  const std::string pipe = folder + "/pipe.vstr";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* said;
  };
  for (const Case& c : {Case{pipe, "is a named pipe"}, Case{folder, "is a folder"}}) {
    const tooltest::Run run = kyvant({"grab", "device_type=15", "velstream_filename=" + c.path,
                                      "-n", "1", "-o", folder + "/out"},
                                     20);
    EXPECT_EQ(run.exit, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "the stream file " + c.path + " " + c.said)) << run.err;
  }
}
#endif

}  // namespace

namespace {

// A stream holds the frame mode it was recorded in: asked for another, the
// tool says what it holds and stops, instead of skipping its first frames.
TEST(Playback, InAnotherFrameModeSaysWhatTheStreamHolds) {
  const std::string folder = tooltest::freshFolder("playback_mode");
  const std::string stream = folder + "/distamp.vstr";
  ASSERT_EQ(kyvant({"record", "--mode", "1", "-n", "20", "-q", "-o", stream}).exit, 0);
  const std::string holds =
      "frame mode 3 (XYZ) was asked for, but the stream holds frames of frame mode 1 (DistAmp)";
  const tooltest::Run grab = kyvant({"grab", "device_type=15", "velstream_filename=" + stream,
                                     "frame_mode=3", "-n", "2", "-o", folder + "/out"});
  EXPECT_EQ(grab.exit, 1);
  EXPECT_TRUE(contains(grab.err, holds)) << grab.err;
  EXPECT_FALSE(contains(grab.out, "skipped")) << grab.out;
  EXPECT_FALSE(exists(folder + "/out"));
  const tooltest::Run record = kyvant({"record", "device_type=15", "velstream_filename=" + stream,
                                       "--mode", "3", "-n", "2", "-o", folder + "/again.vstr"});
  EXPECT_EQ(record.exit, 1);
  EXPECT_TRUE(contains(record.err, holds)) << record.err;
  EXPECT_FALSE(exists(folder + "/again.vstr"));
  // In its own frame mode it plays.
  EXPECT_EQ(kyvant({"grab", "device_type=15", "velstream_filename=" + stream, "frame_mode=1", "-n",
                    "2", "-q", "-o", folder + "/out"})
                .exit,
            0);
}

}  // namespace

namespace {

void put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One channel of a stream file: id, width, height, format, bytes.
void putChannel(std::vector<uint8_t>* b, uint32_t id, uint16_t width, uint16_t height,
                uint32_t format, size_t bytes) {
  put32(b, id);
  put32(b, static_cast<uint32_t>(width) | static_cast<uint32_t>(height) << 16);
  put32(b, format);
  put32(b, static_cast<uint32_t>(bytes));
  b->insert(b->end(), bytes, 0x10);
}

// A flags channel of height 0 in a DistAmpFlags frame: said as what it is,
// not as a file that could not be written (and no pointer without pixels
// goes to a copy).
TEST(EmptyChannel, IsNamedNotAWriteFailure) {
  const std::string folder = tooltest::freshFolder("empty_channel");
  std::vector<uint8_t> b;
  for (char c : std::string("KYVSTRM1")) b.push_back(static_cast<uint8_t>(c));
  for (uint32_t v : {1u, 1u, 0x42200000u /* 40.0f */, 2u}) put32(&b, v);
  for (uint32_t v : {0u, 0u, 0u, 3u}) put32(&b, v);  // number, timestamp (64 bits), channels
  putChannel(&b, 1, 4, 2, 0x12, 16);
  putChannel(&b, 2, 4, 2, 0x12, 16);
  putChannel(&b, 3, 4, 0, 0x14, 0);
  const std::string stream = folder + "/empty.vstr";
  std::FILE* f = std::fopen(stream.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
  const tooltest::Run run = kyvant(
      {"grab", "device_type=15", "velstream_filename=" + stream, "-n", "1", "-o", folder + "/out"});
  EXPECT_EQ(run.exit, 1) << run.err;
  EXPECT_FALSE(contains(run.err, "cannot write")) << run.err;
  // Said by the tool, or refused already by the device library's reader.
  EXPECT_TRUE(contains(run.err, "the flags channel has no pixels (4 x 0)") ||
              contains(run.err, "Stream file " + stream))
      << run.err;
  EXPECT_FALSE(exists(folder + "/out"));
}

// NaN and the infinities in a float channel are invalid pixels: drawn
// black and left out of the scale, so one infinity does not black out the
// picture, and no float-to-integer cast meets them (the sanitizer build
// checks those casts).
TEST(FloatChannel, NonFiniteValuesAreInvalidPixels) {
  const std::string folder = tooltest::freshFolder("non_finite");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // 4 x 2 pixels; the finite ones 1 to 4 (metres for the distance).
  const float values[8] = {1.0f, nan, 2.0f, inf, 3.0f, -inf, 4.0f, -nan};
  auto putFloats = [&](std::vector<uint8_t>* b, uint32_t id) {
    put32(b, id);
    put32(b, 4u | 2u << 16);
    put32(b, 0x34);  // F32
    put32(b, sizeof values);
    const auto* bytes = reinterpret_cast<const uint8_t*>(values);
    b->insert(b->end(), bytes, bytes + sizeof values);
  };
  std::vector<uint8_t> b;
  for (char c : std::string("KYVSTRM1")) b.push_back(static_cast<uint8_t>(c));
  for (uint32_t v : {1u, 1u, 0x42200000u /* 40.0f */, 10u /* DistAmpBalance */}) put32(&b, v);
  for (uint32_t v : {0u, 0u, 0u, 3u}) put32(&b, v);  // number, timestamp (64 bits), channels
  putFloats(&b, 14);                                 // distance in metres
  putChannel(&b, 2, 4, 2, 0x12, 16);                 // amplitude
  putFloats(&b, 15);                                 // balance
  const std::string stream = folder + "/floats.vstr";
  std::FILE* f = std::fopen(stream.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
  const tooltest::Run run = kyvant(
      {"grab", "device_type=15", "velstream_filename=" + stream, "-n", "1", "-o", folder + "/out"});
  ASSERT_EQ(run.exit, 0) << run.err;
  if (!tooltest::pngBuild()) return;
  const size_t invalid[] = {1, 3, 5, 7};
  const tooltest::PngInfo grey = tooltest::readPng(folder + "/out/frame0000_balance_view.png");
  ASSERT_TRUE(grey.read);
  ASSERT_EQ(grey.width, 4);
  const uint8_t greyOf[] = {0, 0, 85, 0, 170, 0, 255, 0};  // 1 black to 4 white
  for (size_t i = 0; i < 8; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(grey.pixels[3 * i + c], greyOf[i]) << "pixel " << i;
  }
  const tooltest::PngInfo colour = tooltest::readPng(folder + "/out/frame0000_distance_view.png");
  ASSERT_TRUE(colour.read);
  auto at = [&](size_t i) {
    const size_t x = i % 4, y = i / 4;
    const uint8_t* p = &colour.pixels[(y * static_cast<size_t>(colour.width) + x) * 3];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  for (size_t i : invalid) EXPECT_EQ(at(i), (std::vector<int>{0, 0, 0})) << "pixel " << i;
  // The ends of the colour map at the smallest and the largest distance.
  EXPECT_EQ(at(0), (std::vector<int>{48, 18, 59}));
  EXPECT_EQ(at(6), (std::vector<int>{122, 4, 3}));
}

}  // namespace
