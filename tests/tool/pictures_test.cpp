// Every picture the tool writes decodes to the same pixels on every
// platform (libpng on Linux, the system's codec on Windows): one recording
// per frame mode, rendered from the simulated camera's first frame, grabbed
// back through the module, and every PNG's decoded pixels compared with the
// digests in pictures.txt, which both builds share. The recording's own
// digest comes first, so a scene rendered differently is told apart from a
// picture written differently.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "crc32_oracle.h"
#include "tool_support.h"

namespace {

using tooltest::contains;
using tooltest::kyvant;

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// "WIDTHxHEIGHT CHANNELSxDEPTH CRC" of the decoded pixels.
std::string pixelDigest(const tooltest::PngInfo& png) {
  return std::to_string(png.width) + "x" + std::to_string(png.height) + " " +
         std::to_string(png.channels) + "x" + std::to_string(png.bitDepth) + " " +
         hex(testfiles::bitwiseCrc32(png.pixels.data(), png.pixels.size()));
}

// NAME -> digest, from "NAME DIGEST..." lines.
std::map<std::string, std::string> expectedDigests() {
  std::map<std::string, std::string> digests;
  std::istringstream lines(tooltest::readText(std::string(TOOL_TEST_DATA_DIR) + "/pictures.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t blank = line.find(' ');
    digests[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return digests;
}

TEST(Pictures, DecodeToTheSamePixelsOnEveryPlatform) {
  const std::map<std::string, std::string> expected = expectedDigests();
  ASSERT_FALSE(expected.empty()) << "pictures.txt not found or empty";
  const std::string base = tooltest::freshFolder("pictures");
  std::ostringstream found;  // every line, for a table that has to change
  int pictures = 0;
  for (int mode = 1; mode <= 11; ++mode) {
    const std::string name = "mode" + std::to_string(mode);
    const std::string stream = base + "/" + name + ".vstr";
    const tooltest::Run record =
        kyvant({"record", "--mode", std::to_string(mode), "-n", "1", "-q", "-o", stream});
    ASSERT_EQ(record.exit, 0) << record.err;
    const std::vector<uint8_t> bytes = tooltest::readBytes(stream);
    const std::string streamDigest = hex(testfiles::bitwiseCrc32(bytes.data(), bytes.size()));
    found << name << ".vstr " << streamDigest << "\n";
    const auto recorded = expected.find(name + ".vstr");
    if (recorded == expected.end() || recorded->second != streamDigest) {
      ADD_FAILURE() << name << ": the recording differs from the table's, so its pictures "
                    << "cannot be compared";
      continue;
    }
    const std::string folder = base + "/" + name;
    const tooltest::Run grab =
        kyvant({"grab", "device_type=15", "velstream_filename=" + stream,
                "frame_mode=" + std::to_string(mode), "-n", "1", "-q", "-o", folder});
    ASSERT_EQ(grab.exit, 0) << grab.err;
    for (const std::string& file : tooltest::filesIn(folder)) {
      if (!contains(file, ".png")) continue;
      const tooltest::PngInfo png = tooltest::readPng(folder + "/" + file);
      ASSERT_TRUE(png.read) << name << "/" << file;
      const std::string key = name + "/" + file;
      const std::string digest = pixelDigest(png);
      found << key << " " << digest << "\n";
      ++pictures;
      const auto want = expected.find(key);
      if (want == expected.end()) {
        ADD_FAILURE() << key << " is not in the table";
      } else {
        EXPECT_EQ(digest, want->second) << key;
      }
    }
  }
  // Every picture of the table was written.
  size_t inTable = 0;
  for (const auto& entry : expected) inTable += contains(entry.first, ".png") ? 1 : 0;
  EXPECT_EQ(static_cast<size_t>(pictures), inTable);
  if (HasFailure()) std::printf("pictures found:\n%s", found.str().c_str());
}

}  // namespace
