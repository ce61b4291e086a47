// The tool's commands as a new user meets them: help, version, the exit
// statuses 0 / 1 / 2, errors that name what is wrong, parameters in their
// own types and read back, Generic defaults and warnings, stream files that
// say what is wrong with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_support.h"

namespace {

using tooltest::contains;
using tooltest::kyvant;

// Runs the tool with chosen arguments and checks its exit status and text, mostly from tables in
// which one row is one test. Rows of command lines share a single test body that looks for one
// text in each output stream. Damaged stream files are built byte by byte, written to a folder of
// their own and handed to a grab that has to name the path and the fault. The Markdown tables the
// tool prints are compared whole with the files checked in for the manual, and a few rows of them
// are examined separately. The last test covers what must stay unsaid.
struct CommandCase {
  // Becomes the last part of the test's name, as in Usage/Command.ExitsAndSays/Help. GoogleTest
  // accepts only letters, digits and underscores here, and a name may occur once within an
  // instantiation.
  const char* name;
  // One element is one argument. SpacesAroundEquals passes "frame_rate = 20" as a single element
  // with its spaces, while OlderTwoWordForm passes name and value as two.
  std::vector<std::string> args;
  // The rows expect 2 where the tool itself turns down the command line or a value, and 1 where a
  // well-formed request fails further on: integration_time=-5 gives 2, integration_time=99999
  // gives 1.
  int exit;
  // A fragment, not the whole output. Where a value ends the line, the row includes the "\n":
  // without it, "frame_rate = 30" would also be found in "frame_rate = 300".
  const char* out;  // expected in standard output ("" for nothing)
  const char* err;  // expected in standard error
};

// Holds no state. Each instantiation below feeds its rows to the same test body, so a new command
// line to check needs a row and no new code.
class Command : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Command, ExitsAndSays) {
  const CommandCase& c = GetParam();
  const tooltest::Run run = kyvant(c.args);
  // These are EXPECT checks so that a wrong status still lets both texts be examined. Both streams
  // go into the message because either may explain the status.
  EXPECT_EQ(run.exit, c.exit) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, c.out)) << "stdout: " << run.out;
  EXPECT_TRUE(contains(run.err, c.err)) << "stderr: " << run.err;
}

// Bad words must be refused whole: "3x" is no query, although reading digits up to the first
// letter would give 3. InfoUnsupported has a well-formed number, hence status 1 and not 2. The
// version text 13.0.1 is expected here by Version and InfoByNumber and further down by
// QueryNameInAnyCase, so these rows change together.
INSTANTIATE_TEST_SUITE_P(
    Usage, Command,
    ::testing::Values(
        CommandCase{"Help", {"--help"}, 0, "Usage:", ""},
        CommandCase{"ShortHelp", {"-h"}, 0, "grab", ""},
        CommandCase{"Version", {"--version"}, 0, "kyvant 13.0.1", ""},
        CommandCase{"NoCommand", {}, 2, "", "subcommand"},
        CommandCase{"UnknownCommandIsNamed", {"bogus"}, 2, "", "\"bogus\" is no command"},
        CommandCase{"CommandHelpOpensNothing", {"params", "--help"}, 0, "GENERIC", ""},
        CommandCase{"UnknownOptionIsNamed", {"grab", "--frobnicate"}, 2, "", "--frobnicate"},
        CommandCase{"FramesNotANumber",
                    {"grab", "--frames", "abc"},
                    2,
                    "",
                    "--frames: must be a decimal number from 1 to 1000000, not abc"},
        CommandCase{"InfoNotAQuery", {"info", "abc"}, 2, "", "\"abc\" is no query"},
        CommandCase{"InfoNumberWithText", {"info", "3x"}, 2, "", "\"3x\" is no query"},
        CommandCase{"InfoUnsupported", {"info", "7"}, 1, "", "does not support query 7"},
        CommandCase{"InfoByName", {"info", "generic"}, 0, "velstream_filename=<filename>", ""},
        CommandCase{"InfoByNumber", {"info", "6"}, 0, "\"13.0.1\"", ""},
        CommandCase{"RecordZeroFrames",
                    {"record", "--frames", "0", "-o", "x.vstr"},
                    2,
                    "",
                    "--frames: must be a decimal number from 1 to 1000000, not 0"},
        CommandCase{"RecordRateNotANumber",
                    {"record", "--rate", "abc", "-o", "x.vstr"},
                    2,
                    "",
                    "3.40282347e+38), not abc"},
        CommandCase{"RecordNegativeRate",
                    {"record", "--rate", "-1", "-o", "x.vstr"},
                    2,
                    "",
                    "3.40282347e+38), not -1"},
        CommandCase{
            "RecordUnknownMode", {"record", "--mode", "Bogus", "-o", "x.vstr"}, 2, "", "Bogus"},
        CommandCase{"RecordNeedsOut", {"record"}, 2, "", "--out"},
        CommandCase{"ErrorsTable", {"errors"}, 0, "H_ERR_FG_BAD_VALUE", ""}),
    [](const auto& row) { return std::string(row.param.name); });

