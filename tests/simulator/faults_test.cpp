// The faults KYVANT_SIMULATION rehearses, as a host program meets them: the
// program loads the module, the module loads the device-library stand-in,
// and nobody calls the stand-in's control interface (this program does not
// link it). Each row names one simulation text and what the program then
// sees, step by step: the host codes of its opens and grabs, the module's
// messages and the info-event lines.
//
// The stand-in reads the variable once, as it loads, so each row runs in a
// process of its own: the program is started with the row's name, sets the
// variable, and only then loads the module.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a fault that falls due within a second or two on a
// loaded machine (sanitizers, Wine).
constexpr double kDeadlineSeconds = 30;

enum class Act {
  kOpen,       // the open answers `code`, printing `message` when it fails
  kClose,      // the open instance is closed
  kGrabUntil,  // grabs answer `meanwhile` until one answers `code`
  kGrabs,      // `count` grabs, each answering `code`
};

struct Step {
  Act act;
  Herror code = H_MSG_OK;
  const char* message = nullptr;  // the module's message that goes with `code`
  Herror meanwhile = H_MSG_OK;
  int count = 0;
};

Step open(Herror code = H_MSG_OK, const char* message = nullptr) {
  return {Act::kOpen, code, message};
}
Step close() {
  return {Act::kClose};
}
Step grabUntil(Herror code, Herror meanwhile, const char* message = nullptr) {
  return {Act::kGrabUntil, code, message, meanwhile};
}
Step grabs(int count, Herror code = H_MSG_OK, const char* message = nullptr) {
  return {Act::kGrabs, code, message, H_MSG_OK, count};
}

struct Row {
  const char* name;
  const char* simulation;  // KYVANT_SIMULATION
  std::vector<std::string> generic;
  int32_t grabTimeoutMs;  // set after every open
  std::vector<Step> steps;
  // Info events that must have been printed, as "(status text) message".
  std::vector<const char*> events;
  // Frames dropped by the device: a share of the frames it made, from
  // minDrops to maxDrops percent (both 0: none may be dropped); with
  // sameDrops every kGrabs step of the row saw the same number.
  double minDrops = 0;
  double maxDrops = 0;
  bool sameDrops = false;
};

constexpr char kLostMessage[] = "KYVgetFrame() returned an error: Device not connected";
constexpr char kTimeoutMessage[] = "KYVgetFrame() returned an error: Timeout";
constexpr char kLost[] = "(Device not connected) Connection lost";
constexpr char kBack[] = "(Success) Connection restored";
constexpr char kDropped[] = "(Completed with a warning) Frame dropped";

// A queue that holds more than the grabber lets pile up, so every drop is
// the fault's.
const std::vector<std::string> kCamera = {"device_type=1", "frame_queue_length=64",
                                          "frame_queue_mode=1"};

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"lose_never_back",
       "lose=1",
       kCamera,
       2000,
       {open(), grabUntil(H_ERR_FG_NOT_CONNECTED, H_MSG_OK, kLostMessage),
        grabs(3, H_ERR_FG_NOT_CONNECTED, kLostMessage), close(), open(), grabs(3)},
       {kLost}},
      {"lose_and_back",
       "lose=0.5:1",
       kCamera,
       2000,
       {open(), grabUntil(H_ERR_FG_NOT_CONNECTED, H_MSG_OK, kLostMessage),
        grabUntil(H_MSG_OK, H_ERR_FG_NOT_CONNECTED), grabs(3)},
       {kLost, kBack}},
      {"lose_and_back_on_demand",
       "on-demand,lose=0.3:0.5",
       kCamera,
       2000,
       {open(), grabUntil(H_ERR_FG_NOT_CONNECTED, H_MSG_OK, kLostMessage),
        grabUntil(H_MSG_OK, H_ERR_FG_NOT_CONNECTED), grabs(3)},
       {kLost, kBack}},
      {"drop", "drop=20,seed=7", kCamera, 2000, {open(), grabs(60)}, {kDropped}, 5, 50},
      {"drop_on_demand_seeded",
       "on-demand,drop=25,seed=7",
       kCamera,
       2000,
       {open(), grabs(200), close(), open(), grabs(200)},
       {kDropped},
       12,
       50,
       true},
      {"stall",
       "stall=0.5:1.5",
       kCamera,
       400,
       {open(), grabUntil(H_ERR_FG_TIMEOUT, H_MSG_OK, kTimeoutMessage),
        grabUntil(H_MSG_OK, H_ERR_FG_TIMEOUT), grabs(3)},
       {}},
      {"stall_on_demand",
       "on-demand,stall=0.3:1",
       kCamera,
       400,
       {open(), grabUntil(H_ERR_FG_TIMEOUT, H_MSG_OK, kTimeoutMessage),
        grabUntil(H_MSG_OK, H_ERR_FG_TIMEOUT), grabs(3)},
       {}},
      {"refuse_open",
       "refuse-open=2",
       kCamera,
       2000,
       {open(H_ERR_FG_NO_DEVICE, "KYVopen() returned an error: No device found"),
        open(H_ERR_FG_NO_DEVICE, "KYVopen() returned an error: No device found"), open(), grabs(3)},
       {}},
      {"refuse_open_with_status",
       "refuse-open=1:-32765",
       {"device_type=15", "velstream_filename=host_recording.vstr"},
       2000,
       {open(H_ERR_FG_BUSY, "KYVopen() returned an error: Device busy"), open(), grabs(3)},
       {}},
  };
  return table;
}

