// Placing a whole temporary at its name, against what stands there: a
// name another program took meanwhile is reported as taken and its file
// kept; anything but a regular file is never replaced, even when asked.
#include "outputs/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_files.h"

namespace {

using tool::Existing;

// Sets up one state at the target name, asks tool::placeFile to move a finished temporary there,
// then checks the result, the message and what is left on disk. The temporary holds "ours" and
// whatever stood there before holds "theirs", so the text read back tells whose content survived.
// Each row picks the state and the policy for existing files, and gets a folder of its own.
enum class AtName { kNothing, kFile, kFolder, kLink };

struct PlaceCase {
  const char* name;
  AtName at;
  Existing existing;
  bool placed;
  // Matched as a substring, so a row may give only the start of a longer message, as
  // LinkNeverReplaced does.
  const char* error;   // part of the error; empty when placed
  // True only for the name taken meanwhile; the refused folder and link rows expect the temporary
  // to be gone.
  bool temporaryKept;  // what was written stays under its temporary name
};

class Place : public ::testing::TestWithParam<PlaceCase> {};

void writeText(const std::string& path, const std::string& text) {
  // The unnamed stream closes at the end of this statement, so the text is on file before
  // placeFile runs.
  std::ofstream(path, std::ios::binary) << text;
}

TEST_P(Place, AtTheNameAsPromised) {
  const PlaceCase& row = GetParam();
  // The row's name is also its folder's name, so two rows must not share one.
  const std::string folder = testfiles::freshFolderIn(TOOL_UNITS_TMP_DIR, row.name);
  const std::string path = folder + "/frame.npy";
  const std::string temporary = tool::temporaryName(path);
  writeText(temporary, "ours");
  switch (row.at) {
    case AtName::kNothing:
      break;
    case AtName::kFile:
      writeText(path, "theirs");
      break;
    case AtName::kFolder:
      std::filesystem::create_directory(path);
      break;
    case AtName::kLink:
#if defined(_WIN32)
      GTEST_SKIP() << "making a link needs a right a test user lacks on Windows";
#else
      writeText(folder + "/target", "theirs");
      // The relative target resolves against the link's own folder, which makes it the file
      // written just above.
      std::filesystem::create_symlink("target", path);
#endif
      break;
  }
  std::string error;
  EXPECT_EQ(tool::placeFile(temporary, path, row.existing, &error), row.placed) << error;
  EXPECT_NE(error.find(row.error), std::string::npos) << error;
  EXPECT_EQ(std::filesystem::exists(temporary), row.temporaryKept);
  std::error_code ignored;
  // Looks at the name itself without following a link; a plain status would describe the target
  // and the link check below would fail.
  const auto status = std::filesystem::symlink_status(path, ignored);
  if (row.placed) {
    EXPECT_EQ(testfiles::readText(path), "ours");
  } else if (row.at == AtName::kFile) {
    EXPECT_EQ(testfiles::readText(path), "theirs");
  } else if (row.at == AtName::kFolder) {
    EXPECT_TRUE(std::filesystem::is_directory(status));
  } else if (row.at == AtName::kLink) {
    EXPECT_TRUE(std::filesystem::is_symlink(status));
    // Catches a write that went through the link, which would leave the link in place but change
    // its target.
    EXPECT_EQ(testfiles::readText(folder + "/target"), "theirs");
  }
}

INSTANTIATE_TEST_SUITE_P(
    OutputFile, Place,
    ::testing::Values(
        PlaceCase{"FreeName", AtName::kNothing, Existing::kRefuse, true, "", false},
        PlaceCase{"NameTakenMeanwhileReportedAsTaken", AtName::kFile, Existing::kRefuse, false,
                  "frame.npy was made by another program meanwhile; what was written is kept as",
                  true},
        PlaceCase{"RegularFileReplacedWhenAsked", AtName::kFile, Existing::kReplaceRegularFile,
                  true, "", false},
        PlaceCase{"FolderNeverReplaced", AtName::kFolder, Existing::kReplaceRegularFile, false,
                  "frame.npy is not a regular file (a folder, a link or a device); it is not "
                  "replaced",
                  false},
        PlaceCase{"LinkNeverReplaced", AtName::kLink, Existing::kReplaceRegularFile, false,
                  "frame.npy is not a regular file", false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
