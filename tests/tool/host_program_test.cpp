// The tool is a host program: it never calls the device-library stand-in's
// control interface unless a command needs the stand-in itself, so it sees
// what any host program sees. The stand-in names the first call of its
// control interface on standard error wherever KYVANT_SIMULATION is set,
// which makes every such call visible from the outside.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tool_support.h"

namespace {

using tooltest::contains;

constexpr char kControlCall[] = "is a call of the control interface";

tooltest::Run asHost(const std::vector<std::string>& args) {
  tooltest::RunOptions options;
  options.environment = {"KYVANT_SIMULATION=rate=10,window=64x48,seed=7"};
  return tooltest::kyvantWith(options, args);
}

// A run and how long it took, start to end: frames paced by a camera or a
// recording cannot come sooner than their pace allows, however the machine
// is loaded, so a lower bound on it is a check that cannot flake.
tooltest::Run timedAsHost(const std::vector<std::string>& args, double* seconds) {
  const auto start = std::chrono::steady_clock::now();
  tooltest::Run run = asHost(args);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

TEST(HostProgram, SeesTheVariableTheFirmwareAndThePaceAHostSees) {
  const std::string folder = tooltest::freshFolder("host_program");
  const tooltest::Run firmware = asHost({"get", "firmware_version"});
  EXPECT_EQ(firmware.exit, 0) << firmware.err;
  EXPECT_EQ(firmware.out, "firmware_version = \"v0.0.0\"\n");
  const tooltest::Run rate = asHost({"get", "frame_rate"});
  EXPECT_EQ(rate.out, "frame_rate = 10\n") << rate.err;
  double seconds = 0;
  const tooltest::Run grab = timedAsHost({"grab", "--no-files", "-n", "6"}, &seconds);
  EXPECT_EQ(grab.exit, 0) << grab.err;
  EXPECT_TRUE(contains(grab.out, "camera frame_rate 10 frames/s")) << grab.out;
  // The sixth frame of a camera at 10 frames/s comes half a second after
  // the first.
  EXPECT_GE(seconds, 0.5) << grab.out;
  const std::string recording = folder + "/through.vstr";
  const tooltest::Run record = asHost({"record", "-n", "2", "-q", "-o", recording});
  EXPECT_EQ(record.exit, 0) << record.err;
  const tooltest::StreamFile stream = tooltest::readStream(recording);
  ASSERT_TRUE(stream.read);
  ASSERT_EQ(stream.frames.size(), 2u);
  EXPECT_EQ(stream.frames[0][0].width, 64u) << "the variable's window";
  EXPECT_EQ(stream.frames[0][0].height, 48u);
  const tooltest::Run init = asHost({"init"});
  EXPECT_EQ(init.exit, 0);
  for (const tooltest::Run* run : {&firmware, &rate, &grab, &record, &init}) {
    EXPECT_FALSE(contains(run->err, kControlCall)) << run->err;
  }
}

TEST(HostProgram, SimulatedRecordingAsksForTheStandInAndSaysSo) {
  const std::string path = tooltest::freshFolder("host_simulated") + "/rendered.vstr";
  const tooltest::Run record =
      asHost({"record", "--simulated", "--rate", "20", "-n", "20", "-o", path});
  ASSERT_EQ(record.exit, 0) << record.err;
  EXPECT_TRUE(contains(record.err, "--simulated has the device library stand-in render"))
      << record.err;
  EXPECT_TRUE(contains(record.err, std::string("kyvUseSimulation ") + kControlCall)) << record.err;
  const tooltest::StreamFile stream = tooltest::readStream(path);
  ASSERT_TRUE(stream.read);
  EXPECT_EQ(stream.frames[0][0].width, 64u) << "the variable's window applies here too";
  // Played back as a host program plays it: at the rate it was recorded at,
  // not as fast as it is grabbed.
  double seconds = 0;
  const tooltest::Run playback = timedAsHost(
      {"grab", "device_type=15", "velstream_filename=" + path, "--no-files", "-n", "20"}, &seconds);
  ASSERT_EQ(playback.exit, 0) << playback.err;
  // Twenty frames at 20 frames/s: at least 0.95 s from the first to the
  // last (as fast as grabbed, they take a few milliseconds).
  EXPECT_GE(seconds, 0.95) << playback.out;
  EXPECT_FALSE(contains(playback.err, kControlCall)) << playback.err;
}

TEST(HostProgram, InitNamesTheFilesTheLoaderTook) {
  const tooltest::Run init = tooltest::kyvant({"init"});
  ASSERT_EQ(init.exit, 0) << init.err;
#if defined(_WIN32)
  EXPECT_TRUE(contains(init.out, "hAcqKyvant.dll\n")) << init.out;
  EXPECT_TRUE(contains(init.out, "\ndevice library file ")) << init.out;
  EXPECT_TRUE(contains(init.out, "Kyvant.dll\n")) << init.out;
#else
  EXPECT_TRUE(contains(init.out, "\nmodule file         /")) << init.out;
  EXPECT_TRUE(contains(init.out, "/libhAcqKyvant.so\n")) << init.out;
  EXPECT_TRUE(contains(init.out, "\ndevice library file /")) << init.out;
  EXPECT_TRUE(contains(init.out, "/libKyvant.so\n")) << init.out;
#endif
}

}  // namespace
