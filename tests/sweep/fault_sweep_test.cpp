// The fault sweep. Every operation the host can call is run once without a
// fault, then once for each call it makes into the host or the device
// library, with exactly that call failing: the host's nth allocation, image
// creation, global-variable access or defaults list refused with an error
// code, or an allocation answered with success but no block; the device
// library's nth call of each function answering an error status, then the
// warning statuses 1 and 2. Each run must give the answer that failure calls
// for, print only what is due (and nothing, with the same answer, while the
// host's switch for messages is off), and leave nothing behind: every frame
// and device record given back once, host blocks, images, text copies and
// open devices back where they were, the instance slot free.
//
// The number of injection points reached is printed and compared with the
// figure recorded in tests/sweep/injection_points.txt, so that a path the
// sweep stops reaching shows up as a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"
#include "kyvant_control.h"

#if HACQ_SWEEP_LINKED
#include "connection/open_close.h"
#include "connection/text_copy.h"
#include "entry/entries.h"
#include "grab/grab.h"
#include "params/set_get.h"
#endif

namespace {

#if HACQ_SWEEP_LINKED
constexpr char kVariant[] = "linked";
#else
constexpr char kVariant[] = "loaded";
#endif

// ---- what the sweep injects --------------------------------------------

enum class Source { kNone, kHost, kDevice, kTextCopy };

struct Injection {
  Source source = Source::kNone;
  int32_t function = -1;  // HsFunction or KyvFunction
  int32_t n = 0;          // the nth call from the start of the operation
  int32_t code = 0;       // host result code or device status
  int32_t flag = 0;       // device: store a handle (open) / hand out a frame (fetch)
  bool throws = false;    // the call throws std::bad_alloc instead of answering
};

std::string describe(const Injection& injection) {
  std::ostringstream out;
  switch (injection.source) {
    case Source::kNone:
      return "no injection";
    case Source::kHost:
      out << "host function " << injection.function;
      break;
    case Source::kDevice:
      out << "device function " << injection.function;
      break;
    case Source::kTextCopy:
      out << "text copy";
      break;
  }
  out << ", call " << injection.n;
  if (injection.throws) {
    out << " throws";
  } else {
    out << ", code " << injection.code;
  }
  if (injection.flag != 0) out << " (flag)";
  return out.str();
}

constexpr Herror kHostFailure = H_ERR_OUT_OF_MEMORY;
constexpr KYVStatus kDeviceError = KYV_ERR_IO;
constexpr Herror kDeviceErrorCode = H_ERR_FG_IO;

constexpr int32_t kHostFunctions[] = {HS_FN_XALLOC,    HS_FN_XALLOC_MEMCHECK, HS_FN_XALLOC_LOCAL,
                                      HS_FN_NEW_IMAGE, HS_FN_FG_GET_DEFAULTS, HS_FN_ACCESS_GL_VAR};
// The allocators are also played answering 2 without handing out a block.
constexpr int32_t kHostAllocators[] = {HS_FN_XALLOC, HS_FN_XALLOC_MEMCHECK, HS_FN_XALLOC_LOCAL};

// ---- text copies (only where the module is linked in) ------------------

#if HACQ_SWEEP_LINKED
int64_t textCopyCalls = 0;
int64_t textCopyFailAt = 0;

void* plannedTextCopy(size_t size) {
  ++textCopyCalls;
  if (textCopyCalls == textCopyFailAt) return nullptr;
  return std::malloc(size);
}
#endif

int64_t liveTextCopies() {
#if HACQ_SWEEP_LINKED
  return hacq::liveTextCopies();
#else
  return 0;
#endif
}

// ---- scenarios -----------------------------------------------------------

enum class Kind {
  kOpen,
  kGrab,
  kGrabAsync,
  kGrabData,
  kGrabDataAsync,
  kStartAsync,
  kSet,
  kGet,
  kInfo
};

struct ChannelSpec {
  uint32_t format;
  uint16_t width;
  uint16_t height;
  uint32_t bytes;
};

struct Scenario {
  std::string name;
  Kind kind = Kind::kOpen;
  Herror expected = H_MSG_OK;  // the answer without a fault
  // Open: the Generic list; other instance operations open "device_type=2".
  std::vector<HostValue> generic;
  std::vector<std::string> texts;  // storage of the Generic strings
  // Open: the keys of the address and text entries, in the order the open
  // converts them (the nth host local block or text copy belongs to the
  // nth of them).
  std::vector<std::string> addressKeys;
  std::vector<std::string> textKeys;
  // Open: the messages of the answer without a fault, info events aside.
  std::vector<std::string> messages;
  // Grabs: the scripted frame.
  std::vector<ChannelSpec> frame;
  // Set and get.
  std::string param;
  HostValue value{};
  // Info.
  int32_t query = 0;
  bool traceMemory = false;
};

Scenario scenario(std::string name, Kind kind, Herror expected) {
  Scenario s;
  s.name = std::move(name);
  s.kind = kind;
  s.expected = expected;
  return s;
}

HostValue text(Scenario* into, const std::string& entry) {
  into->texts.push_back(entry);
  return acq::stringValue(nullptr);  // pointed at the stored text when run
}

Scenario openScenario(const std::string& name, Herror expected,
                      const std::vector<std::string>& entries,
                      std::vector<std::string> addressKeys = {},
                      std::vector<std::string> textKeys = {},
                      std::vector<std::string> messages = {}) {
  Scenario s = scenario(name, Kind::kOpen, expected);
  for (const std::string& entry : entries) s.generic.push_back(text(&s, entry));
  s.addressKeys = std::move(addressKeys);
  s.textKeys = std::move(textKeys);
  s.messages = std::move(messages);
  return s;
}

std::string streamPath() {
  // One file per variant: the two run side by side.
  return std::string(HACQ_SWEEP_TMP_DIR) + "/sweep_" + kVariant + ".vstr";
}

const std::vector<ChannelSpec> kSingleFrame = {
    {0x11, 16, 4, 64},  {0x12, 16, 4, 128}, {0x14, 8, 4, 128},
    {0x22, 16, 4, 128}, {0x24, 8, 4, 128},  {0x34, 8, 4, 128},
};
const std::vector<ChannelSpec> kColourFrame = {{0x42, 16, 4, 128}, {0x43, 16, 4, 192}};
const std::vector<ChannelSpec> kMixedFrame = {
    {0x11, 16, 4, 64}, {0x13, 8, 8, 64}, {0x42, 16, 4, 128}, {0x13, 8, 8, 64}, {0x22, 16, 4, 128},
};

int32_t imagesOf(uint32_t format) {
  switch (format) {
    case 0x11:
    case 0x12:
    case 0x14:
    case 0x22:
    case 0x24:
    case 0x34:
      return 1;
    case 0x42:
    case 0x43:
      return 3;
    default:
      return 0;
  }
}

std::vector<Scenario> buildScenarios() {
  std::vector<Scenario> all;
  const std::string parseIp = "Error parsing udp_data_ip_addr!";
  // Opening: each conversion kind, repeated keys, the library's own
  // refusal, and lists that fail on their last entry after buffers were
  // taken.
  all.push_back(openScenario("OpenIntegers", H_MSG_OK,
                             {"device_type=2", "udp_data_port=50002", "uart_baud_rate=115200",
                              "uart_data_bits=8", "serial_number=4711", "frame_queue_length=4"}));
  all.push_back(openScenario(
      "OpenAddresses", H_MSG_OK,
      {"device_type=1", "udp_data_ip_addr=192.168.0.10", "udp_control_out_ip_addr=192.168.0.11",
       "udp_control_in_ip_addr=192.168.0.12", "tcp_device_ip_addr=10.1.2.3"},
      {"udp_data_ip_addr", "udp_control_out_ip_addr", "udp_control_in_ip_addr",
       "tcp_device_ip_addr"}));
  all.push_back(
      openScenario("OpenAddressGivenTwice", H_MSG_OK,
                   {"udp_data_ip_addr=1.2.3.4", "udp_data_ip_addr=5.6.7.8", "device_type=2"},
                   {"udp_data_ip_addr", "udp_data_ip_addr"}));
  all.push_back(openScenario("OpenTexts", H_MSG_OK,
                             {"device_type=2", "uart_port_name=/dev/ttyUSB0", "pon=K-100",
                              "calib_filename=c.bin", "z_factors_filename=z.bin"},
                             {},
                             {"uart_port_name", "pon", "calib_filename", "z_factors_filename"}));
  all.push_back(openScenario("OpenTextGivenTwice", H_MSG_OK,
                             {"device_type=2", "calib_filename=a.bin", "calib_filename=b.bin"}, {},
                             {"calib_filename", "calib_filename"}));
  all.push_back(openScenario("OpenFrameModeName", H_MSG_OK, {"device_type=2", "frame_mode=XYZ"}));
  all.push_back(openScenario("OpenQueueDefaults", H_MSG_OK, {"device_type=1"}));
  all.push_back(openScenario("OpenStream", H_MSG_OK,
                             {"device_type=15", "velstream_filename=" + streamPath()}, {},
                             {"velstream_filename"}));
  all.push_back(openScenario(
      "OpenLibraryRefusesTheFile", H_ERR_FG_FILE,
      {"device_type=15", "udp_data_ip_addr=1.2.3.4", "velstream_filename=missing.vstr"},
      {"udp_data_ip_addr"}, {"velstream_filename"},
      {std::string("KYVopen() returned an error: ") + kyvStatusText(KYV_ERR_FILE)}));
  {
    Scenario s = scenario("OpenHostDefault", Kind::kOpen, H_ERR_FG_BAD_VALUE);
    s.generic.push_back(acq::realValue(-1.0));
    s.messages = {"Generic parameter device_type must be provided"};
    all.push_back(s);
  }
  all.push_back(openScenario("OpenUnsupportedType", H_ERR_FG_BAD_VALUE, {"device_type=4"}, {}, {},
                             {"The device_type is not supported."}));
  all.push_back(
      openScenario("OpenFailsOnUnknownEntry", H_ERR_FG_UNKNOWN_NAME,
                   {"device_type=2", "udp_data_ip_addr=192.168.0.10", "pon=K-100", "bogus=1"},
                   {"udp_data_ip_addr"}, {"pon"}, {"Wrong parameter input: bogus=1!"}));
  all.push_back(openScenario("OpenFailsOnMissingArgument", H_ERR_FG_BAD_VALUE,
                             {"tcp_device_ip_addr=10.1.2.3", "calib_filename=c.bin", "device_type"},
                             {"tcp_device_ip_addr"}, {"calib_filename"},
                             {"No argument for Generic parameter device_type found!"}));
  all.push_back(openScenario("OpenFailsOnUnparsableAddress", H_ERR_FG_BAD_VALUE,
                             {"pon=K-1", "udp_data_ip_addr=1.2.3"}, {"udp_data_ip_addr"}, {"pon"},
                             {parseIp}));
  {
    Scenario s = openScenario("OpenFailsOnNonString", H_ERR_FG_WRONG_TYPE,
                              {"udp_data_ip_addr=1.2.3.4", "velstream_filename=x.vstr"},
                              {"udp_data_ip_addr"}, {"velstream_filename"},
                              {"Generic parameter accepts only string values!"});
    s.generic.push_back(acq::intValue(7));
    all.push_back(s);
  }

  // Grabs: every entry on frames of single-image channels, of both colour
  // formats, of supported and unsupported channels mixed, and without
  // channels.
  const std::pair<const char*, Kind> grabs[] = {{"Grab", Kind::kGrab},
                                                {"GrabAsync", Kind::kGrabAsync},
                                                {"GrabData", Kind::kGrabData},
                                                {"GrabDataAsync", Kind::kGrabDataAsync}};
  const std::pair<const char*, std::vector<ChannelSpec>> frames[] = {
      {"Single", kSingleFrame}, {"Colour", kColourFrame}, {"Mixed", kMixedFrame}, {"Empty", {}}};
  for (const auto& grab : grabs) {
    for (const auto& frame : frames) {
      Scenario s = scenario(std::string(grab.first) + frame.first, grab.second, H_MSG_OK);
      s.frame = frame.second;
      all.push_back(s);
    }
  }
  all.push_back(scenario("GrabStartAsync", Kind::kStartAsync, H_MSG_OK));

  // Parameters: every set and get, the refusals that need no device, and
  // each metadata suffix.
  struct ParamRow {
    const char* name;
    Kind kind;
    const char* param;
    HostValue value;
    Herror expected;
  };
  const ParamRow params[] = {
      {"SetGrabTimeout", Kind::kSet, "grab_timeout", acq::intValue(500), H_MSG_OK},
      {"SetIntegrationTime", Kind::kSet, "integration_time", acq::intValue(1000), H_MSG_OK},
      {"SetFrameRate", Kind::kSet, "frame_rate", acq::realValue(30.0), H_MSG_OK},
      {"SetGlobalOffset", Kind::kSet, "global_offset", acq::realValue(5.0), H_MSG_OK},
      {"SetModulationFrequency", Kind::kSet, "modulation_frequency", acq::intValue(30000000),
       H_MSG_OK},
      {"SetFrameModeNumber", Kind::kSet, "frame_mode", acq::intValue(4), H_MSG_OK},
      {"SetFrameModeName", Kind::kSet, "frame_mode", acq::stringValue("XYZAmp"), H_MSG_OK},
      {"SetFrameModeUnknownName", Kind::kSet, "frame_mode", acq::stringValue("NoSuchMode"),
       H_ERR_FG_BAD_VALUE},
      {"SetRegisterAddr", Kind::kSet, "register_addr", acq::intValue(16), H_MSG_OK},
      {"SetRegisterValue", Kind::kSet, "register_value", acq::intValue(7), H_MSG_OK},
      {"SetLibParamAddr", Kind::kSet, "lib_param_addr", acq::intValue(3), H_MSG_OK},
      {"SetLibParamValue", Kind::kSet, "lib_param_value", acq::realValue(1.5), H_MSG_OK},
      {"SetReadOnly", Kind::kSet, "revision", acq::stringValue("1"), H_ERR_FG_UNKNOWN_NAME},
      {"SetCommand", Kind::kSet, "do_send_reset", acq::intValue(0), H_ERR_FG_UNKNOWN_NAME},
      {"SetCommandWriteConfig", Kind::kSet, "do_write_current_config_to_nvm", acq::intValue(0),
       H_ERR_FG_UNKNOWN_NAME},
      {"SetCommandRestoreConfig", Kind::kSet, "do_restore_default_config", acq::intValue(0),
       H_ERR_FG_UNKNOWN_NAME},
      {"SetFirmwareVersion", Kind::kSet, "firmware_version", acq::stringValue("v1.2.3"),
       H_ERR_FG_UNKNOWN_NAME},
      {"SetIsConnected", Kind::kSet, "is_connected", acq::intValue(1), H_ERR_FG_UNKNOWN_NAME},
      {"SetWrongType", Kind::kSet, "frame_rate", acq::intValue(30), H_ERR_FG_WRONG_TYPE},
      {"GetAvailableParamNames", Kind::kGet, "available_param_names", {}, H_MSG_OK},
      {"GetRevision", Kind::kGet, "revision", {}, H_MSG_OK},
      {"GetGrabTimeout", Kind::kGet, "grab_timeout", {}, H_MSG_OK},
      {"GetIntegrationTime", Kind::kGet, "integration_time", {}, H_MSG_OK},
      {"GetFrameRate", Kind::kGet, "frame_rate", {}, H_MSG_OK},
      {"GetGlobalOffset", Kind::kGet, "global_offset", {}, H_MSG_OK},
      {"GetModulationFrequency", Kind::kGet, "modulation_frequency", {}, H_MSG_OK},
      {"GetRegisterAddr", Kind::kGet, "register_addr", {}, H_MSG_OK},
      {"GetRegisterValue", Kind::kGet, "register_value", {}, H_MSG_OK},
      {"GetLibParamAddr", Kind::kGet, "lib_param_addr", {}, H_MSG_OK},
      {"GetLibParamValue", Kind::kGet, "lib_param_value", {}, H_MSG_OK},
      {"GetFirmwareVersion", Kind::kGet, "firmware_version", {}, H_MSG_OK},
      {"GetIsConnected", Kind::kGet, "is_connected", {}, H_MSG_OK},
      {"GetFrameMode", Kind::kGet, "frame_mode", {}, H_ERR_FG_UNKNOWN_NAME},
      {"GetCommandWriteConfig",
       Kind::kGet,
       "do_write_current_config_to_nvm",
       {},
       H_ERR_FG_UNKNOWN_NAME},
      {"GetCommandRestoreConfig",
       Kind::kGet,
       "do_restore_default_config",
       {},
       H_ERR_FG_UNKNOWN_NAME},
      {"GetCommandReset", Kind::kGet, "do_send_reset", {}, H_ERR_FG_UNKNOWN_NAME},
      {"Description", Kind::kGet, "frame_rate_description", {}, H_MSG_OK},
      {"Range", Kind::kGet, "grab_timeout_range", {}, H_MSG_OK},
      {"Values", Kind::kGet, "frame_mode_values", {}, H_MSG_OK},
      {"Access", Kind::kGet, "is_connected_access", {}, H_MSG_OK},
      {"Category", Kind::kGet, "revision_category", {}, H_MSG_OK},
      {"Visibility", Kind::kGet, "grab_timeout_visibility", {}, H_MSG_OK},
      {"UnknownSuffix", Kind::kGet, "frame_rate_units", {}, H_ERR_FG_UNKNOWN_NAME},
  };
  for (const ParamRow& row : params) {
    Scenario s = scenario(row.name, row.kind, row.expected);
    s.param = row.param;
    s.value = row.value;
    all.push_back(s);
  }

  // Information queries, each list with both host allocators.
  const std::pair<int32_t, bool> queries[] = {{2, false},  {3, false},  {4, false}, {4, true},
                                              {5, false},  {5, true},   {6, false}, {13, false},
                                              {14, false}, {23, false}, {23, true}, {7, false}};
  for (const auto& query : queries) {
    Scenario s = scenario("Info" + std::to_string(query.first) + (query.second ? "Traced" : ""),
                          Kind::kInfo, H_MSG_OK);
    s.query = query.first;
    s.traceMemory = query.second;
    all.push_back(s);
  }
  return all;
}

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = buildScenarios();
  return all;
}