// Rows do not build on each other: SeveralPairs sets integration_time to 1000, yet GetReads
// expects 1500. In ReadBackNotEcho, 0.1 has no exact single-precision form; the nearest value is
// about 0.10000000149, which nine significant digits show as 0.100000001. An echo of the input
// would print 0.1 and fail.
INSTANTIATE_TEST_SUITE_P(
    Parameters, Command,
    ::testing::Values(
        // An integer for a floating-point parameter is passed as one.
        CommandCase{"FrameRateInteger", {"set", "frame_rate=30"}, 0, "frame_rate = 30\n", ""},
        CommandCase{"OlderTwoWordForm", {"set", "frame_rate", "25"}, 0, "frame_rate = 25\n", ""},
        // Read back from the device: the single-precision value, not the input.
        CommandCase{"ReadBackNotEcho",
                    {"set", "lib_param_value=0.1"},
                    0,
                    "lib_param_value = 0.100000001",
                    ""},
        CommandCase{"SeveralPairs",
                    {"set", "integration_time=1000", "frame_rate=20"},
                    0,
                    "integration_time = 1000\nframe_rate = 20\n",
                    ""},
        CommandCase{"WriteOnlyIsSaid", {"set", "frame_mode=XYZ"}, 0, "write-only", ""},
        CommandCase{"IntegerExpected",
                    {"set", "integration_time=abc"},
                    2,
                    "",
                    "integration_time expects a decimal integer"},
        CommandCase{"NotAPair", {"set", "frame_rate"}, 2, "", "NAME=VALUE"},
        CommandCase{"IntegrationTimeAboveRange",
                    {"set", "integration_time=99999"},
                    1,
                    "",
                    "5326 H_ERR_FG_BAD_VALUE"},
        // Below the 32 bits an unsigned parameter holds: refused before the
        // module would take it as 4294967291.
        CommandCase{"IntegrationTimeNegative",
                    {"set", "integration_time=-5"},
                    2,
                    "",
                    "unsigned 32-bit integer, 0 .. 4294967295"},
        CommandCase{
            "FrameRateAboveRange", {"set", "frame_rate=161.0"}, 1, "", "5326 H_ERR_FG_BAD_VALUE"},
        CommandCase{
            "UnknownNameHasItsName", {"get", "nosuch"}, 1, "", "5321 H_ERR_FG_UNKNOWN_NAME"},
        CommandCase{"GetReads", {"get", "integration_time"}, 0, "integration_time = 1500", ""},
        CommandCase{"ParamsShowTypes", {"params"}, 0, "floating-point", ""},
        CommandCase{"ParamsShowCurrent", {"params"}, 0, "40 ", ""}),
    [](const auto& row) { return std::string(row.param.name); });

