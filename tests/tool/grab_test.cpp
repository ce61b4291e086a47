// What a grab writes: every channel of every frame mode, raw and as a view,
// read back (PNG through libpng, PLY, NumPy); its own folder each run; the
// summary; no carriage returns off a terminal; Ctrl-C; and a recording
// through the module that plays back as it was recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tool_support.h"

namespace {

using tooltest::contains;
using tooltest::kyvant;

struct ModeCase {
  int mode;
  const char* name;
  std::vector<std::string> kinds;  // channels, in order
  bool cloud;                      // an XYZ frame: a point cloud too
};

// The list of the files the tool wrote in a folder, which it keeps there.
constexpr char kFileList[] = ".kyvant-files";

// Raw files: PNG for 8- and 16-bit unsigned channels where the build writes
// PNG, NumPy otherwise; a view of every single-image channel where PNG is
// written; the colour channel as one colour PNG (NumPy without PNG); and
// the tool's list of them.
std::vector<std::string> expectedFiles(const ModeCase& c, int frames) {
  const bool png = tooltest::pngBuild();
  std::vector<std::string> files = {kFileList};
  for (int f = 0; f < frames; ++f) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "frame%04d_", f);
    for (const std::string& kind : c.kinds) {
      const bool pngRaw = kind == "distance" && c.mode != 10;  // mode 10: metres, float
      const bool unsignedSmall =
          pngRaw || kind == "amplitude" || kind == "intensity" || kind == "ambient";
      if (kind == "colour") {
        files.push_back(prefix + kind + (png ? ".png" : ".npy"));
        continue;
      }
      files.push_back(prefix + kind + (png && unsignedSmall ? ".png" : ".npy"));
      if (png) files.push_back(prefix + kind + "_view.png");
    }
    if (c.cloud) {
      files.push_back(std::string(prefix) + "points.ply");
      if (png) files.push_back(std::string(prefix) + "points_view.png");
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class GrabMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(GrabMode, WritesEveryChannel) {
  const ModeCase& c = GetParam();
  const std::string folder = tooltest::freshFolder(std::string("mode_") + c.name) + "/out";
  const tooltest::Run run =
      kyvant({"grab", "frame_mode=" + std::to_string(c.mode), "-n", "2", "-o", folder});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(tooltest::filesIn(folder), expectedFiles(c, 2));
  // The summary names each channel with its kind.
  EXPECT_TRUE(contains(run.out, "channels per frame: " + std::to_string(c.kinds.size())))
      << run.out;
  for (const std::string& kind : c.kinds) EXPECT_TRUE(contains(run.out, "  " + kind)) << kind;
  EXPECT_TRUE(contains(run.out, "grabbed 2 frames")) << run.out;
}

// Several writers write what one writer writes, byte for byte: a queue
// long enough that no frame is dropped gives both runs the same frames.
TEST_P(GrabMode, WritersTogetherWriteWhatOneWrites) {
  const ModeCase& c = GetParam();
  const std::string base = tooltest::freshFolder(std::string("pool_") + c.name);
  std::vector<std::string> folders;
  for (const char* jobs : {"1", "4"}) {
    const std::string folder = base + "/jobs" + jobs;
    const tooltest::Run run =
        kyvant({"grab", "frame_mode=" + std::to_string(c.mode), "frame_queue_length=64",
                "frame_queue_mode=1", "-n", "3", "--jobs", jobs, "-o", folder});
    ASSERT_EQ(run.exit, 0) << run.err;
    ASSERT_TRUE(contains(run.out, "frames dropped by the camera: 0")) << run.out;
    folders.push_back(folder);
  }
  const std::vector<std::string> files = tooltest::filesIn(folders[0]);
  ASSERT_EQ(files, expectedFiles(c, 3));
  ASSERT_EQ(tooltest::filesIn(folders[1]), files);
  for (const std::string& file : files) {
    EXPECT_EQ(tooltest::firstDifference(tooltest::readBytes(folders[1] + "/" + file),
                                        tooltest::readBytes(folders[0] + "/" + file)),
              "")
        << file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, GrabMode,
    ::testing::Values(ModeCase{0, "CurrentConfig", {"distance", "amplitude"}, false},
                      ModeCase{1, "DistAmp", {"distance", "amplitude"}, false},
                      ModeCase{2, "DistAmpFlags", {"distance", "amplitude", "flags"}, false},
                      ModeCase{3, "XYZ", {"x", "y", "z"}, true},
                      ModeCase{4, "XYZAmp", {"x", "y", "z", "amplitude"}, true},
                      ModeCase{5, "DistAmpColor", {"distance", "amplitude", "colour"}, false},
                      ModeCase{6, "XYZAmpFlags", {"x", "y", "z", "amplitude", "flags"}, true},
                      ModeCase{7, "RawPhases", {"phase0", "phase1", "phase2", "phase3"}, false},
                      ModeCase{8, "Intensities", {"intensity", "ambient"}, false},
                      ModeCase{9, "DistColor", {"distance", "colour"}, false},
                      ModeCase{10, "DistAmpBalance", {"distance", "amplitude", "balance"}, false},
                      ModeCase{11, "XYZColor", {"x", "y", "z", "colour"}, true}),
    [](const auto& row) { return std::string(row.param.name); });

class Grab : public ::testing::Test {};

TEST_F(Grab, FilesReadBackWithTheirTypesAndSizes) {
  const std::string folder = tooltest::freshFolder("readback") + "/out";
  const tooltest::Run run = kyvant({"grab", "frame_mode=5", "-n", "1", "-o", folder});
  ASSERT_EQ(run.exit, 0) << run.err;
  if (!tooltest::pngBuild()) {
    // Without libpng the values go to NumPy files in their own types.
    const tooltest::NpyInfo distance = tooltest::readNpy(folder + "/frame0000_distance.npy");
    ASSERT_TRUE(distance.read);
    EXPECT_EQ(distance.descr, "<u2");
    EXPECT_EQ(distance.shape, (std::vector<int>{172, 224}));
    EXPECT_EQ(distance.data.size(), 224u * 172u * 2u);
    const tooltest::NpyInfo colour = tooltest::readNpy(folder + "/frame0000_colour.npy");
    ASSERT_TRUE(colour.read);
    EXPECT_EQ(colour.shape, (std::vector<int>{240, 320, 3}));
    EXPECT_TRUE(contains(run.err + run.out, "no PNG"));
    EXPECT_TRUE(contains(kyvant({"--help"}).out, "writes no PNG"));
    return;
  }
  const tooltest::PngInfo distance = tooltest::readPng(folder + "/frame0000_distance.png");
  ASSERT_TRUE(distance.read);
  EXPECT_EQ(distance.channels, 1);
  EXPECT_EQ(distance.bitDepth, 16);
  EXPECT_EQ(distance.width, 224);
  EXPECT_EQ(distance.height, 172);
  // Compressed, unlike stored deflate blocks that are larger than the pixels.
  EXPECT_LT(tooltest::readBytes(folder + "/frame0000_distance.png").size(), 224u * 172u * 2u);
  const tooltest::PngInfo view = tooltest::readPng(folder + "/frame0000_distance_view.png");
  ASSERT_TRUE(view.read);
  EXPECT_EQ(view.channels, 3);
  EXPECT_EQ(view.bitDepth, 8);
  EXPECT_GT(view.width, 224) << "a colour bar beside the picture";
  const tooltest::PngInfo colour = tooltest::readPng(folder + "/frame0000_colour.png");
  ASSERT_TRUE(colour.read);
  EXPECT_EQ(colour.channels, 3);
  EXPECT_EQ(colour.width, 320);
  EXPECT_EQ(colour.height, 240);
  const tooltest::PngInfo amplitude = tooltest::readPng(folder + "/frame0000_amplitude_view.png");
  ASSERT_TRUE(amplitude.read);
  EXPECT_EQ(amplitude.bitDepth, 8);
}

// Raw 16-bit pixels are the channel's values: the PNG's big-endian samples
// hold the grabbed millimetres (the simulated wall is 5 m ahead).
TEST_F(Grab, SixteenBitPngHoldsTheValues) {
  if (!tooltest::pngBuild()) GTEST_SKIP() << "this build writes no PNG";
  const std::string folder = tooltest::freshFolder("sixteen") + "/out";
  ASSERT_EQ(kyvant({"grab", "frame_mode=1", "-n", "1", "-o", folder}).exit, 0);
  const tooltest::PngInfo distance = tooltest::readPng(folder + "/frame0000_distance.png");
  ASSERT_TRUE(distance.read);
  const size_t centre = (86 * 224 + 112) * 2;
  const int value = distance.pixels[centre] << 8 | distance.pixels[centre + 1];
  EXPECT_GT(value, 1000);
  EXPECT_LT(value, 8000);
}

// X runs from negative on the left to positive on the right: its view must
// go from the low end of the colour map to the high end, not wrap.
TEST_F(Grab, SignedViewsRunFromTheirMinimum) {
  if (!tooltest::pngBuild()) GTEST_SKIP() << "this build writes no PNG";
  const std::string folder = tooltest::freshFolder("signed") + "/out";
  ASSERT_EQ(kyvant({"grab", "frame_mode=3", "-n", "1", "-o", folder}).exit, 0);
  const tooltest::PngInfo view = tooltest::readPng(folder + "/frame0000_x_view.png");
  ASSERT_TRUE(view.read);
  const size_t row = 40 * static_cast<size_t>(view.width) * 3;
  const uint8_t* left = &view.pixels[row + 3 * 4];
  const uint8_t* right = &view.pixels[row + 3 * 219];
  EXPECT_GT(left[2], left[0]) << "left (negative x) is blue";
  EXPECT_GT(right[0], right[2]) << "right (positive x) is red";
}

TEST_F(Grab, PointCloudHasFloatMillimetresAndNoInvalidPoints) {
  const std::string folder = tooltest::freshFolder("cloud") + "/out";
  ASSERT_EQ(kyvant({"grab", "frame_mode=3", "-n", "1", "-o", folder}).exit, 0);
  const tooltest::PlyInfo ply = tooltest::readPly(folder + "/frame0000_points.ply");
  ASSERT_TRUE(ply.read) << ply.header;
  EXPECT_EQ(ply.format, "binary_little_endian");
  EXPECT_TRUE(contains(ply.header, "comment units: millimetres"));
  EXPECT_TRUE(contains(ply.header, "property float x"));
  EXPECT_GT(ply.vertices, 10000u);
  EXPECT_LE(ply.vertices, 224u * 172u);
  for (size_t i = 0; i < ply.vertices; ++i) ASSERT_GT(ply.xyz[3 * i + 2], 0.0f) << i;
  // Text on request, the same points.
  const std::string text = tooltest::freshFolder("cloud_ascii") + "/out";
  ASSERT_EQ(kyvant({"grab", "frame_mode=3", "-n", "1", "--ascii", "-o", text}).exit, 0);
  const tooltest::PlyInfo ascii = tooltest::readPly(text + "/frame0000_points.ply");
  ASSERT_TRUE(ascii.read);
  EXPECT_EQ(ascii.format, "ascii");
  EXPECT_GT(ascii.vertices, 10000u);
  if (tooltest::pngBuild()) {
    const tooltest::PngInfo preview = tooltest::readPng(folder + "/frame0000_points_view.png");
    ASSERT_TRUE(preview.read);
    EXPECT_EQ(preview.channels, 3);
  }
}

TEST_F(Grab, EachRunHasItsOwnFolder) {
  const std::string folder = tooltest::freshFolder("own") + "/out";
  ASSERT_EQ(kyvant({"grab", "-n", "1", "-o", folder}).exit, 0);
  const tooltest::Run again = kyvant({"grab", "-n", "1", "-o", folder});
  EXPECT_EQ(again.exit, 2);
  EXPECT_TRUE(contains(again.err, "exists already")) << again.err;
  EXPECT_EQ(kyvant({"grab", "-n", "1", "--force", "-o", folder}).exit, 0);
}

TEST_F(Grab, SettingsApplyBeforeTheFirstFrame) {
  const std::string folder = tooltest::freshFolder("settings") + "/out";
  const tooltest::Run run = kyvant(
      {"grab", "-n", "1", "--set", "frame_rate=20", "--set", "frame_mode=XYZ", "-o", folder});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "frame_rate = 20")) << run.out;
  EXPECT_TRUE(contains(run.out, "camera frame_rate 20 frames/s")) << run.out;
  EXPECT_TRUE(contains(run.out, "frame mode 3 (XYZ)")) << run.out;
  EXPECT_TRUE(contains(tooltest::readText(folder + "/frame0000_points.ply"), "ply"));
  const tooltest::Run refused =
      kyvant({"grab", "-n", "1", "--set", "frame_rate=500", "-o", folder + "2"});
  EXPECT_EQ(refused.exit, 1);
  EXPECT_TRUE(contains(refused.err, "H_ERR_FG_BAD_VALUE")) << refused.err;
}

TEST_F(Grab, NoProgressLineOffATerminalAndQuietIsQuiet) {
  const std::string folder = tooltest::freshFolder("progress") + "/out";
  const tooltest::Run run = kyvant({"grab", "-n", "3", "-o", folder});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_FALSE(contains(run.err, "\r"));
  EXPECT_FALSE(contains(run.out, "\r"));
  EXPECT_TRUE(contains(run.out, std::string("files written: ") +
                                    (tooltest::pngBuild() ? "12" : "6") + " in " + folder))
      << run.out;
  const tooltest::Run quiet = kyvant({"grab", "-n", "1", "-q", "-o", folder + "q"});
  EXPECT_EQ(quiet.exit, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

// Without files: no folder, the camera's pace and the time of each grab.
TEST_F(Grab, NoFilesGivesThePaceAndTheGrabTimes) {
  const std::string base = tooltest::freshFolder("nofiles");
  const tooltest::Run run = kyvant({"grab", "--no-files", "-n", "5", "-o", base + "/out"});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(tooltest::filesIn(base).empty());
  EXPECT_TRUE(contains(run.out, "grabbed 5 frames")) << run.out;
  EXPECT_TRUE(contains(run.out, "camera frame_rate 40 frames/s; reached ")) << run.out;
  EXPECT_TRUE(contains(run.out, "frames dropped by the camera: ")) << run.out;
  EXPECT_TRUE(contains(run.out, "grab times: min ")) << run.out;
  EXPECT_TRUE(contains(run.out, ", p99 ")) << run.out;
  EXPECT_TRUE(contains(run.out, "files written: none (--no-files)")) << run.out;
}

// One writer cannot keep up with colour and point clouds at 160 frames/s:
// the grab loop waits for it rather than queueing frames without bound,
// the camera (keeping only its newest frame) drops what was not fetched,
// and the summary says both. Every grabbed frame is still written whole.
// A build without PNG writes raw files only, quickly enough that one
// writer may keep up, so the test needs the PNG pictures.
TEST_F(Grab, AWriterBehindMakesTheLoopWaitAndTheSummarySaysSo) {
  if (!tooltest::pngBuild()) GTEST_SKIP() << "this build writes no PNG";
  const std::string folder = tooltest::freshFolder("behind") + "/out";
  const tooltest::Run run =
      kyvant({"grab", "frame_mode=11", "frame_queue_length=1", "frame_queue_mode=0", "--set",
              "frame_rate=160", "-n", "12", "--jobs", "1", "-o", folder});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "behind: the grab loop waited for them")) << run.out;
  EXPECT_FALSE(contains(run.out, "frames dropped by the camera: 0\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "frames dropped by the camera: ")) << run.out;
  const ModeCase xyzColour{11, "XYZColor", {"x", "y", "z", "colour"}, true};
  EXPECT_EQ(tooltest::filesIn(folder), expectedFiles(xyzColour, 12));
}

// A frame whose file cannot take its name (a folder is in the way) is taken
// back whole, nothing after it is kept, and the frames before it are whole.
TEST_F(Grab, AFailedFrameLeavesTheWholeFramesBeforeIt) {
  const std::string folder = tooltest::freshFolder("failed") + "/out";
  const std::string blocked =
      std::string("frame0002_amplitude") + (tooltest::pngBuild() ? ".png" : ".npy");
  ASSERT_EQ(kyvant({"grab", "-n", "1", "-o", folder}).exit, 0);
  ASSERT_EQ(kyvant({"grab", "-n", "1", "-o", folder + "/" + blocked}).exit, 0);
  const tooltest::Run run = kyvant({"grab", "-n", "8", "--jobs", "4", "--force", "-o", folder});
  EXPECT_EQ(run.exit, 1);
  EXPECT_TRUE(contains(run.err, "kyvant: " + folder + "/" + blocked)) << run.err;
  std::vector<std::string> left = tooltest::filesIn(folder);
  left.erase(std::remove(left.begin(), left.end(), blocked), left.end());
  const ModeCase distAmp{1, "DistAmp", {"distance", "amplitude"}, false};
  EXPECT_EQ(left, expectedFiles(distAmp, 2));
}

TEST_F(Grab, InterruptClosesTheDeviceAndSummarises) {
#if defined(_WIN32)
  // Wine hands no console control event to a child without a console of
  // its own, so there is no Ctrl-C to send here; the handler is the same
  // signal handler as on Linux.
  GTEST_SKIP() << "no console control events under Wine";
#endif
  const std::string folder = tooltest::freshFolder("interrupt") + "/out";
  tooltest::RunOptions options;
  options.seconds = 30;
  // Once the grab loop runs: the folder is made with the first frame.
  options.signalWhen = folder;
  const tooltest::Run run = tooltest::kyvantWith(options, {"grab", "-n", "100000", "-o", folder});
  EXPECT_EQ(run.exit, 130) << run.err;
  EXPECT_TRUE(contains(run.err, "stopped by Ctrl-C after")) << run.err;
  EXPECT_TRUE(contains(run.err, "device closed")) << run.err;
  EXPECT_TRUE(contains(run.out, "files written:")) << run.out;
  // The writers finish the frames grabbed before the stop, and only whole
  // frames are left: no file under its temporary name, every frame with
  // all its files.
  const std::vector<std::string> files = tooltest::grabbedFilesIn(folder);
  EXPECT_FALSE(files.empty());
  for (const std::string& file : files) EXPECT_NE(file.front(), '.') << file;
  EXPECT_EQ(files.size() % (tooltest::pngBuild() ? 4u : 2u), 0u) << files.size();
}

// --- Recording through the module --------------------------------------------

class Record : public ::testing::TestWithParam<int> {};

// For a failure: the header of each recording, and for each frame of the
// second which frame of the first it holds and which channels differ from
// the frame of its own number. A shifted frame says the playback skipped
// one; a channel, a conversion.
std::string howTheyDiffer(const tooltest::StreamFile& a, const tooltest::StreamFile& b) {
  std::string text = "first: mode " + std::to_string(a.frameMode) + ", " +
                     std::to_string(a.frameRate) + " frames/s, " + std::to_string(a.frames.size()) +
                     " frames; second: mode " + std::to_string(b.frameMode) + ", " +
                     std::to_string(b.frameRate) + " frames/s, " + std::to_string(b.frames.size()) +
                     " frames\n";
  const auto same = [](const std::vector<tooltest::StreamChannel>& x,
                       const std::vector<tooltest::StreamChannel>& y) {
    if (x.size() != y.size()) return false;
    for (size_t c = 0; c < x.size(); ++c) {
      if (x[c].id != y[c].id || x[c].format != y[c].format || x[c].bytes != y[c].bytes) {
        return false;
      }
    }
    return true;
  };
  for (size_t f = 0; f < b.frames.size(); ++f) {
    std::string holds = "none of the first's";
    for (size_t g = 0; g < a.frames.size(); ++g) {
      if (same(b.frames[f], a.frames[g])) holds = "the first's frame " + std::to_string(g);
    }
    text += "second's frame " + std::to_string(f) + " holds " + holds;
    if (f < a.frames.size()) {
      for (size_t c = 0; c < b.frames[f].size() && c < a.frames[f].size(); ++c) {
        if (a.frames[f][c].bytes != b.frames[f][c].bytes) {
          text += "; channel " + std::to_string(c) + " (id " + std::to_string(b.frames[f][c].id) +
                  ") differs";
        }
      }
    }
    text += "\n";
  }
  return text;
}

// A recording of the simulated camera, played back through device type 15
// and recorded again, gives the same file: every channel byte-exact (the
// colour channels are stored as 8-8-8 both times).
TEST_P(Record, PlaybackGivesTheRecordedImages) {
  const int mode = GetParam();
  const std::string folder = tooltest::freshFolder("record" + std::to_string(mode));
  const std::string first = folder + "/first.vstr", second = folder + "/second.vstr";
  const tooltest::Run recorded =
      kyvant({"record", "--mode", std::to_string(mode), "-n", "3", "-o", first});
  ASSERT_EQ(recorded.exit, 0) << recorded.err;
  // The stream plays in a loop at its rate from the open on. A queue that
  // drops its oldest frame when full would hand a slow first grab (a
  // loaded Wine) frame 1 or 2 first; one that keeps its first 32 frames
  // hands over 0, 1, 2 however late the grabs come.
  const tooltest::Run again =
      kyvant({"record", "device_type=15", "velstream_filename=" + first, "frame_queue_length=32",
              "frame_queue_mode=2", "-n", "3", "-o", second});
  ASSERT_EQ(again.exit, 0) << again.err;
  const tooltest::StreamFile a = tooltest::readStream(first);
  const tooltest::StreamFile b = tooltest::readStream(second);
  ASSERT_TRUE(a.read);
  ASSERT_TRUE(b.read);
  EXPECT_EQ(a.frameMode, static_cast<uint32_t>(mode));
  ASSERT_EQ(a.frames.size(), 3u);
  EXPECT_EQ(tooltest::firstDifference(tooltest::readBytes(first), tooltest::readBytes(second)), "")
      << howTheyDiffer(a, b) << recorded.out << recorded.err << again.out << again.err;
}

INSTANTIATE_TEST_SUITE_P(Modes, Record, ::testing::Values(1, 5, 7, 9, 10, 11));

// Single-image channels go into the recording exactly as the camera gave
// them: a stream the simulated camera rendered itself, recorded through the
// module, keeps every single-image channel's bytes.
TEST(RecordThroughModule, KeepsSingleImageChannelsByteExact) {
  const std::string folder = tooltest::freshFolder("exact");
  const std::string rendered = folder + "/rendered.vstr", through = folder + "/through.vstr";
  ASSERT_EQ(kyvant({"record", "--simulated", "--mode", "6", "-n", "2", "-o", rendered}).exit, 0);
  const tooltest::Run run = kyvant(
      {"record", "device_type=15", "velstream_filename=" + rendered, "-n", "2", "-o", through});
  ASSERT_EQ(run.exit, 0) << run.err;
  const tooltest::StreamFile a = tooltest::readStream(rendered);
  const tooltest::StreamFile b = tooltest::readStream(through);
  ASSERT_TRUE(a.read && b.read);
  ASSERT_EQ(a.frames.size(), b.frames.size());
  for (size_t f = 0; f < a.frames.size(); ++f) {
    ASSERT_EQ(a.frames[f].size(), 5u);
    ASSERT_EQ(b.frames[f].size(), 5u);
    for (size_t c = 0; c < 5; ++c) {
      EXPECT_EQ(a.frames[f][c].id, b.frames[f][c].id) << f << "/" << c;
      EXPECT_EQ(a.frames[f][c].format, b.frames[f][c].format) << f << "/" << c;
      EXPECT_EQ(a.frames[f][c].bytes, b.frames[f][c].bytes) << f << "/" << c;
    }
  }
}

TEST(RecordThroughModule, UnwritablePathIsNamed) {
  const std::string path = tooltest::freshFolder("unwritable") + "/no/such/folder/x.vstr";
  const tooltest::Run run = kyvant({"record", "-n", "1", "-o", path});
  EXPECT_EQ(run.exit, 1);
  EXPECT_TRUE(contains(run.err, "cannot create " + path)) << run.err;
}

// --- A device library without the stand-in's extras ---------------------------

// As with a real device library: the tool starts, says what it cannot do
// there, and does the rest.
TEST(PlainDeviceLibrary, ToolSaysWhatIsMissingAndGoesOn) {
  const std::string folder = tooltest::freshFolder("plain_library");
  const tooltest::Run init = tooltest::kyvantWithPlainLibrary({"init"});
  EXPECT_EQ(init.exit, 0) << init.err;
  EXPECT_TRUE(contains(init.out, "without the stand-in's extras")) << init.out;
  // The file the loader took, which the search path chose.
#if defined(_WIN32)
  EXPECT_TRUE(contains(init.out, "plain\\Kyvant.dll\n")) << init.out;
#else
  EXPECT_TRUE(contains(init.out, "plain/libKyvant.so\n")) << init.out;
#endif
  const tooltest::Run grab =
      tooltest::kyvantWithPlainLibrary({"grab", "-n", "2", "-o", folder + "/out"});
  EXPECT_EQ(grab.exit, 0) << grab.err;
  // The tool needs nothing of the stand-in to grab, so it has nothing to
  // say about its absence.
  EXPECT_EQ(grab.err, "");
  EXPECT_TRUE(contains(grab.out, "grabbed 2 frames")) << grab.out;
  const tooltest::Run simulated = tooltest::kyvantWithPlainLibrary(
      {"record", "--simulated", "-n", "1", "-o", folder + "/simulated.vstr"});
  EXPECT_EQ(simulated.exit, 1);
  EXPECT_TRUE(contains(simulated.err, "has no simulated-camera recorder")) << simulated.err;
  const tooltest::Run through =
      tooltest::kyvantWithPlainLibrary({"record", "-n", "2", "-o", folder + "/through.vstr"});
  EXPECT_EQ(through.exit, 0) << through.err;
  EXPECT_EQ(tooltest::readStream(folder + "/through.vstr").frames.size(), 2u);
}

}  // namespace