// ---- what one run shows --------------------------------------------------

struct ImageSummary {
  int32_t kind;
  int32_t width;
  int32_t height;
  int32_t bits;
  uint64_t pixels;  // hash of the pixel bytes
};

struct Outcome {
  Herror result = 0;
  std::vector<std::string> messages;  // info events with time and handle masked
  int32_t processErrs = 0;
  Herror processErrCode = 0;
  // open
  bool opened = false;
  Herror closeResult = 0;
  int64_t deviceOpens = 0;
  // grabs
  std::vector<ImageSummary> images;
  int32_t numImage = -1;
  std::vector<int32_t> numChannel;
  int32_t trailing[3] = {-1, -1, -1};
  // get
  std::vector<std::string> values;
  // info
  std::string infoText;
  bool textSet = false;
  bool listSet = false;
  int32_t count = -1;
};

uint64_t hashBytes(const void* data, int64_t bytes) {
  uint64_t hash = 1469598103934665603ull;
  const auto* at = static_cast<const uint8_t*>(data);
  for (int64_t i = 0; i < bytes; ++i) hash = (hash ^ at[i]) * 1099511628211ull;
  return hash;
}

ImageSummary summarise(const HostImage& image) {
  const int64_t bytes = hsImageBytes(&image);
  return {image.kind, image.width, image.height, image.bitsPerPixel,
          bytes < 0 || image.pixel == nullptr ? 0 : hashBytes(image.pixel, bytes)};
}