// A questionable entry is passed on with a warning and the command still succeeds; only the entry
// the module refuses gives status 1. The device_type=0 command line appears twice because a row
// can look for one text in standard error, and both the module's own message and the named result
// code have to be there.
INSTANTIATE_TEST_SUITE_P(
    Generic, Command,
    ::testing::Values(
        // The tool's device_type default stays when other entries are given.
        CommandCase{
            "DefaultsKept", {"get", "is_connected", "frame_mode=3"}, 0, "is_connected = 1", ""},
        CommandCase{"ModeByNameWarned",
                    {"get", "is_connected", "frame_mode=XYZ"},
                    0,
                    "",
                    "frame_mode=XYZ: \"XYZ\" starts with no digit; the module reads it as 0 "
                    "(for XYZ give frame_mode=3)"},
        CommandCase{"TextAfterNumberWarned",
                    {"get", "is_connected", "frame_mode=3x"},
                    0,
                    "",
                    "the module reads only the number, 3"},
        CommandCase{"AddressReadOtherwise",
                    {"get", "is_connected", "udp_data_ip_addr=192.168.0.10.5"},
                    0,
                    "",
                    "reads the address as 192.168.0.10"},
        CommandCase{"ModuleRefusalExplained",
                    {"get", "is_connected", "device_type=0"},
                    1,
                    "",
                    "Error parsing device_type!"},
        CommandCase{"ResultCodeNamed",
                    {"get", "is_connected", "device_type=0"},
                    1,
                    "",
                    "5326 H_ERR_FG_BAD_VALUE (the value is missing"}),
    [](const auto& row) { return std::string(row.param.name); });

// Values are checked against what the tool knows of each parameter before
// the module sees them; what the module would take otherwise is said.
INSTANTIATE_TEST_SUITE_P(
    Values, Command,
    ::testing::Values(
        // The limits a refusal prints are taken as the limits they name.
        CommandCase{"SingleLargestAsPrinted",
                    {"set", "lib_param_value=3.40282347e+38"},
                    0,
                    "lib_param_value = 3.40282347e+38",
                    ""},
        CommandCase{"SingleSmallestAsPrinted",
                    {"set", "lib_param_value=1.17549435e-38"},
                    0,
                    "lib_param_value = 1.17549435e-38",
                    ""},
        CommandCase{"SingleBeyondItsLargest",
                    {"set", "lib_param_value=3.40282357e+38"},
                    2,
                    "",
                    "of size 1.17549435e-38 .. 3.40282347e+38"},
        CommandCase{"IntegerBeyond32Bits",
                    {"set", "register_value=4294967296"},
                    2,
                    "",
                    "register_value is an unsigned 32-bit integer, 0 .. 4294967295"},
        CommandCase{"NegativeForUnsigned",
                    {"set", "grab_timeout=-1"},
                    2,
                    "",
                    "grab_timeout is an unsigned 32-bit integer, 0 .. 4294967295"},
        CommandCase{"RealBeyondSingle",
                    {"set", "lib_param_value=1e39"},
                    2,
                    "",
                    "lib_param_value is single-precision floating-point"},
        CommandCase{"RealTooSmallForSingle",
                    {"set", "lib_param_value=1e-40"},
                    2,
                    "",
                    "single-precision floating-point"},
        CommandCase{"RealNotFinite", {"set", "lib_param_value=inf"}, 2, "", "floating-point"},
        CommandCase{"OutsideRangeSentWithAWarning",
                    {"set", "register_addr=70000"},
                    0,
                    "register_addr = 70000",
                    "outside the advertised range 0 .. 65535, step 1"},
        // Sent, and refused by the device: the warning came first.
        CommandCase{"OffStepWarned",
                    {"set", "integration_time=150"},
                    1,
                    "",
                    "integration_time 150 is off the step of the advertised range 0 .. 20000, "
                    "step 100; sent"},
        CommandCase{"TimeoutAboveRangeWarned",
                    {"set", "grab_timeout=60001"},
                    0,
                    "grab_timeout = 60001",
                    "outside the advertised range 0 .. 60000"},
        CommandCase{"OctalIntegerRefused", {"set", "integration_time=0100"}, 2, "", "decimal"},
        CommandCase{"HexIntegerRefused", {"set", "integration_time=0x100"}, 2, "", "decimal"},
        CommandCase{"KeyInsideTheValueWarned",
                    {"get", "is_connected", "velstream_filename=/data/components/r.vstr"},
                    0,
                    "",
                    "the module reads it as key pon, not velstream_filename"}),
    [](const auto& row) { return std::string(row.param.name); });

