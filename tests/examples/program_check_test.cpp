// The operator checker on planted programs: a sound program passes, and
// each planted fault (an argument swapped, one missing, one too many, a
// comment run as code) is found on its own line.
#include "program_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using examples::Finding;

// The planted cases name these entries by zero-based index, so adding, removing or moving one
// means changing every Planted line number behind it. The open_framegrabber call is two string
// literals with no comma between them, hence a single entry at index 1. The order matters too:
// each variable is written before it is read, as with Width and Height, which get_image_size sets
// at index 5 for dev_open_window at index 6.
const std::vector<std::string> kSoundHdev = {
    "Generic := ['device_type=1', 'tcp_device_ip_addr=192.168.0.10']",
    "open_framegrabber ('Kyvant', 1, 1, 0, 0, 0, 0, 'default', -1, 'default', Generic, "
    "'default', 'default', 'default', -1, -1, AcqHandle)",
    "set_framegrabber_param (AcqHandle, 'grab_timeout', 5000)",
    "grab_data (Images, Regions, Contours, AcqHandle, Data)",
    "select_obj (Images, Distance, 1)",
    "get_image_size (Distance, Width, Height)",
    "dev_open_window (0, 0, Width, Height, 'black', WindowHandle)",
    "dev_display (Distance)",
    "get_framegrabber_param (AcqHandle, 'is_connected', Connected)",
    "close_framegrabber (AcqHandle)",
};

// Each statement gets a physical line of its own, so entry i of the vector is always line i + 4 of
// the file.
std::string hdevFile(const std::vector<std::string>& lines) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hdevelop>\n<body>\n";
  for (const std::string& line : lines) {
    std::string escaped;
    // Working character by character keeps an entity's own ampersand from being escaped again:
    // "a<b" becomes "a&lt;b" and stops there. A '>' may stand as it is in XML text.
    for (char c : line) escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
    xml += "<l>" + escaped + "</l>\n";
  }
  return xml + "</body>\n</hdevelop>\n";
}

constexpr int kFirstCodeLine = 4;  // after the three lines of XML above

// No findings give an empty string, so a comparison with "" both asserts that there are none and,
// when it fails, prints each finding with its line.
std::string listed(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& f : findings) text += "\n  " + std::to_string(f.line) + ": " + f.text;
  return text;
}

// The baseline for the planted cases: they look only for the finding they want, so a false alarm
// on the sound lines would show up here and not there.
TEST(ProgramCheck, SoundProgramsPass) {
  EXPECT_EQ(listed(examples::checkHdevFile(hdevFile(kSoundHdev))), "");
  EXPECT_EQ(listed(examples::checkHdevFragment(kSoundHdev, 1)), "");
}

struct Planted {
  // Becomes the test's name, so it must be unique in its table and made of letters and digits, as
  // googletest requires.
  const char* name;
  size_t line;            // index into the sound program
  const char* statement;  // what stands there instead
  const char* finding;    // a part of what the checker says
};

class PlantedHdev : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedHdev, IsFoundOnItsLine) {
  const Planted& p = GetParam();
  // A copy, so that the shared program stays sound for the other cases.
  std::vector<std::string> lines = kSoundHdev;
  lines[p.line] = p.statement;
  const std::vector<Finding> findings = examples::checkHdevFile(hdevFile(lines));
  ASSERT_FALSE(findings.empty()) << p.statement;
  bool found = false;
  for (const Finding& f : findings) {
    // Line and text must match in the same finding. Further findings, on this line or on others,
    // do not fail the case, since one wrong argument may well upset later statements.
    found = found || (f.line == kFirstCodeLine + static_cast<int>(p.line) &&
                      f.text.find(p.finding) != std::string::npos);
  }
  EXPECT_TRUE(found) << "wanted \"" << p.finding << "\", got:" << listed(findings);
}