std::string render(const HostValue& value) {
  switch (value.type) {
    case H_TYPE_INT:
      return "i:" + std::to_string(value.value.l);
    case H_TYPE_DOUBLE: {
      char text[40];
      std::snprintf(text, sizeof text, "d:%.17g", value.value.d);
      return text;
    }
    case H_TYPE_STRING:
      return std::string("s:") + (value.value.s != nullptr ? value.value.s : "(null)");
    default:
      return "t" + std::to_string(value.type) + ":" + std::to_string(value.value.l);
  }
}

// Everything but the messages, one line per item, for comparison.
std::string describe(const Outcome& o) {
  std::ostringstream out;
  out << "result " << o.result << "\nprocessErr " << o.processErrs << " code " << o.processErrCode
      << "\nopened " << o.opened << " close " << o.closeResult << " device opens " << o.deviceOpens
      << "\nnumImage " << o.numImage << " trailing " << o.trailing[0] << "," << o.trailing[1] << ","
      << o.trailing[2] << "\nnumChannel";
  for (int32_t c : o.numChannel) out << " " << c;
  out << "\nimages " << o.images.size();
  for (const ImageSummary& i : o.images) {
    out << "\n  " << i.kind << " " << i.width << "x" << i.height << " " << i.bits << " "
        << i.pixels;
  }
  out << "\nvalues " << o.values.size();
  for (const std::string& v : o.values) out << "\n  " << v;
  out << "\ninfo '" << o.infoText << "' textSet " << o.textSet << " listSet " << o.listSet
      << " count " << o.count;
  return out.str();
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "  [" + line + "]\n";
  return out;
}