// The command line: decimal numbers read whole, one value an option,
// names in any case, and refusals that say what the tool knows.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Command,
    ::testing::Values(
        // Each message says what the user did and what to do instead.
        CommandCase{"StreamSubcommandNamed",
                    {"stream", "frob"},
                    2,
                    "",
                    "\"frob\" is no stream command; they are info, repair, cut"},
        CommandCase{"GetNameFirst",
                    {"get", "device_type=15", "velstream_filename=x.vstr", "frame_rate"},
                    2,
                    "",
                    "get takes the parameter's name first, then the Generic entries: kyvant get "
                    "frame_rate device_type=15"},
        CommandCase{"GenericEntryAmongSettings",
                    {"set", "frame_rate=20", "device_type=15"},
                    2,
                    "",
                    "device_type is a Generic entry, not a parameter: give it where the Generic "
                    "entries go (set: -g device_type=15); nothing was set"},
        CommandCase{"SpacesAroundEquals",
                    {"grab", "-n", "1", "--set", "frame_rate = 20"},
                    2,
                    "",
                    "has spaces around its '=': give it as frame_rate=20; nothing was set"},
        CommandCase{"CommandNotCarriedOut",
                    {"set", "do_send_reset=0"},
                    1,
                    "",
                    "do_send_reset is listed (access wo), but the module does not carry it out"},
        CommandCase{"ModeInHexRefused",
                    {"record", "--mode", "0x3", "-o", "x.vstr"},
                    2,
                    "",
                    "must be a decimal number 0-11"},
        CommandCase{"OctalFramesRefused", {"grab", "-n", "010"}, 2, "", "decimal number"},
        CommandCase{"TinyRateRefused",
                    {"record", "--rate", "1e-40", "-o", "x.vstr"},
                    2,
                    "",
                    "single precision"},
        CommandCase{"SimulatedRateBeyondTheCamera",
                    {"record", "--simulated", "--rate", "1000", "-o", "x.vstr"},
                    2,
                    "",
                    "outside the simulated camera's range 0 .. 160"},
        CommandCase{"SimulatedRefusesGeneric",
                    {"record", "--simulated", "device_type=1", "-o", "x.vstr"},
                    2,
                    "",
                    "do not reach it"},
        CommandCase{"SimulatedRefusesSet",
                    {"record", "--simulated", "--set", "frame_rate=20", "-o", "x.vstr"},
                    2,
                    "",
                    "do not reach it"},
        // The second word is no setting of --set: the module is given it as
        // a Generic entry and refuses it, and the tool says what was meant.
        CommandCase{"SetTakesOneValue",
                    {"get", "frame_rate", "--set", "frame_rate=20", "integration_time=1000"},
                    1,
                    "",
                    "integration_time=1000 is no Generic entry but a parameter setting: give it "
                    "as --set integration_time=1000"},
        CommandCase{"HelpSaysOneValueEach", {"grab", "--help"}, 0, "repeat the option", ""},
        CommandCase{"HelpSaysSettingsDoNotLast", {"--help"}, 0, "do not last", ""},
        CommandCase{"ModeNameInAnyCase",
                    {"record", "--mode", "xyz", "-n", "1", "-q", "-o", "/nonexistent/x.vstr"},
                    1,
                    "",
                    "does not exist"},
        CommandCase{"QueryNameInAnyCase", {"info", "Revision"}, 0, "\"13.0.1\"", ""},
        CommandCase{"WriteOnlySaidSo", {"get", "frame_mode"}, 1, "", "frame_mode is write-only"},
        CommandCase{"ReadOnlySaidSo",
                    {"set", "firmware_version=1"},
                    1,
                    "",
                    "firmware_version is read-only"},
        CommandCase{"NearestNames", {"get", "frame_rat"}, 1, "", "did you mean frame_rate?"},
        CommandCase{"GetReadsARegisterAtAnAddress",
                    {"get", "register_value", "--set", "register_addr=16"},
                    0,
                    "register_value = ",
                    ""}),
    [](const auto& row) { return std::string(row.param.name); });

// --- Stream files that cannot be played say which and why -------------------