const Row* chosen = nullptr;

// Every info-event line the module printed, also those the host's store of
// recent messages no longer keeps (a grab loop on a lost connection prints
// fast). The observer runs on the device library's threads too.
std::mutex eventMutex;
std::vector<std::string> eventLines;

void keepEventLine(const char* text) {
  if (std::strstr(text, ": infoEvent: ") == nullptr) return;
  std::lock_guard<std::mutex> lock(eventMutex);
  eventLines.emplace_back(text);
}

std::vector<std::string> eventsSoFar() {
  std::lock_guard<std::mutex> lock(eventMutex);
  return eventLines;
}

// What one row's run saw.
struct Seen {
  int grabsOk = 0;
  std::vector<int> dropsPerGrabs;
  int dropsTotal = 0;
  int framesTotal = 0;
};

class FaultRow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(chosen, nullptr);
    hsSetEcho(0);
    hsClearMessages();
    hsSetMessageObserver(keepEventLine);
    std::string error;
    module = acq::loadModule("hAcqKyvant", &error);
    ASSERT_NE(module, nullptr) << error;
  }
  void TearDown() override {
    if (instance != nullptr) {
      EXPECT_EQ(acq::closeDevice(module, instance), H_MSG_OK);
    }
    if (module != nullptr) acq::unloadModule(module);
    hsSetMessageObserver(nullptr);
  }

  Herror grab() {
    std::vector<HostImage> images;
    const Herror code = acq::grab(module, instance, &images);
    acq::releaseImages(&images);
    return code;
  }

  int dropEvents() const { return eventsWith(kDropped); }

  static int eventsWith(const char* part) {
    int n = 0;
    for (const std::string& text : eventsSoFar()) {
      if (text.find(part) != std::string::npos) ++n;
    }
    return n;
  }

  void play(const Step& step, Seen& seen) {
    switch (step.act) {
      case Act::kOpen: {
        ASSERT_EQ(instance, nullptr);
        hsClearMessages();
        const Herror code = acq::openDevice(module, chosen->generic, &instance);
        ASSERT_EQ(code, step.code) << hsLastMessage();
        if (step.message != nullptr) {
          EXPECT_STREQ(hsLastMessage(), step.message);
        }
        if (code == H_MSG_OK) {
          ASSERT_EQ(
              acq::setParam(module, instance, "grab_timeout", acq::intValue(chosen->grabTimeoutMs)),
              H_MSG_OK);
        }
        break;
      }
      case Act::kClose:
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(acq::closeDevice(module, instance), H_MSG_OK);
        instance = nullptr;
        break;
      case Act::kGrabUntil: {
        const auto end = Clock::now() + std::chrono::duration<double>(kDeadlineSeconds);
        Herror code = H_MSG_OK;
        int meanwhile = 0;
        while ((code = grab()) == step.meanwhile && Clock::now() < end) {
          if (code == H_MSG_OK) ++seen.grabsOk;
          ++meanwhile;
        }
        std::printf("%s: %d grabs answered %d, then %d\n", chosen->name, meanwhile,
                    static_cast<int>(step.meanwhile), static_cast<int>(code));
        ASSERT_EQ(code, step.code) << "after " << meanwhile << " grabs: " << hsLastMessage();
        if (code == H_MSG_OK) ++seen.grabsOk;
        if (step.message != nullptr) expectPrinted(step.message);
        break;
      }
      case Act::kGrabs: {
        const int dropsBefore = dropEvents();
        for (int i = 0; i < step.count; ++i) {
          ASSERT_EQ(grab(), step.code) << "grab " << i << ": " << hsLastMessage();
          if (step.message != nullptr) expectPrinted(step.message);
        }
        if (step.code == H_MSG_OK) {
          const int drops = dropEvents() - dropsBefore;
          seen.dropsPerGrabs.push_back(drops);
          seen.dropsTotal += drops;
          seen.framesTotal += step.count + drops;
        }
        break;
      }
    }
  }

  // The module's message of the last failed call, exactly.
  void expectPrinted(const char* message) {
    bool found = false;
    for (int32_t i = hsMessageCount() - 1; i >= 0 && !found; --i) {
      const std::string text = hsMessage(i);
      if (text.find(": infoEvent: ") != std::string::npos) continue;
      EXPECT_EQ(text, message);
      found = true;
    }
    EXPECT_TRUE(found) << "no message printed, expected " << message;
  }

  acq::Module* module = nullptr;
  acq::Instance* instance = nullptr;
};