// The info-event line carries the time and the device handle, which differ
// from run to run; the rest must match.
std::string maskEvent(const std::string& message) {
  static const std::string marker = ": infoEvent: handle: 0x";
  const size_t at = message.find(marker);
  if (at == std::string::npos) return message;
  const size_t rest = at + marker.size() + 16;
  return "<event>" + (rest <= message.size() ? message.substr(rest) : std::string());
}

bool isEvent(const std::string& message) {
  return message.rfind("<event>", 0) == 0;
}

std::vector<std::string> collectMessages() {
  std::vector<std::string> messages;
  for (int32_t i = 0; i < hsMessageCount(); ++i) messages.push_back(maskEvent(hsMessage(i)));
  return messages;
}

// ---- running one operation -----------------------------------------------

struct Counters {
  int64_t liveBlocks;
  int64_t liveImages;
  int64_t textCopies;
};

Counters snapshot() {
  return {hsLiveBlocks(), hsLiveImages(), liveTextCopies()};
}

void pushScriptedFrame(const std::vector<ChannelSpec>& frame) {
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<KyvScriptChannel> script;
  for (size_t c = 0; c < frame.size(); ++c) {
    std::vector<uint8_t> data(frame[c].bytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(c * 31 + i * 7 + 3);
    bytes.push_back(std::move(data));
  }
  for (size_t c = 0; c < frame.size(); ++c) {
    script.push_back({frame[c].format, frame[c].width, frame[c].height, bytes[c].data(),
                      frame[c].bytes, static_cast<int32_t>(frame[c].bytes)});
  }
  kyvPushFrame(nullptr, script.data(), static_cast<int32_t>(script.size()));
}

class Sweep {
 public:
  explicit Sweep(acq::Module* module) : module_(module) {}

  // One run of the scenario with the injection armed for its operation only.
  // Records findings as test failures; *reached tells whether the injected
  // call happened. `printing` is the host's switch for messages.
  Outcome run(const Scenario& scenario, const Injection& injection, bool* reached,
              bool printing = true, bool zeroDefaults = false) {
    kyvReset();
    hsReset();
    hsSetEcho(0);
    HDoLowError = printing ? 1 : 0;
    HTraceMemory = scenario.traceMemory ? 1 : 0;
    if (zeroDefaults) *kyvInitDefaults() = KYVConfig{};
#if HACQ_SWEEP_LINKED
    textCopyCalls = 0;
    textCopyFailAt = 0;
#endif
    const Counters before = snapshot();

    acq::Instance* instance = nullptr;
    if (needsDevice(scenario.kind)) {
      const Herror opened =
          acq::openDevice(module_, std::vector<std::string>{"device_type=2"}, &instance);
      EXPECT_EQ(opened, H_MSG_OK) << "setting up " << scenario.name;
      if (opened != H_MSG_OK) return {};
      if (isGrab(scenario.kind)) pushScriptedFrame(scenario.frame);
    }
    hsClearMessages();
    const int32_t processErrsBefore = hsProcessErrCount();
    const int64_t framesOutBefore = kyvFramesHandedOut();
    const int64_t framesFreedBefore = kyvCallCount(KYV_FN_FREE_FRAME);
    const int64_t infosOutBefore = kyvDeviceInfosHandedOut();
    const int64_t infosFreedBefore = kyvCallCount(KYV_FN_FREE_DEVICE_INFO);
    const int64_t callsBefore = callsOf(injection);
    const int64_t opensBefore = kyvCallCount(KYV_FN_OPEN);

    arm(injection);
    Outcome outcome = act(scenario, instance);
    disarm(injection);

    // Printing has no call count: before the nth print the run is the one
    // without a fault, so the nth is reached when that one printed as many.
    const int64_t calls =
        injection.function == HS_FN_PRINT_ERROR_MESSAGE && injection.source == Source::kHost
            ? basePrints_
            : callsOf(injection) - callsBefore;
    *reached = injection.source != Source::kNone && calls >= injection.n;
    outcome.messages = collectMessages();
    outcome.processErrs = hsProcessErrCount() - processErrsBefore;
    outcome.processErrCode = outcome.processErrs > 0 ? hsLastProcessErrCode() : 0;
    outcome.deviceOpens = kyvCallCount(KYV_FN_OPEN) - opensBefore;

    // Every frame and device record handed out came back exactly once. A
    // release that throws instead of releasing keeps its record in the
    // library; the module has called it all the same.
    const bool releaseThrew =
        *reached && injection.throws && injection.source == Source::kDevice &&
        (injection.function == KYV_FN_FREE_FRAME || injection.function == KYV_FN_FREE_DEVICE_INFO);
    if (!releaseThrew) {
      EXPECT_EQ(kyvLiveFrames(), 0) << "a frame was not given back";
      EXPECT_EQ(kyvLiveDeviceInfos(), 0) << "a device record was not given back";
    }
    EXPECT_EQ(kyvFramesHandedOut() - framesOutBefore,
              kyvCallCount(KYV_FN_FREE_FRAME) - framesFreedBefore)
        << "frames handed out and released differ";
    EXPECT_EQ(kyvDeviceInfosHandedOut() - infosOutBefore,
              kyvCallCount(KYV_FN_FREE_DEVICE_INFO) - infosFreedBefore)
        << "device records handed out and released differ";
    EXPECT_EQ(kyvRefusedReleases(), 0) << "a record was released twice or was never handed out";

    if (instance != nullptr) {
      EXPECT_EQ(acq::closeDevice(module_, instance), H_MSG_OK);
    }
    const Counters after = snapshot();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks) << "host blocks left behind";
    EXPECT_EQ(after.liveImages, before.liveImages) << "host images left behind";
    EXPECT_EQ(after.textCopies, before.textCopies) << "text copies left behind";
    EXPECT_EQ(kyvOpenDevices(), 0) << "a device was left open";
    expectFirstSlotFree();
    return outcome;
  }

 private:
  static bool isGrab(Kind kind) {
    return kind == Kind::kGrab || kind == Kind::kGrabAsync || kind == Kind::kGrabData ||
           kind == Kind::kGrabDataAsync;
  }
  static bool needsDevice(Kind kind) {
    return kind != Kind::kOpen && kind != Kind::kInfo;
  }

  int64_t callsOf(const Injection& injection) const {
    switch (injection.source) {
      case Source::kHost:
        return hsCallCount(injection.function);
      case Source::kDevice:
        return kyvCallCount(injection.function);
      case Source::kTextCopy:
#if HACQ_SWEEP_LINKED
        return textCopyCalls;
#else
        return 0;
#endif
      case Source::kNone:
        break;
    }
    return 0;
  }

  static void arm(const Injection& injection) {
    switch (injection.source) {
      case Source::kHost:
        if (injection.throws) {
          hsThrowOnNthCall(injection.function, injection.n);
        } else {
          hsFailNthCall(injection.function, injection.n, injection.code);
        }
        break;
      case Source::kDevice:
        if (injection.throws) {
          kyvThrowOnNthCall(injection.function, injection.n);
        } else {
          kyvFailNthCall(injection.function, injection.n, injection.code, injection.flag);
        }
        break;
      case Source::kTextCopy:
#if HACQ_SWEEP_LINKED
        textCopyFailAt = injection.n;
#endif
        break;
      case Source::kNone:
        break;
    }
  }

  static void disarm(const Injection& injection) {
    hsFailNthCall(injection.function, 0, 0);
    hsThrowOnNthCall(injection.function, 0);
    kyvFailNthCall(injection.function, 0, 0, 0);
    kyvThrowOnNthCall(injection.function, 0);
#if HACQ_SWEEP_LINKED
    textCopyFailAt = 0;
#endif
  }

  // A slot left taken by a failed path would move every later instance.
  void expectFirstSlotFree() {
    acq::Instance* probe = acq::requestInstance(module_);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->entry, &module_->record->instance[0]) << "instance slot 0 is not free";
    acq::releaseInstance(probe);
  }

  Outcome act(const Scenario& scenario, acq::Instance* instance) {
    Outcome o;
    switch (scenario.kind) {
      case Kind::kOpen: {
        std::vector<HostValue> generic = scenario.generic;
        size_t next = 0;
        for (HostValue& value : generic) {
          if (value.type == H_TYPE_STRING) value.value.s = scenario.texts[next++].c_str();
        }
        acq::Instance* opened = nullptr;
        o.result = acq::openDevice(module_, generic, &opened);
        o.opened = opened != nullptr;
        if (opened != nullptr) o.closeResult = acq::closeDevice(module_, opened);
        break;
      }
      case Kind::kGrab:
      case Kind::kGrabAsync: {
        std::vector<HostImage> images;
        o.result = scenario.kind == Kind::kGrab ? acq::grab(module_, instance, &images)
                                                : acq::grabAsync(module_, instance, 1.0, &images);
        for (const HostImage& image : images) o.images.push_back(summarise(image));
        acq::releaseImages(&images);
        break;
      }
      case Kind::kGrabData:
      case Kind::kGrabDataAsync: {
        acq::GrabData data;
        o.result = scenario.kind == Kind::kGrabData
                       ? acq::grabData(module_, instance, &data)
                       : acq::grabDataAsync(module_, instance, 1.0, &data);
        for (const HostImage& image : data.images) o.images.push_back(summarise(image));
        o.numImage = data.numImage;
        o.numChannel = data.numChannel;
        for (int i = 0; i < 3; ++i) o.trailing[i] = data.trailing[i];
        EXPECT_TRUE(data.untouchedArrays);
        acq::releaseImages(&data.images);
        break;
      }
      case Kind::kStartAsync:
        o.result = acq::grabStartAsync(module_, instance, 1.0);
        break;
      case Kind::kSet:
        o.result = acq::setParam(module_, instance, scenario.param.c_str(), scenario.value);
        break;
      case Kind::kGet: {
        std::vector<HostValue> values;
        o.result = acq::getParam(module_, instance, scenario.param.c_str(), &values);
        for (const HostValue& value : values) o.values.push_back(render(value));
        break;
      }
      case Kind::kInfo: {
        acq::Info info;
        o.result = acq::info(module_, scenario.query, &info);
        o.infoText = info.text;
        o.textSet = info.textSet;
        o.listSet = info.listSet;
        o.count = info.count;
        for (const HostValue& value : info.values) o.values.push_back(render(value));
        break;
      }
    }
    return o;
  }

  acq::Module* module_;

 public:
  int64_t basePrints_ = 0;  // messages the run without a fault printed
};

