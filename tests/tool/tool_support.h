// Running the kyvant tool as a person does: a program beside the test,
// started with arguments, its exit status and both outputs captured in
// files; and readers for what it writes (PNG, PLY, NumPy,
// stream files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_files.h"

namespace tooltest {

struct Run {
  int exit = -1;
  std::string out;
  std::string err;
  long long peakResidentKb = -1;  // the most memory the run held (POSIX only)
};

// The tool with these arguments, at most `seconds` long. With
// `interruptAfterMs` above 0 the tool gets Ctrl-C after that long.
Run kyvant(const std::vector<std::string>& args, int seconds = 120, int interruptAfterMs = 0);

// How a run is started, for the tests of files, signals and failures.
struct RunOptions {
  int seconds = 120;
  int signalAfterMs = 0;        // above 0: `signal` is sent after that long
  int signal = 2;               // SIGINT (on Windows always Ctrl-Break)
  std::string folder;           // working folder; empty: the test's own
  std::string stdoutPath;       // standard output goes here instead of a file of the runner's
  long long fileSizeLimit = 0;  // above 0: no file may grow past it (POSIX only; SIGXFSZ as is)
  // NAME=VALUE set for the tool alone (an empty value too).
  std::vector<std::string> environment;
  // Not empty: the signal is sent once this file or folder exists (and,
  // for a file, holds at least signalWhenBytes), instead of after a time.
  std::string signalWhen;
  long long signalWhenBytes = 0;
  int repeatSignalAfterMs = 0;  // above 0: the signal again that long after (POSIX only)
  // Above 0 (POSIX, as root only): the tool runs as this user, so a test run
  // as root still meets the permission checks a user meets. Exit 125: the
  // tool could not be started as that user (it cannot reach the build).
  unsigned userId = 0;
};
Run kyvantWith(const RunOptions& options, const std::vector<std::string>& args);

// The tool against a device library that has the library's functions only
// (the stand-in built without its control interface), as a real one: on
// Linux found first through LD_LIBRARY_PATH, on Windows beside copies of
// the tool, the host and the module.
Run kyvantWithPlainLibrary(const std::vector<std::string>& args);

// The tool copied into `folder` with the module (and, on Windows, the
// host and device libraries, which a Windows program finds beside
// itself), and started from there, as from an unpacked archive.
Run kyvantCopiedTo(const std::string& folder, const std::vector<std::string>& args);
// The copy alone, and a run of a copy as it is (files removed or changed
// since stay so).
void copyToolTo(const std::string& folder);
Run kyvantIn(const std::string& folder, const std::vector<std::string>& args);

// A fresh folder below the build folder for one test's files.
std::string freshFolder(const std::string& name);
using testfiles::filesIn;
// What a grab wrote in its folder: filesIn without the tool's list of them
// (.kyvant-files).
std::vector<std::string> grabbedFilesIn(const std::string& folder);
using testfiles::readText;
std::vector<uint8_t> readBytes(const std::string& path);
// Empty when the two are equal, else their sizes and the first byte that
// differs: a failure says where without printing both files.
std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
bool contains(const std::string& text, const std::string& part);

struct PngInfo {
  bool read = false;
  int width = 0, height = 0, bitDepth = 0;
  int channels = 0;             // 1 grey, 3 RGB
  std::vector<uint8_t> pixels;  // rows as stored, 16-bit samples big-endian
};
// Through libpng on Linux, the system's decoder on Windows.
PngInfo readPng(const std::string& path);
bool pngBuild();

struct PlyInfo {
  bool read = false;
  std::string format;
  std::string header;
  size_t vertices = 0;
  std::vector<float> xyz;  // binary clouds only
};
PlyInfo readPly(const std::string& path);

struct NpyInfo {
  bool read = false;
  std::string descr;
  std::vector<int> shape;
  std::vector<uint8_t> data;
};
NpyInfo readNpy(const std::string& path);

// One channel of one frame of a stream file.
struct StreamChannel {
  uint32_t id, width, height, format;
  std::vector<uint8_t> bytes;
};
struct StreamFile {
  bool read = false;
  uint32_t frameMode = 0;
  float frameRate = 0;
  std::vector<std::vector<StreamChannel>> frames;
};
// Null `read` unless the file is whole (and, from version 2 on, every
// frame's checksum matches).
StreamFile readStream(const std::string& path);

}  // namespace tooltest
