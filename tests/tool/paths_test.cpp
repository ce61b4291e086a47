// Paths as a user has them: folders named in any script, a tool unpacked
// under such a folder, and paths longer than Windows' classic limit of 260
// characters, recorded and played back. On Windows each of them goes
// through the wide API; on Linux they are bytes, as always.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_support.h"
#include "wide_path.h"

namespace {

using tooltest::contains;
using tooltest::kyvant;

bool isFolder(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(widepath::fsPath(path), ignored);
}

struct NamedFolder {
  const char* label;
  const char* name;
};

class ForeignName : public ::testing::TestWithParam<NamedFolder> {};

// Written under an existing folder of that name, read back, and played from
// a stream file of that name through the module and the device library.
TEST_P(ForeignName, GrabsRecordsAndPlays) {
  const std::string parent =
      tooltest::freshFolder(std::string("names_") + GetParam().label) + "/" + GetParam().name;
  testfiles::makeFolders(parent);
  ASSERT_TRUE(isFolder(parent));
  const std::string folder = parent + "/" + GetParam().name;
  const tooltest::Run grab = kyvant({"grab", "frame_mode=5", "-n", "1", "-o", folder});
  ASSERT_EQ(grab.exit, 0) << grab.err;
  EXPECT_TRUE(contains(grab.out, folder)) << grab.out;
  EXPECT_EQ(tooltest::grabbedFilesIn(folder),
            (std::vector<std::string>{"frame0000_amplitude.png", "frame0000_amplitude_view.png",
                                      "frame0000_colour.png", "frame0000_distance.png",
                                      "frame0000_distance_view.png"}));
  EXPECT_TRUE(tooltest::readPng(folder + "/frame0000_colour.png").read);

  const std::string stream = parent + "/" + GetParam().name + ".vstr";
  ASSERT_EQ(kyvant({"record", "-n", "2", "-q", "-o", stream}).exit, 0);
  EXPECT_EQ(tooltest::readStream(stream).frames.size(), 2u);
  const tooltest::Run info = kyvant({"stream", "info", stream});
  EXPECT_EQ(info.exit, 0) << info.err;
  const tooltest::Run played = kyvant({"grab", "device_type=15", "velstream_filename=" + stream,
                                       "-n", "2", "-q", "-o", parent + "/played"});
  EXPECT_EQ(played.exit, 0) << played.err;
  EXPECT_EQ(tooltest::grabbedFilesIn(parent + "/played").size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(Names, ForeignName,
                         ::testing::Values(NamedFolder{"Latin", "M\xC3\xBCller"},
                                           NamedFolder{"Japanese",
                                                       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"}),
                         [](const auto& row) { return std::string(row.param.label); });

// Unpacked under a folder no ANSI code page of the West can name, the tool
// still finds its module beside itself.
TEST(Unpacked, UnderAForeignFolderFindsItsModule) {
  // "データ"
  const std::string folder =
      tooltest::freshFolder("unpacked") + "/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";
  testfiles::makeFolders(folder + "/tool");
  const tooltest::Run init = tooltest::kyvantCopiedTo(folder + "/tool", {"init"});
  ASSERT_EQ(init.exit, 0) << init.err;
  EXPECT_TRUE(contains(init.out, "FGInit returned 2")) << init.out;
  const tooltest::Run grab =
      tooltest::kyvantCopiedTo(folder + "/tool", {"grab", "-n", "1", "-q", "-o", folder + "/out"});
  EXPECT_EQ(grab.exit, 0) << grab.err;
  EXPECT_EQ(tooltest::grabbedFilesIn(folder + "/out").size(), 4u);
}

// A recording whose path is longer than 260 characters is written, renamed
// into place and played back, and no temporary stays behind.
TEST(LongPath, IsRecordedAndPlayed) {
  std::string folder = tooltest::freshFolder("long");
  while (folder.size() < 300) folder += "/a-folder-name-of-forty-characters-------";
  testfiles::makeFolders(folder);
  ASSERT_TRUE(isFolder(folder)) << folder;
  const std::string stream = folder + "/recording.vstr";
  ASSERT_GT(stream.size(), 260u);
  const tooltest::Run record = kyvant({"record", "-n", "3", "-q", "-o", stream});
  ASSERT_EQ(record.exit, 0) << record.err;
  EXPECT_EQ(tooltest::filesIn(folder), std::vector<std::string>{"recording.vstr"});
  EXPECT_EQ(tooltest::readStream(stream).frames.size(), 3u);
  const tooltest::Run played = kyvant({"grab", "device_type=15", "velstream_filename=" + stream,
                                       "-n", "3", "-q", "-o", folder + "/played"});
  EXPECT_EQ(played.exit, 0) << played.err;
  EXPECT_EQ(tooltest::grabbedFilesIn(folder + "/played").size(), 12u);
}

}  // namespace