// ---- the answers each failure calls for ----------------------------------

// How the messages of a run are judged against the expected ones.
enum class MessageRule {
  kExact,
  // One message differs: a status text replaced by the status's number,
  // as when the library cannot give the text.
  kOneStatusAsNumber,
};

struct Expected {
  Outcome outcome;
  MessageRule messages = MessageRule::kExact;
  bool valueTypeOnly = false;  // the library left the value unwritten
};

Herror translated(KYVStatus status) {
  if (status == KYV_WARNING || status == KYV_PARTIAL) return H_MSG_OK;
  EXPECT_EQ(status, kDeviceError) << "the sweep translates only the statuses it injects";
  return kDeviceErrorCode;
}

std::string openFailure(KYVStatus status) {
  return std::string("KYVopen() returned an error: ") + kyvStatusText(status);
}

// The device stand-in's event line, as masked.
std::string eventLine(KYVStatus status, const char* message) {
  return std::string("<event>  (") + kyvStatusText(status) + ") " + message + "\n";
}

std::string fetchFailure(KYVStatus status) {
  return std::string("KYVgetFrame() returned an error: ") + kyvStatusText(status);
}

// Outputs of a grab that ended before it wrote any.
void nothingGrabbed(Outcome* o) {
  o->images.clear();
  o->numImage = -1;
  o->numChannel.clear();
  for (int32_t& t : o->trailing) t = -1;
}

bool isGrabData(Kind kind) {
  return kind == Kind::kGrabData || kind == Kind::kGrabDataAsync;
}

