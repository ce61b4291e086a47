// Settings files hold settings: what --settings saves, what --load sets
// again, and what each refuses. An address latch and the value it selects
// are never saved nor written by a load; a file --settings would replace
// must be a settings file (or --force given); --load takes a regular UTF-8
// JSON file of bounded size, whatever else it is given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tool_support.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using tooltest::contains;
using tooltest::kyvant;

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

TEST(SettingsFile, SavedAfterARunAndLoadedAfterTheOpen) {
  const std::string folder = tooltest::freshFolder("settings_file");
  const std::string file = folder + "/camera.json";
  const tooltest::Run saved = kyvant(
      {"set", "frame_rate=20", "integration_time=1000", "register_addr=7", "--settings", file});
  ASSERT_EQ(saved.exit, 0) << saved.err;
  const std::string text = tooltest::readText(file);
  EXPECT_TRUE(contains(text, "\"frame_rate\": 20.0")) << text;
  EXPECT_TRUE(contains(text, "\"integration_time\": 1000")) << text;
  // An address latch and what it selects are no settings.
  for (const char* place :
       {"register_addr", "register_value", "lib_param_addr", "lib_param_value"}) {
    EXPECT_FALSE(contains(text, place)) << text;
  }
  EXPECT_TRUE(contains(kyvant({"get", "frame_rate"}).out, "frame_rate = 40"));
  const tooltest::Run loaded = kyvant({"get", "frame_rate", "--load", file});
  EXPECT_EQ(loaded.exit, 0) << loaded.err;
  EXPECT_EQ(loaded.out, "frame_rate = 20\n");
  EXPECT_EQ(loaded.err, "") << "no warning about a value the tool saved itself";
  const std::string broken = folder + "/broken.json";
  ASSERT_EQ(kyvant({"record", "--simulated", "-n", "1", "-q", "-o", broken}).exit, 0);
  const tooltest::Run refused = kyvant({"get", "frame_rate", "--load", broken});
  EXPECT_EQ(refused.exit, 2);
  EXPECT_TRUE(contains(refused.err, "is not JSON at byte")) << refused.err;
}

// A file written by hand or by an older tool may hold them: the load sets
// the settings beside them and leaves the device's registers and library
// parameters as they were, which a read at the same address shows.
TEST(SettingsFile, ALoadWritesNoRegisterAndNoLibraryParameter) {
  const std::string path = tooltest::freshFolder("settings_places") + "/old.json";
  writeFile(path,
            "{\"register_addr\": 5, \"register_value\": 77, \"lib_param_addr\": 3, "
            "\"lib_param_value\": 2.5, \"frame_rate\": 20}");
  const tooltest::Run reg =
      kyvant({"get", "register_value", "--load", path, "--set", "register_addr=5"});
  EXPECT_EQ(reg.exit, 0) << reg.err;
  EXPECT_EQ(reg.out, "register_value = 0\n") << reg.err;
  EXPECT_TRUE(contains(reg.err,
                       "holds register_addr, register_value, lib_param_addr, "
                       "lib_param_value: an address and what it selects"))
      << reg.err;
  const tooltest::Run lib =
      kyvant({"get", "lib_param_value", "--load", path, "--set", "lib_param_addr=3"});
  EXPECT_EQ(lib.out, "lib_param_value = 0\n") << lib.err;
  const tooltest::Run rate = kyvant({"get", "frame_rate", "--load", path});
  EXPECT_EQ(rate.out, "frame_rate = 20\n") << rate.err;
}

TEST(SettingsFile, OnlyASettingsFileIsReplacedUnasked) {
  const std::string folder = tooltest::freshFolder("settings_target");
  const std::string recording = folder + "/keep.vstr";
  ASSERT_EQ(kyvant({"record", "-n", "2", "-q", "-o", recording}).exit, 0);
  const std::vector<uint8_t> before = tooltest::readBytes(recording);
  ASSERT_GT(before.size(), 1000u);
  const tooltest::Run set = kyvant({"set", "frame_rate=20", "--settings", recording});
  EXPECT_EQ(set.exit, 2);
  EXPECT_TRUE(contains(set.err, recording + " exists and is not a settings file")) << set.err;
  // Refused before the run: no folder made, no frame grabbed.
  const tooltest::Run grab =
      kyvant({"grab", "-n", "1", "--settings", recording, "-o", folder + "/grabbed"});
  EXPECT_EQ(grab.exit, 2);
  EXPECT_FALSE(fs::exists(folder + "/grabbed"));
  EXPECT_EQ(tooltest::firstDifference(tooltest::readBytes(recording), before), "");
  // Another program's JSON is no settings file either; --force replaces it.
  const std::string other = folder + "/package.json";
  writeFile(other, "{\"name\": \"x\"}");
  const tooltest::Run json = kyvant({"set", "frame_rate=20", "--settings", other});
  EXPECT_EQ(json.exit, 2);
  EXPECT_TRUE(contains(json.err, "it holds name, which is no parameter")) << json.err;
  EXPECT_EQ(tooltest::readText(other), "{\"name\": \"x\"}");
  EXPECT_EQ(kyvant({"set", "frame_rate=20", "--settings", other, "--force"}).exit, 0);
  EXPECT_TRUE(contains(tooltest::readText(other), "\"frame_rate\": 20.0"));
  // A settings file is replaced by the next one.
  EXPECT_EQ(kyvant({"set", "frame_rate=25", "--settings", other}).exit, 0);
  EXPECT_TRUE(contains(tooltest::readText(other), "\"frame_rate\": 25.0"));
}