// An info-event line: time, handle, the status text in parentheses, the
// library's message.
void expectEventLine(const char* event) {
  static const std::regex kLine(R"(^ +[0-9]+\.[0-9]{2}: infoEvent: handle: 0x[0-9A-Fa-f]+  )");
  for (const std::string& text : eventsSoFar()) {
    const size_t at = text.find(event);
    if (at == std::string::npos) continue;
    EXPECT_TRUE(std::regex_search(text, kLine)) << text;
    EXPECT_EQ(text.substr(at), std::string(event) + "\n") << "the message ends the line";
    return;
  }
  ADD_FAILURE() << "no info event " << event;
}

TEST_F(FaultRow, GivesTheCodesAndEventsItNames) {
  const Row& row = *chosen;
  Seen seen;
  for (size_t i = 0; i < row.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    play(row.steps[i], seen);
    if (HasFatalFailure()) return;
  }
  for (const char* event : row.events) expectEventLine(event);

  if (row.maxDrops == 0) {
    EXPECT_EQ(eventsWith(kDropped), 0) << "a frame dropped with no drop fault";
    return;
  }
  const double share = 100.0 * seen.dropsTotal / seen.framesTotal;
  std::printf("%s: %d of %d frames dropped (%.1f %%)\n", row.name, seen.dropsTotal,
              seen.framesTotal, share);
  EXPECT_GE(share, row.minDrops);
  EXPECT_LE(share, row.maxDrops);
  if (row.sameDrops) {
    for (int drops : seen.dropsPerGrabs) {
      EXPECT_EQ(drops, seen.dropsPerGrabs.front()) << "a seed drops the same frames";
    }
  }
}

void setSimulation(const char* text) {
#ifdef _WIN32
  _putenv_s("KYVANT_SIMULATION", text);
#else
  setenv("KYVANT_SIMULATION", text, 1);
#endif
}

}  // namespace

// simulator_fault_test ROW [gtest options]
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc == 2) {
    for (const Row& row : rows()) {
      if (row.name == std::string(argv[1])) chosen = &row;
    }
  }
  if (chosen == nullptr) {
    std::fprintf(stderr, "usage: %s ROW, one of:", argv[0]);
    for (const Row& row : rows()) std::fprintf(stderr, " %s", row.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  // Before the module (and with it the device library) is loaded.
  setSimulation(chosen->simulation);
  return RUN_ALL_TESTS();
}