int32_t supportedChannels(const std::vector<ChannelSpec>& frame) {
  int32_t n = 0;
  for (const ChannelSpec& c : frame) n += imagesOf(c.format) > 0 ? 1 : 0;
  return n;
}

// The nth image creation of a grab fails: the images of the channels
// completed before it stay (FGGrab reports them), and only the unsupported
// channels before it have printed their message.
void failedImage(const Scenario& s, int32_t n, Outcome* o) {
  int32_t completed = 0;
  size_t messages = 0;
  for (const ChannelSpec& c : s.frame) {
    const int32_t images = imagesOf(c.format);
    if (images == 0) {
      ++messages;
      continue;
    }
    if (completed + images >= n) break;
    completed += images;
  }
  o->messages.resize(messages);
  if (isGrabData(s.kind)) {
    o->images.clear();
    o->numImage = supportedChannels(s.frame);
    o->numChannel.clear();
    for (int32_t& t : o->trailing) t = -1;
  } else {
    o->images.resize(static_cast<size_t>(completed));
  }
}

Expected expectHost(const Scenario& s, const Outcome& base, const Injection& in) {
  Expected e{base};
  Outcome& o = e.outcome;
  const int32_t f = in.function;
  if (s.kind == Kind::kOpen && f == HS_FN_XALLOC_LOCAL) {
    // An address buffer the host refuses: the key's parse error.
    o = Outcome{};
    o.result = H_ERR_FG_BAD_VALUE;
    o.messages = {"Error parsing " + s.addressKeys.at(static_cast<size_t>(in.n - 1)) + "!"};
    return e;
  }
  if (in.code == H_MSG_OK) {
    // A block answered with 2 but not handed out: nowhere to write, 5302;
    // the host's error processing saw success.
    o.result = H_ERR_FG_DEVICE;
  } else {
    // Every other host call the module makes is traced and checked: the
    // host's error processing sees the code, and it is the answer.
    o.result = in.code;
    o.processErrs = 1;
    o.processErrCode = in.code;
  }
  if (f == HS_FN_NEW_IMAGE) {
    // Image creation is the exception: its code is returned unchanged.
    o.processErrs = 0;
    o.processErrCode = 0;
    failedImage(s, in.n, &o);
    return e;
  }
  if (s.kind == Kind::kInfo) {
    o.listSet = false;
    o.values.clear();
    if (f == HS_FN_FG_GET_DEFAULTS || (s.query != 5 && s.query != 6)) o.count = -1;
    return e;
  }
  o.messages.clear();  // the unsupported-format messages come later
  nothingGrabbed(&o);
  if (f == HS_FN_XALLOC_LOCAL) {
    o.numImage = in.n == 1 ? static_cast<int32_t>(s.frame.size()) : supportedChannels(s.frame);
  }
  return e;
}

#if HACQ_SWEEP_LINKED
Expected expectTextCopy(const Scenario& s, const Injection& in) {
  // A copy that cannot be had is answered as the key's unparsable value.
  Expected e;
  e.outcome.result = H_ERR_FG_BAD_VALUE;
  e.outcome.messages = {"Error parsing " + s.textKeys.at(static_cast<size_t>(in.n - 1)) + "!"};
  return e;
}
#endif

Expected expectDevice(const Scenario& s, const Outcome& base, const Outcome& zeroDefaults,
                      const Injection& in) {
  Expected e{base};
  Outcome& o = e.outcome;
  const KYVStatus status = in.code;
  const bool warning = status == KYV_WARNING || status == KYV_PARTIAL;
  switch (in.function) {
    case KYV_FN_INIT_CONFIG:
      // Its status is not looked at: the open goes on with the record as
      // the module prepared it, as if the library's defaults were all 0.
      e.outcome = zeroDefaults;
      return e;
    case KYV_FN_OPEN:
      o = Outcome{};
      o.deviceOpens = 1;
      if (warning && in.flag != 0) {
        // A device stands behind the warning: reported, counted as open,
        // closed again.
        o.result = H_MSG_OK;
        o.opened = true;
        o.closeResult = H_MSG_OK;
        o.messages = {eventLine(KYV_OK, "Device opened"), openFailure(status),
                      eventLine(KYV_OK, "Device closing")};
        return e;
      }
      o.result = warning ? H_ERR_FG_DEVICE : translated(status);
      o.messages = {openFailure(status)};
      return e;
    case KYV_FN_CLOSE:
      o.messages.push_back("KYVclose() was not successful!");
      return e;
    case KYV_FN_STATUS_TO_STRING:
      e.messages = MessageRule::kOneStatusAsNumber;
      return e;
    case KYV_FN_GET_FRAME:
      if (warning && in.flag != 0) {
        o.messages.insert(o.messages.begin(), fetchFailure(status));
        return e;
      }
      o.messages = {fetchFailure(status)};
      o.result = translated(status);
      nothingGrabbed(&o);
      if (warning && isGrabData(s.kind)) {
        o.numImage = 0;
        for (int32_t& t : o.trailing) t = 0;
      }
      return e;
    case KYV_FN_FREE_FRAME:
    case KYV_FN_FREE_DEVICE_INFO:
      return e;  // releases answer nothing the module uses
    case KYV_FN_IS_CONNECTED:
      o.values = {"i:" + std::to_string(static_cast<uint8_t>(status))};
      return e;
    case KYV_FN_GET_DEVICE_INFO:
      // A warning hands out no record here: there is no version to show.
      o.result = warning ? H_ERR_FG_DEVICE : translated(status);
      o.values = {"t0:0"};
      return e;
    case KYV_FN_GET_INTEGRATION_TIME:
    case KYV_FN_GET_MODULATION_FREQUENCY:
    case KYV_FN_GET_FRAME_RATE:
    case KYV_FN_GET_GLOBAL_OFFSET:
    case KYV_FN_READ_REGISTER:
    case KYV_FN_GET_LIB_PARAM:
      if (warning) {
        e.valueTypeOnly = true;
        return e;
      }
      o.result = translated(status);
      o.values = {"t0:0"};
      return e;
    default:
      // The setters: the status, translated.
      o.result = translated(status);
      return e;
  }
}

// ---- throws ---------------------------------------------------------------
// An exception from the host or the library ends the operation at the
// boundary with 5302 and nothing printed; what was written and printed
// before it stays. In the event callback it only drops that event's line.

bool usesStatusText(const std::string& message) {
  return isEvent(message) || message.find("() returned an error: ") != std::string::npos;
}