struct LoadCase {
  const char* name;
  std::string bytes;  // the file's bytes; "" for a folder
  const char* says;
};

class BadLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(BadLoad, IsRefusedWithWhatIsWrong) {
  const LoadCase& c = GetParam();
  const std::string path = tooltest::freshFolder(std::string("load_") + c.name) + "/settings.json";
  if (c.bytes.empty()) {
    fs::create_directory(path);
  } else {
    writeFile(path, c.bytes);
  }
  const tooltest::Run run = kyvant({"get", "frame_rate", "--load", path});
  EXPECT_EQ(run.exit, 2) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, c.says)) << run.err;
  EXPECT_EQ(run.out, "") << "nothing opened, nothing read";
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadLoad,
    ::testing::Values(
        LoadCase{"Folder", "", "cannot read the settings file"},
        LoadCase{"NulInAKey", std::string("{\"frame_rate\\u0000\": 20}"),
                 "the key \"frame_rate\\u0000\" is no parameter name"},
        LoadCase{"Utf16", std::string("\xFF\xFE{\0\"\0", 6), "is UTF-16 (or UTF-32) text"},
        LoadCase{"List", "[1, 2]", "it holds a list"},
        LoadCase{"Nested", "{\"frame_rate\": {\"a\": 1}}", "frame_rate is neither a number"},
        LoadCase{"Twice", "{\"frame_rate\": 20, \"Frame_Rate\": 30}", "Frame_Rate is given twice"},
        LoadCase{"CutShort", "{\"frame_rate\": 2", "is not JSON at byte"}),
    [](const ::testing::TestParamInfo<LoadCase>& row) { return row.param.name; });

TEST(SettingsLoad, NamesTheSystemsReasonAndTheLimits) {
  const std::string folder = tooltest::freshFolder("load_limits");
  const tooltest::Run missing = kyvant({"get", "frame_rate", "--load", folder + "/none.json"});
  EXPECT_EQ(missing.exit, 2);
  EXPECT_TRUE(contains(missing.err, "none.json: No such file or directory")) << missing.err;
  // Larger than any settings file: refused before a byte is read.
  const std::string large = folder + "/large.json";
  writeFile(large, "{");
  fs::resize_file(large, 17u * 1024 * 1024);
  const tooltest::Run big = kyvant({"get", "frame_rate", "--load", large});
  EXPECT_EQ(big.exit, 2);
  EXPECT_TRUE(contains(big.err, "a settings file is at most 16777216 bytes") ||
              contains(big.err, "larger than 16777216 bytes"))
      << big.err;
  // The largest unsigned number reads as itself, not as -1.
  const std::string huge = folder + "/huge.json";
  writeFile(huge, "{\"integration_time\": 18446744073709551615}");
  const tooltest::Run value = kyvant({"get", "integration_time", "--load", huge});
  EXPECT_EQ(value.exit, 2);
  EXPECT_TRUE(contains(value.err, "\"18446744073709551615\"")) << value.err;
}

#if !defined(_WIN32)
// A named pipe that nobody writes would block a reader for ever.
TEST(SettingsLoad, ANamedPipeIsRefusedAtOnce) {
  const std::string pipe = tooltest::freshFolder("load_pipe") + "/settings.json";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  tooltest::RunOptions options;
  options.seconds = 30;
  const tooltest::Run run = tooltest::kyvantWith(options, {"get", "frame_rate", "--load", pipe});
  EXPECT_EQ(run.exit, 2);
  EXPECT_TRUE(contains(run.err, "it is a named pipe")) << run.err;
}
#endif

// Two hundred thousand keys: read in one pass (the time is a measurement,
// not a test), and the first key no parameter has is the answer.
TEST(SettingsLoad, ManyKeysAreReadToTheFirstUnknownName) {
  const std::string path = tooltest::freshFolder("load_many") + "/many.json";
  std::string text = "{";
  for (int i = 0; i < 200000; ++i) {
    text += (i == 0 ? "\"k" : ", \"k") + std::to_string(1000000 + i) + "\": 1";
  }
  writeFile(path, text + "}");
  const tooltest::Run run = kyvant({"get", "frame_rate", "--load", path});
  EXPECT_EQ(run.exit, 2) << run.err;
  EXPECT_TRUE(contains(run.err, "no parameter is named k1000000")) << run.err;
}

}  // namespace