// The expected counts take in iconic and control arguments, inputs and outputs alike: grab_data
// has 5 with its handle and Data, and the planted call gives 4; open_framegrabber has 17, and the
// planted call gives 18. The open parenthesis after "takes 1 argument (" pins the singular, which
// "arguments" would not match. The replaced dev_display at index 7 sets no variable, so the cases
// planted there leave no later line without its input.
INSTANTIATE_TEST_SUITE_P(
    Faults, PlantedHdev,
    ::testing::Values(
        // The data output and the handle input changed places.
        Planted{"GrabDataHandleLast", 3, "grab_data (Images, Regions, Contours, Data, AcqHandle)",
                "grab_data control input AcqHandle (Data): takes a frame-grabber handle"},
        Planted{"ParamNameAndValue", 2, "set_framegrabber_param (AcqHandle, 5000, 'grab_timeout')",
                "Param (5000): takes a string"},
        Planted{"HandleAndParam", 8,
                "get_framegrabber_param ('is_connected', AcqHandle, Connected)",
                "AcqHandle ('is_connected'): takes a frame-grabber handle"},
        Planted{"IconicInAndOut", 4, "select_obj (Distance, Images, 1)",
                "select_obj iconic input Objects (Distance)"},
        Planted{"OutputAndInput", 6, "dev_open_window (0, 0, Width, Height, WindowHandle, 'black')",
                "an output takes a variable"},
        Planted{"IconicIntoControl", 5, "get_image_size (Width, Distance, Height)",
                "iconic input Image (Width)"},
        Planted{"MissingOne", 3, "grab_data (Images, Regions, AcqHandle, Data)",
                "grab_data takes 5 arguments"},
        Planted{"MissingValue", 2, "set_framegrabber_param (AcqHandle, 'grab_timeout')",
                "set_framegrabber_param takes 3 arguments"},
        Planted{"OneTooMany", 9, "close_framegrabber (AcqHandle, 1)",
                "close_framegrabber takes 1 argument ("},
        Planted{"OpenOneTooMany", 1,
                "open_framegrabber ('Kyvant', 1, 1, 0, 0, 0, 0, 0, 'default', -1, 'default', "
                "Generic, 'default', 'default', 'default', -1, -1, AcqHandle)",
                "open_framegrabber takes 17 arguments"},
        Planted{"CommentAsCode", 7, "* shows the distance", "a comment in a code line"},
        Planted{"WindowSizedByNumbers", 6,
                "dev_open_window (0, 0, 448, 172, 'black', WindowHandle)",
                "give it the image's size"},
        Planted{"UnknownOperator", 7, "dev_show (Distance)", "not in the table of host operators"},
        Planted{"ReadBeforeSet", 2, "set_framegrabber_param (AcqHandle, 'grab_timeout', Timeout)",
                "Timeout is read before it is given a value"}),
    [](const auto& row) { return std::string(row.param.name); });

// The manual's fragments: undefined names are allowed, the usual handle
// names are handles, so a swap that writes over the handle still shows.
TEST(ProgramCheck, FragmentsStillCatchASwap) {
  const std::vector<Finding> findings =
      examples::checkHdevFragment({"set_framegrabber_param (AcqHandle, 'frame_mode', 'XYZ')",
                                   "grab_data (Images, Regions, Contours, Data, AcqHandle)"},
                                  10);
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings.front().line, 11) << listed(findings);
  // Searched for in the whole list, because the same line may draw more than one finding and their
  // order is left open.
  EXPECT_NE(listed(findings).find("AcqHandle holds a frame-grabber handle and is overwritten"),
            std::string::npos)
      << listed(findings);
  // A statement continued over lines counts from its first line.
  EXPECT_EQ(listed(examples::checkHdevFragment(
                {"open_framegrabber ('Kyvant', 1, 1, 0, 0, 0, 0, 'default', -1, 'default', \\",
                 "                   Generic, 'default', 'default', 'default', -1, -1, AcqHandle)",
                 "grab_data (Images, Regions, Contours, AcqHandle, Data)"},
                1)),
            "");
}