// The operation ended while base message k was being printed (or its status
// text asked for): the messages before it stay.
Expected endedAtMessage(const Scenario& s, const Outcome& base, size_t k) {
  Expected e{base};
  Outcome& o = e.outcome;
  o.result = H_ERR_FG_DEVICE;
  o.messages.resize(k);
  if (s.kind == Kind::kOpen) {
    const bool afterOpen = base.messages[k].rfind("KYVopen()", 0) == 0;
    o = Outcome{};
    o.result = H_ERR_FG_DEVICE;
    o.messages.assign(base.messages.begin(),
                      base.messages.begin() + static_cast<std::ptrdiff_t>(k));
    o.deviceOpens = afterOpen ? base.deviceOpens : 0;
    return e;
  }
  // A grab prints only for unsupported channels: message k belongs to the
  // (k+1)th of them, and the channels before it are complete.
  int32_t completed = 0;
  size_t unsupported = 0;
  for (const ChannelSpec& c : s.frame) {
    const int32_t images = imagesOf(c.format);
    if (images == 0 && unsupported++ == k) break;
    completed += images;
  }
  if (isGrabData(s.kind)) {
    o.images.clear();
    o.numImage = supportedChannels(s.frame);
    o.numChannel.clear();
    for (int32_t& t : o.trailing) t = -1;
  } else {
    o.images.resize(static_cast<size_t>(completed));
  }
  return e;
}

// The event line k is dropped; the operation goes on.
Expected eventDropped(const Outcome& base, size_t k) {
  Expected e{base};
  e.outcome.messages.erase(e.outcome.messages.begin() + static_cast<std::ptrdiff_t>(k));
  return e;
}

Expected expectThrow(const Scenario& s, const Outcome& base, const Injection& in) {
  if (in.source == Source::kHost && in.function == HS_FN_PRINT_ERROR_MESSAGE) {
    const size_t k = static_cast<size_t>(in.n - 1);
    return isEvent(base.messages.at(k)) ? eventDropped(base, k) : endedAtMessage(s, base, k);
  }
  if (in.source == Source::kHost) {
    if (s.kind == Kind::kOpen) {
      // An address buffer: the open ends there, nothing open, nothing printed.
      Expected e;
      e.outcome.result = H_ERR_FG_DEVICE;
      return e;
    }
    // Where the call would have failed, with the boundary's answer and no
    // error processing: the call never returned.
    Injection asError = in;
    asError.throws = false;
    asError.code = kHostFailure;
    Expected e = expectHost(s, base, asError);
    e.outcome.result = H_ERR_FG_DEVICE;
    e.outcome.processErrs = 0;
    e.outcome.processErrCode = 0;
    return e;
  }
  Expected e{base};
  Outcome& o = e.outcome;
  switch (in.function) {
    case KYV_FN_FREE_FRAME:
    case KYV_FN_FREE_DEVICE_INFO:
      return e;  // a release's exception is not looked at, as its status is not
    case KYV_FN_INIT_CONFIG:
    case KYV_FN_OPEN:
      o = Outcome{};
      o.result = H_ERR_FG_DEVICE;
      o.deviceOpens = in.function == KYV_FN_OPEN ? 1 : 0;
      return e;
    case KYV_FN_STATUS_TO_STRING: {
      // The nth status text belongs to the nth message that shows one.
      int32_t seen = 0;
      for (size_t k = 0; k < base.messages.size(); ++k) {
        if (!usesStatusText(base.messages[k]) || ++seen < in.n) continue;
        return isEvent(base.messages[k]) ? eventDropped(base, k) : endedAtMessage(s, base, k);
      }
      ADD_FAILURE() << "no message for status text " << in.n;
      return e;
    }
    case KYV_FN_GET_FRAME:
      o.result = H_ERR_FG_DEVICE;
      o.messages.clear();
      nothingGrabbed(&o);
      return e;
    case KYV_FN_IS_CONNECTED:
    case KYV_FN_GET_DEVICE_INFO:
    case KYV_FN_GET_INTEGRATION_TIME:
    case KYV_FN_GET_MODULATION_FREQUENCY:
    case KYV_FN_GET_FRAME_RATE:
    case KYV_FN_GET_GLOBAL_OFFSET:
    case KYV_FN_READ_REGISTER:
    case KYV_FN_GET_LIB_PARAM:
      o.result = H_ERR_FG_DEVICE;
      o.values = {"t0:0"};
      return e;
    default:
      o.result = H_ERR_FG_DEVICE;  // the setters
      return e;
  }
}

// A message with one status text shown as the status's number instead.
bool statusShownAsNumber(const std::string& expected, const std::string& actual) {
  const KYVStatus statuses[] = {KYV_OK,
                                KYV_WARNING,
                                KYV_PARTIAL,
                                KYV_ERR_INVALID_ARGUMENT,
                                KYV_ERR_NOT_CONNECTED,
                                KYV_ERR_TIMEOUT,
                                KYV_ERR_BUSY,
                                KYV_ERR_NOT_IMPLEMENTED,
                                KYV_ERR_NO_DEVICE,
                                KYV_ERR_IO,
                                KYV_ERR_OUT_OF_MEMORY,
                                KYV_ERR_FILE,
                                KYV_ERR_INVALID_HANDLE,
                                KYV_ERR_UNSUPPORTED,
                                KYV_ERR_UNKNOWN};
  for (KYVStatus status : statuses) {
    const std::string full = kyvStatusText(status);
    // Failure reports ask for 30 bytes: the text may be cut.
    for (const std::string& shown : {full, full.substr(0, 29)}) {
      if (shown.empty()) continue;
      const size_t at = expected.find(shown);
      if (at == std::string::npos) continue;
      std::string replaced = expected;
      replaced.replace(at, shown.size(), std::to_string(status));
      if (replaced == actual) return true;
    }
  }
  return false;
}

void expectMessages(const Expected& e, const std::vector<std::string>& actual) {
  const std::vector<std::string>& expected = e.outcome.messages;
  if (e.messages == MessageRule::kExact) {
    EXPECT_EQ(actual, expected) << "expected:\n" << join(expected) << "printed:\n" << join(actual);
    return;
  }
  ASSERT_EQ(actual.size(), expected.size()) << "expected:\n"
                                            << join(expected) << "printed:\n"
                                            << join(actual);
  int differing = 0;
  for (size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    ++differing;
    EXPECT_TRUE(statusShownAsNumber(expected[i], actual[i]))
        << "expected [" << expected[i] << "], printed [" << actual[i] << "]";
  }
  EXPECT_EQ(differing, 1) << "one status text shown as its number";
}

void expectOutcome(const Expected& e, Outcome actual) {
  expectMessages(e, actual.messages);
  Outcome expected = e.outcome;
  if (e.valueTypeOnly) {
    for (auto* values : {&expected.values, &actual.values}) {
      for (std::string& v : *values) v = v.substr(0, v.find(':'));
    }
  }
  EXPECT_EQ(describe(actual), describe(expected));
}

// ---- the sweep over one scenario ------------------------------------------

