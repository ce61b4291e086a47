// grab and record when the camera goes away: with KYVANT_SIMULATION=lose=1
// every simulated camera loses its connection a second after its open. A
// run stops with its files whole, says when the connection was lost and
// exits with 3; with --reconnect it opens the camera again and goes on, so
// one recording holds the frames from before and after each loss. The tool
// is a host program: the variable reaches it as it reaches any.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tool_support.h"

namespace {

using tooltest::contains;

constexpr int kExitConnectionLost = 3;
constexpr char kLoseAfterASecond[] = "KYVANT_SIMULATION=lose=1";

tooltest::Run kyvantLosing(const std::vector<std::string>& args) {
  tooltest::RunOptions options;
  options.environment = {kLoseAfterASecond};
  return tooltest::kyvantWith(options, args);
}

// The summary's lines about lost connections.
std::vector<std::string> lossLines(const std::string& out) {
  static const std::regex kLine(
      R"(connection lost after ([0-9]+) frames, [0-9.]+ s into the run \(at [0-9:]+\)[^\n]*)");
  std::vector<std::string> lines;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), kLine); it != std::sregex_iterator();
       ++it) {
    lines.push_back(it->str());
  }
  return lines;
}

int framesBeforeLoss(const std::string& line) {
  static const std::regex kFrames(R"(after ([0-9]+) frames)");
  std::smatch m;
  return std::regex_search(line, m, kFrames) ? std::stoi(m[1]) : -1;
}

// The frame numbers a grab folder holds files of, and whether every frame
// has the same files; no temporary is left.
std::set<int> framesIn(const std::string& folder, bool* sameFiles) {
  std::map<int, std::set<std::string>> byFrame;
  for (const std::string& name : tooltest::filesIn(folder)) {
    EXPECT_EQ(name.find(".part"), std::string::npos) << name << " left behind";
    if (name.rfind("frame", 0) != 0) continue;
    byFrame[std::stoi(name.substr(5, 4))].insert(name.substr(9));
  }
  std::set<int> frames;
  *sameFiles = true;
  for (const auto& frame : byFrame) {
    frames.insert(frame.first);
    *sameFiles = *sameFiles && frame.second == byFrame.begin()->second;
  }
  return frames;
}

std::set<int> zeroTo(int n) {
  std::set<int> all;
  for (int i = 0; i < n; ++i) all.insert(i);
  return all;
}

TEST(LostConnection, GrabStopsWithWholeFilesAndSaysWhen) {
  const std::string folder = tooltest::freshFolder("lost_grab") + "/out";
  const tooltest::Run run = kyvantLosing({"grab", "-n", "1000", "-o", folder});
  ASSERT_EQ(run.exit, kExitConnectionLost) << run.err;
  const std::vector<std::string> losses = lossLines(run.out);
  ASSERT_EQ(losses.size(), 1u) << run.out;
  const int frames = framesBeforeLoss(losses[0]);
  ASSERT_GT(frames, 0) << losses[0];
  EXPECT_TRUE(contains(run.out, "grabbed " + std::to_string(frames) + " frames")) << run.out;
  EXPECT_TRUE(contains(run.err, "the connection to the camera was lost after " +
                                    std::to_string(frames) + " frames (5311"))
      << run.err;
  EXPECT_TRUE(contains(run.err, "KYVgetFrame() returned an error: Device not connected"))
      << run.err;
  bool same = false;
  EXPECT_EQ(framesIn(folder, &same), zeroTo(frames)) << "every frame before the loss";
  EXPECT_TRUE(same) << "each frame with all of its files";
  if (tooltest::pngBuild()) {
    char last[64];
    std::snprintf(last, sizeof last, "/frame%04d_distance.png", frames - 1);
    EXPECT_TRUE(tooltest::readPng(folder + last).read) << "the last frame's picture is whole";
  }
}

TEST(LostConnection, RecordStopsWithAWholeRecording) {
  const std::string path = tooltest::freshFolder("lost_record") + "/lost.vstr";
  const tooltest::Run run = kyvantLosing({"record", "-n", "1000", "-o", path});
  ASSERT_EQ(run.exit, kExitConnectionLost) << run.err;
  const std::vector<std::string> losses = lossLines(run.out);
  ASSERT_EQ(losses.size(), 1u) << run.out;
  const int frames = framesBeforeLoss(losses[0]);
  ASSERT_GT(frames, 0);
  const tooltest::StreamFile stream = tooltest::readStream(path);
  ASSERT_TRUE(stream.read) << "whole, every checksum right";
  EXPECT_EQ(stream.frames.size(), static_cast<size_t>(frames));
  const tooltest::Run info = tooltest::kyvant({"stream", "info", path});
  EXPECT_EQ(info.exit, 0) << info.err;
  EXPECT_TRUE(contains(info.out, "whole        yes")) << info.out;
}

// Frames before and after each loss, numbered on, in one recording that
// reads as whole; each loss and its return in the summary.
TEST(LostConnection, RecordWithReconnectKeepsOneWholeRecording) {
  const std::string path = tooltest::freshFolder("reconnect_record") + "/back.vstr";
  const tooltest::Run run =
      kyvantLosing({"record", "-n", "100", "-o", path, "--reconnect", "--reconnect-wait", "0.2"});
  ASSERT_EQ(run.exit, 0) << run.err;
  const std::vector<std::string> losses = lossLines(run.out);
  ASSERT_GE(losses.size(), 1u) << "100 frames at 40 frames/s outlast a second: " << run.out;
  for (const std::string& line : losses) {
    EXPECT_TRUE(contains(line, "; open again at the first try, ")) << line;
  }
  EXPECT_TRUE(contains(run.out, "recorded 100 frames")) << run.out;
  const tooltest::StreamFile stream = tooltest::readStream(path);
  ASSERT_TRUE(stream.read);
  EXPECT_EQ(stream.frames.size(), 100u);
  const tooltest::Run info = tooltest::kyvant({"stream", "info", path});
  EXPECT_TRUE(contains(info.out, "frames       100 whole of the 100 announced")) << info.out;
  EXPECT_TRUE(contains(info.out, "whole        yes")) << info.out;
}

TEST(LostConnection, GrabWithReconnectGetsEveryFrame) {
  const std::string folder = tooltest::freshFolder("reconnect_grab") + "/out";
  const tooltest::Run run = kyvantLosing({"grab", "-n", "60", "-o", folder, "--reconnect",
                                          "--reconnect-tries", "3", "--reconnect-wait", "0"});
  ASSERT_EQ(run.exit, 0) << run.err;
  ASSERT_GE(lossLines(run.out).size(), 1u) << run.out;
  EXPECT_TRUE(contains(run.err, "opening the camera again, try 1 of 3")) << run.err;
  bool same = false;
  EXPECT_EQ(framesIn(folder, &same), zeroTo(60));
  EXPECT_TRUE(same);
}

TEST(LostConnection, ReconnectBoundsNeedReconnect) {
  const tooltest::Run run = tooltest::kyvant({"grab", "-n", "1", "--reconnect-tries", "3"});
  EXPECT_EQ(run.exit, 2) << run.err;
  for (const char* wait : {"-1", "3601", "soon"}) {
    const tooltest::Run bad =
        tooltest::kyvant({"record", "-o", "x.vstr", "--reconnect", "--reconnect-wait", wait});
    EXPECT_EQ(bad.exit, 2) << wait;
  }
}

}  // namespace