// A raw string, so quotes and the '\n' reach the checker as they would stand in a source file. The
// constructor takes 16 arguments where open_framegrabber takes 17, because the handle is the
// object itself; GrabData likewise takes 3 instead of 5, with the images as its return value. The
// declared types matter, as the findings quote them ("data is a HTuple").
const char kSoundCpp[] = R"(
int main() {
  HTuple generic;
  generic[0] = "device_type=1";
  HFramegrabber grabber("Kyvant", 1, 1, 0, 0, 0, 0, "default", -1, "default", generic, "default",
                        "default", "default", -1, -1);
  grabber.SetFramegrabberParam("frame_rate", 20.0);
  HRegion regions;
  HXLDCont contours;
  HTuple data;
  HImage images = grabber.GrabData(&regions, &contours, &data);
  const HImage z = images.SelectObj(3);
  const HRegion valid = z.Threshold(1, 32767);
  HImage zm = z.ReduceDomain(valid);
  std::cout << grabber.GetFramegrabberParam("firmware_version").S().Text() << '\n';
}
)";

struct PlantedCpp {
  const char* name;
  // Must match the sound program character for character, spaces included; the first place where
  // it occurs is the one replaced.
  const char* sound;    // a part of the sound program
  const char* planted;  // what stands there instead
  const char* finding;
};

class PlantedInCpp : public ::testing::TestWithParam<PlantedCpp> {};

// As with the HDevelop program, only this test would notice a false alarm on the sound source.
TEST(ProgramCheck, SoundCppPasses) {
  EXPECT_EQ(listed(examples::checkCpp(kSoundCpp)), "");
}

// Unlike the HDevelop cases, these check the text of a finding and not its line.
TEST_P(PlantedInCpp, IsFound) {
  const PlantedCpp& p = GetParam();
  std::string source = kSoundCpp;
  const size_t at = source.find(p.sound);
  // Stops a case whose text is no longer in the sound program, before replace is called with npos
  // and throws std::out_of_range.
  ASSERT_NE(at, std::string::npos) << p.sound;
  source.replace(at, std::string(p.sound).size(), p.planted);
  const std::string findings = listed(examples::checkCpp(source));
  EXPECT_NE(findings.find(p.finding), std::string::npos)
      << "wanted \"" << p.finding << "\", got:" << findings;
}

// The replaced parts are long enough to hit the intended call: "-1, -1);" occurs only at the end
// of the constructor, where dropping one value leaves 15 arguments. WrongObject changes only the
// object in front of the call, so its three arguments still fit and the finding must come from the
// type of images.
INSTANTIATE_TEST_SUITE_P(
    Faults, PlantedInCpp,
    ::testing::Values(PlantedCpp{"DataAndRegion", "GrabData(&regions, &contours, &data)",
                                 "GrabData(&data, &contours, &regions)",
                                 "GrabData argument 1 (&data): takes a HRegion, data is a HTuple"},
                      PlantedCpp{"ParamNameAndValue", "SetFramegrabberParam(\"frame_rate\", 20.0)",
                                 "SetFramegrabberParam(20.0, \"frame_rate\")",
                                 "SetFramegrabberParam argument 1 (20.0): takes a string"},
                      PlantedCpp{"RegionForImage", "z.ReduceDomain(valid)", "z.ReduceDomain(z)",
                                 "ReduceDomain argument 1 (z): takes a HRegion, z is a HImage"},
                      PlantedCpp{"MissingOne", "GrabData(&regions, &contours, &data)",
                                 "GrabData(&regions, &data)",
                                 "GrabData takes 3 arguments, the call gives 2"},
                      PlantedCpp{"OneTooMany", "SetFramegrabberParam(\"frame_rate\", 20.0)",
                                 "SetFramegrabberParam(\"frame_rate\", 20.0, 1)",
                                 "SetFramegrabberParam takes 2 arguments, the call gives 3"},
                      PlantedCpp{"OpenMissingOne", "-1, -1);", "-1);",
                                 "HFramegrabber takes 16 arguments, the call gives 15"},
                      PlantedCpp{"WrongObject", "grabber.GrabData", "images.GrabData",
                                 "GrabData is a method of HFramegrabber, images is a HImage"},
                      PlantedCpp{"UnknownOperator", "images.SelectObj(3)",
                                 "images.SelectChannel(3)",
                                 "SelectChannel is not in the table of host operators"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