struct Totals {
  int64_t points = 0;
  size_t scenariosRun = 0;
};

Totals& totals() {
  static Totals t;
  return t;
}

acq::Module* sweptModule() {
  static acq::Module* module = [] {
#if HACQ_SWEEP_LINKED
    hacq::setTextAllocator(plannedTextCopy);
    return acq::attachModule(FGInit);
#else
    std::string error;
    acq::Module* loaded = acq::loadModule("hAcqKyvant", &error);
    if (loaded == nullptr) ADD_FAILURE() << error;
    return loaded;
#endif
  }();
  return module;
}

class FaultSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(FaultSweep, EveryFailureGivesItsAnswerAndLeavesNothingBehind) {
  const Scenario& s = scenarios()[GetParam()];
  acq::Module* module = sweptModule();
  ASSERT_NE(module, nullptr);
  if (s.name == "OpenStream") {
    ASSERT_EQ(kyvRecordStream(streamPath().c_str(), 1, 2, 10.0f), KYV_OK);
  }
  Sweep sweep(module);
  bool reached = false;

  const Outcome base = sweep.run(s, Injection{}, &reached);
  ASSERT_FALSE(HasFailure()) << "the run without a fault";
  EXPECT_EQ(base.result, s.expected);
  EXPECT_EQ(base.processErrs, 0);
  if (s.kind == Kind::kOpen) {
    std::vector<std::string> printed;
    for (const std::string& m : base.messages) {
      if (!isEvent(m)) printed.push_back(m);
    }
    EXPECT_EQ(printed, s.messages);
  }
  const Outcome silentBase = sweep.run(s, Injection{}, &reached, false);
  EXPECT_TRUE(silentBase.messages.empty()) << join(silentBase.messages);
  EXPECT_EQ(describe(silentBase), describe(base)) << "the answer depends on the switch";
  Outcome zeroDefaults;
  if (s.kind == Kind::kOpen) zeroDefaults = sweep.run(s, Injection{}, &reached, true, true);

  int64_t points = 0;
  auto sweepCalls = [&](Injection in, auto expectation) {
    for (in.n = 1;; ++in.n) {
      SCOPED_TRACE(describe(in));
      const Outcome outcome = sweep.run(s, in, &reached);
      if (!reached) {
        // No injection left: the run is the one without a fault.
        EXPECT_EQ(describe(outcome), describe(base));
        EXPECT_EQ(outcome.messages.size(), base.messages.size());
        return;
      }
      ++points;
      expectOutcome(expectation(in), outcome);
      // With the host's switch off the same answer, and nothing printed
      // (then no print can throw).
      if (in.function == HS_FN_PRINT_ERROR_MESSAGE && in.source == Source::kHost) {
        if (HasFailure()) return;
        continue;
      }
      Outcome silent = sweep.run(s, in, &reached, false);
      EXPECT_TRUE(silent.messages.empty()) << "printed with the switch off:\n"
                                           << join(silent.messages);
      EXPECT_EQ(describe(silent), describe(outcome)) << "the answer depends on the switch";
      if (HasFailure()) return;  // one finding per scenario is enough to read
    }
  };

  for (int32_t f : kHostFunctions) {
    sweepCalls(Injection{Source::kHost, f, 0, kHostFailure, 0},
               [&](const Injection& in) { return expectHost(s, base, in); });
  }
  for (int32_t f : kHostAllocators) {
    sweepCalls(Injection{Source::kHost, f, 0, H_MSG_OK, 0},
               [&](const Injection& in) { return expectHost(s, base, in); });
  }
  for (int32_t f = 0; f < KYV_FN_COUNT; ++f) {
    struct Mode {
      KYVStatus status;
      int32_t flag;
    };
    std::vector<Mode> modes = {{kDeviceError, 0}, {KYV_WARNING, 0}, {KYV_PARTIAL, 0}};
    if (f == KYV_FN_OPEN || f == KYV_FN_GET_FRAME) {
      modes.push_back({KYV_WARNING, 1});
      modes.push_back({KYV_PARTIAL, 1});
    }
    for (const Mode& mode : modes) {
      sweepCalls(Injection{Source::kDevice, f, 0, mode.status, mode.flag},
                 [&](const Injection& in) { return expectDevice(s, base, zeroDefaults, in); });
    }
  }
  // Throws, from every host call (printing too) and from every library call
  // but the close, which would leave the device open in the library and its
  // handle in the slot: nothing the module could give back.
  sweep.basePrints_ = static_cast<int64_t>(base.messages.size());
  for (int32_t f : kHostFunctions) {
    sweepCalls(Injection{Source::kHost, f, 0, 0, 0, true},
               [&](const Injection& in) { return expectThrow(s, base, in); });
  }
  sweepCalls(Injection{Source::kHost, HS_FN_PRINT_ERROR_MESSAGE, 0, 0, 0, true},
             [&](const Injection& in) { return expectThrow(s, base, in); });
  for (int32_t f = 0; f < KYV_FN_COUNT; ++f) {
    if (f == KYV_FN_CLOSE) continue;
    sweepCalls(Injection{Source::kDevice, f, 0, 0, 0, true},
               [&](const Injection& in) { return expectThrow(s, base, in); });
  }
#if HACQ_SWEEP_LINKED
  sweepCalls(Injection{Source::kTextCopy, 0, 0, 0, 0},
             [&](const Injection& in) { return expectTextCopy(s, in); });
#endif
  std::printf("[ sweep    ] %s: %lld injection points\n", s.name.c_str(),
              static_cast<long long>(points));
  totals().points += points;
  ++totals().scenariosRun;
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep, ::testing::Range<size_t>(0, scenarios().size()),
                         [](const ::testing::TestParamInfo<size_t>& row) {
                           return scenarios()[row.param].name;
                         });

// After the last scenario: the figure against the recorded one.
class RecordedFigure : public ::testing::Environment {
 public:
  void TearDown() override {
    const Totals& t = totals();
    std::printf("[ sweep    ] %s module: %lld injection points reached (recorded: %d)\n", kVariant,
                static_cast<long long>(t.points), HACQ_SWEEP_RECORDED);
    if (t.scenariosRun != scenarios().size()) return;  // a filtered run proves nothing
    EXPECT_GE(t.points, HACQ_SWEEP_RECORDED)
        << "the sweep reaches fewer injection points than recorded: a path it covered is no "
           "longer reached";
    if (t.points > HACQ_SWEEP_RECORDED) {
      std::printf(
          "[ sweep    ] more than recorded: write \"%s %lld\" into "
          "tests/sweep/injection_points.txt\n",
          kVariant, static_cast<long long>(t.points));
    }
  }
};

[[maybe_unused]] const auto* const kRecordedFigure =
    ::testing::AddGlobalTestEnvironment(new RecordedFigure);

}  // namespace