struct StreamCase {
  // Names the test and also its folder, "stream_" plus this text, so it has to be usable in a path
  // and differ between rows.
  const char* name;
  std::vector<uint8_t> bytes;  // the file's content; empty vector with `missing`
  // Tells a file that does not exist from one of zero length: the rows Missing and Empty both have
  // no bytes but expect different reasons.
  bool missing;
  // The text that directly follows "Stream file <path>: ". The message may go on after it.
  const char* reason;
};

// Copies the characters without a terminating zero, so "KYVSTRM1" gives exactly 8 bytes. The
// "garbage\n" of the Garbage row is just as long, so it has to be recognised by its content and
// not by its length.
std::vector<uint8_t> bytesOf(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

class BadStream : public ::testing::TestWithParam<StreamCase> {};

// Device type 15 plays the file named by velstream_filename, so grabbing one frame is enough to
// make the library read it. The command line itself is well formed, which is why the status is 1
// and not 2.
TEST_P(BadStream, NamesTheFileAndWhatIsWrong) {
  const StreamCase& c = GetParam();
  const std::string folder = tooltest::freshFolder(std::string("stream_") + c.name);
  const std::string path = folder + "/recording.vstr";
  // For a missing file the folder is still made, so the recording is the only thing absent from
  // the path.
  if (!c.missing) {
    // Binary mode matters on Windows, where text mode would write each 0x0A byte as two bytes and
    // alter both the content and the length under test.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Has to end the test here, since writing to or closing a null stream is undefined.
    ASSERT_NE(f, nullptr);
    // An empty vector may have a null data pointer, so nothing is written for it. Opening the file
    // has already created it with zero length, which is what the Empty row needs.
    if (!c.bytes.empty()) std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    // Closing flushes the buffered bytes; the tool would otherwise find a short or empty file.
    std::fclose(f);
  }
  const tooltest::Run run = kyvant(
      {"grab", "device_type=15", "velstream_filename=" + path, "-n", "1", "-o", folder + "/out"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_TRUE(contains(run.err, "5327 H_ERR_FG_FILE")) << run.err;
  // Searched as one string, so path and reason have to stand side by side in the same message and
  // not merely both occur somewhere.
  EXPECT_TRUE(contains(run.err, "Stream file " + path + ": " + c.reason)) << run.err;
}

// Builds 24 bytes: the 8-byte signature and four 32-bit values. No frame follows, so header(1, 2)
// by itself is a file that announces 2 frames and holds 0. header(3, 1) lacks its frame too, but
// its row expects the version to be reported, so the version has to be judged before the frames.
std::vector<uint8_t> header(uint32_t version, uint32_t frames) {
  std::vector<uint8_t> b = bytesOf("KYVSTRM1");
  // The loop needs a list of one type, hence the u suffixes beside the uint32_t parameters.
  // 0x42200000 has exponent field 132 and fraction 0.25, so it is 1.25 * 2^5 = 40.
  for (uint32_t v : {version, frames, 0x42200000u /* 40.0f */, 1u}) {
    // Shifting writes the lowest byte first whatever the byte order of the machine: 0x42200000
    // becomes 00 00 20 42.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return b;
}

// One frame of one channel after header(1, 1): id, width, height, format,
// byte count, and the bytes.
std::vector<uint8_t> withChannel(uint16_t width, uint16_t height, uint32_t format, uint32_t bytes) {
  // The header announces one frame, matching the one appended below, so the count of frames is not
  // what gets the file refused.
  std::vector<uint8_t> b = header(1, 1);
  // Writes the low size bytes of v, lowest first. The size may be at most 4, because shifting a
  // 32-bit value by 32 or more is undefined; the 8-byte timestamp therefore takes two calls.
  auto put = [&](uint32_t v, int size) {
    for (int i = 0; i < size; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(0, 4);  // frame number
  put(0, 4);  // timestamp, 8 bytes
  put(0, 4);
  put(1, 4);  // one channel
  put(1, 4);  // distance
  // Width and height take two bytes each, so 65535 is the largest either can be.
  put(width, 2);
  put(height, 2);
  put(format, 4);
  // This count agrees with the bytes really appended. The file is therefore complete, and a size
  // fault can only come from comparing the count with width, height and format.
  put(bytes, 4);
  // Filler of one repeated value. The frame adds 32 bytes before it, so with the 24 of the header
  // and bytes = 1 the file is 57 bytes long.
  b.resize(b.size() + bytes, 0x5A);
  return b;
}

// 65535 * 65535 = 4294836225 still fits an unsigned 32-bit number but not a signed one, so a
// signed product would spoil the message. 32767 * 2 pixels of two bytes are 131068 bytes.
// UnknownFormat gives 2 x 2 pixels 8 bytes, a size that suits two-byte pixels, so that the format
// code is what stands out.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadStream,
    ::testing::Values(
        StreamCase{"Missing", {}, true, "cannot be opened"},
        StreamCase{"Empty", {}, false, "the file is empty"},
        StreamCase{"Garbage", bytesOf("garbage\n"), false, "not a stream file"},
        StreamCase{"OtherVersion", header(3, 1), false,
                   "stream version 3, this library reads versions 1 and 2"},
        StreamCase{"Truncated", header(1, 2), false,
                   "truncated after 0 whole frames of the 2 it announces"},
        // 57 bytes that asked for a 4 GB picture.
        StreamCase{"HugeChannelOfOneByte", withChannel(65535, 65535, 0x11, 1), false,
                   "frame 0 is damaged: channel 0: 65535 x 65535 pixels of U8 are "
                   "4294836225 bytes, it holds 1"},
        StreamCase{
            "WidthBeyondItsBytes", withChannel(32767, 2, 0x12, 8), false,
            "frame 0 is damaged: channel 0: 32767 x 2 pixels of U16 are 131068 bytes, it holds 8"},
        StreamCase{"UnknownFormat", withChannel(2, 2, 0x99, 8), false,
                   "frame 0 is damaged: channel 0: its data format 0x99 is not one "
                   "the library knows"}),
    [](const auto& row) { return std::string(row.param.name); });

// --- Reference tables for the manual ------------------------------------------

struct ReferenceCase {
  const char* name;
  // The command comes first, because the failure message takes args[0] for its regenerate hint.
  std::vector<std::string> args;
  // Relative to TOOL_REFERENCE_DIR, which the build has to define as a string literal.
  const char* file;  // checked in with the manual
};

class Reference : public ::testing::TestWithParam<ReferenceCase> {};

// The manual shares these files; they are what the module answers today.
TEST_P(Reference, MatchesTheCheckedInFile) {
  const ReferenceCase& c = GetParam();
  const tooltest::Run run = kyvant(c.args);
  // Stops here on failure, as comparing a failed run's output with the file would only bury the
  // error.
  ASSERT_EQ(run.exit, 0) << run.err;
  const std::string expected = tooltest::readText(std::string(TOOL_REFERENCE_DIR) + "/" + c.file);
  // An empty reference would equal the output of a command that printed nothing, so it has to fail
  // before the comparison.
  ASSERT_FALSE(expected.empty()) << c.file;
  // Compares every character, spaces and last newline included. An intended change to a table
  // needs its file regenerated along with it.
  EXPECT_EQ(run.out, expected) << "regenerate with: kyvant " << c.args[0] << " --markdown";
}

// One key may refuse values for different reasons; each refused value keeps
// the module's own message (device_type: 0 does not parse, 256 is a number
// but no supported type).
TEST(GenericReference, EachRefusedValueKeepsItsMessage) {
  const tooltest::Run run = kyvant({"generic", "--markdown"});
  ASSERT_EQ(run.exit, 0) << run.err;
  // The backticks and bars pick out the table cell holding the name, not a mention of device_type
  // in running text.
  const size_t row = run.out.find("| `device_type` |");
  // Must stop the test: substr throws when it is given npos as its start.
  ASSERT_NE(row, std::string::npos) << run.out;
  // Cuts out the one row. If it is the last and has no newline, find gives npos, and npos - row is
  // still long enough for substr to take the rest.
  const std::string line = run.out.substr(row, run.out.find('\n', row) - row);
  // Both groups carry code 5326, so grouping refused values by code alone would merge them and
  // lose one of the messages. Values with the same message share one entry.
  EXPECT_TRUE(contains(line, "`0`, `abc`: `Error parsing device_type!` (5326)")) << line;
  EXPECT_TRUE(contains(line, "`256`, `65536`: `The device_type is not supported.` (5326)")) << line;
}

// The range's default of grab_timeout, register_addr and lib_param_addr is
// what the instance holds, and the reference says so; the list of names is
// a parameter of its own and has its row.
TEST(ParamsReference, CurrentValuesAreNotCalledDefaults) {
  const tooltest::Run run = kyvant({"params", "--markdown"});
  ASSERT_EQ(run.exit, 0) << run.err;
  for (const char* name : {"grab_timeout", "register_addr", "lib_param_addr"}) {
    const size_t row = run.out.find(std::string("| `") + name + "` |");
    ASSERT_NE(row, std::string::npos) << name;
    const std::string line = run.out.substr(row, run.out.find('\n', row) - row);
    // The text stops before the number, so the test fixes the wording and not the value the
    // instance happens to hold.
    EXPECT_TRUE(contains(line, "| the current value (here ")) << line;
  }
  // The counterexample: the row of integration_time must not contain "current" at all, which fails
  // if the wording is applied to every parameter.
  const size_t fixed = run.out.find("| `integration_time` |");
  ASSERT_NE(fixed, std::string::npos);
  EXPECT_FALSE(contains(run.out.substr(fixed, run.out.find('\n', fixed) - fixed), "current"));
  EXPECT_TRUE(contains(run.out, "| `available_param_names` | string (a list) |")) << run.out;
}

// Each row pairs a command with the file its Markdown output has to equal. A new table needs both
// a row here and a file in the reference folder.
INSTANTIATE_TEST_SUITE_P(
    Files, Reference,
    ::testing::Values(ReferenceCase{"Params", {"params", "--markdown"}, "parameters.md"},
                      ReferenceCase{"Info", {"info", "--markdown"}, "info.md"},
                      ReferenceCase{"Generic", {"generic", "--markdown"}, "generic.md"},
                      ReferenceCase{"Errors", {"errors", "--markdown"}, "errors.md"}),
    [](const auto& row) { return std::string(row.param.name); });

// What must not be said: a setting refused after another was made, a
// warning about the module's own default, the settings paragraph in every
// sub-command's help, a summary of a grab whose open was refused.
TEST(Messages, NothingSaidThatIsNotSo) {
  const tooltest::Run mixed = kyvant({"set", "frame_rate=20", "device_type=15"});
  // The valid frame_rate=20 comes first on purpose. A tool that applied pairs one at a time would
  // have printed it before reaching device_type, so the whole list has to be checked before
  // anything is set.
  EXPECT_EQ(mixed.out, "") << "no setting made before the refusal";
  const tooltest::Run fallback = kyvant({"set", "lib_param_value=0"});
  EXPECT_EQ(fallback.exit, 0) << fallback.err;
  // Zero is smaller than the least size the range prints, 1.17549435e-38, so a plain range check
  // would warn about it.
  EXPECT_EQ(fallback.err, "") << "the module's own default is no warning";
  // The range's limits as printed are inside the range they print.
  const tooltest::Run smallest = kyvant({"set", "lib_param_value=1.17549435e-38"});
  // The smallest normal single is about 1.1754943508e-38, slightly more than its printed form.
  // Compared in double precision the printed value would fall below the minimum; rounded to single
  // precision first, it equals it.
  EXPECT_EQ(smallest.err, "") << "the printed minimum is no warning";
  EXPECT_TRUE(contains(kyvant({"--help"}).out, "Settings do not last"));
  // The counterpart of the check above: the paragraph belongs to the general help only.
  EXPECT_FALSE(contains(kyvant({"grab", "--help"}).out, "Settings do not last"));
  const tooltest::Run refused = kyvant({"grab", "-n", "1", "device_type=99", "-o", "never"});
  EXPECT_EQ(refused.exit, 1) << refused.err;
  // A successful grab ends with a line such as "grabbed 2 frames". Here the open is refused, so
  // even a count of zero would wrongly suggest that grabbing had begun.
  EXPECT_FALSE(contains(refused.out, "grabbed 0 frames")) << refused.out;
}

}  // namespace
