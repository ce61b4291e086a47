// Races: the module called from several host threads at once while the
// device library's own threads report events into it. Four host threads
// grab, get and set on instances of their own and make grabs fail so that
// failures are printed; two more open and close instances all the while.
// Every live camera's acquisition thread fires an event every few
// microseconds whose message is longer than the module's message buffer, so
// closes always happen with events in flight. The tsan leg runs it: any
// report fails the run. Whatever the leg, every printed line must be whole
// (an event line of the buffer's length at most, in the event shape, or one
// of the failure texts the threads provoke), every text a get hands out
// must read whole after the call, and no event may arrive once its
// device's close has returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"
#include "kyvant_control.h"
#include "live_module.h"

namespace {

constexpr int kGrabbers = 4;
constexpr int kOpeners = 2;
constexpr int kGrabs = 10000;
constexpr int32_t kEventIntervalUs = 5;
constexpr int32_t kEventLength = 1500;  // longer than the module's 1024-byte buffer
constexpr size_t kMessageBuffer = 1024;
constexpr auto kDeadline = std::chrono::minutes(5);
// A grab that waits does not fail on a loaded machine; one in four waits
// not at all.
constexpr int64_t kWaitMs = 20000;

// The version every simulated camera reports unless told otherwise.
constexpr char kFirmwareText[] = "v1.4.2";
constexpr char kTimeoutLine[] = "KYVgetFrame() returned an error: Timeout";
constexpr char kNoDeviceLine[] = "KYVopen() returned an error: No device found";

using Clock = std::chrono::steady_clock;

// Checks every line the host prints, as it is printed (in the host's lock).
class LineCheck {
 public:
  static LineCheck& instance() {
    static LineCheck* check = new LineCheck;
    return *check;
  }
  static void observe(const char* text) { instance().check(text); }

  int64_t liveEvents() const { return liveEvents_; }
  int64_t otherEvents() const { return otherEvents_; }
  int64_t failureLines() const { return failureLines_; }
  int64_t longest() const { return longest_; }
  std::vector<std::string> findings() {
    std::lock_guard<std::mutex> guard(lock_);
    return findings_;
  }
  int64_t findingCount() const { return findingCount_; }

 private:
  void check(const char* text) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string line = text;
    if (static_cast<int64_t>(line.size()) > longest_) longest_ = static_cast<int64_t>(line.size());
    if (line == kTimeoutLine || line == kNoDeviceLine) {
      ++failureLines_;
      return;
    }
    const std::string why = checkEvent(line);
    if (!why.empty()) finding(why + ": " + line.substr(0, 200));
  }

  // The info-event shape:
  // " %10.2f: infoEvent: handle: 0x<16 hex>  (<status text>) <message>\n",
  // cut to the buffer. Empty when the line is whole; otherwise what is wrong.
  std::string checkEvent(const std::string& line) {
    if (line.size() > kMessageBuffer - 1) return "longer than the message buffer";
    size_t at = 0;
    if (line.compare(0, 1, " ") != 0) return "neither an event line nor a provoked failure";
    at = 1;
    const size_t colon = line.find(':', at);
    if (colon == std::string::npos || colon != 11) return "tick field not 10 wide";
    const std::string field = line.substr(at, colon - at);
    const std::string tick = field.substr(field.find_first_not_of(' '));
    const size_t dot = tick.find('.');
    if (dot == 0 || dot == std::string::npos || tick.size() - dot != 3) {
      return "tick not in 2 decimals";
    }
    for (size_t i = 0; i < tick.size(); ++i) {
      if (i != dot && (tick[i] < '0' || tick[i] > '9')) return "tick not a number";
    }
    at = colon;
    const std::string lead = ": infoEvent: handle: 0x";
    if (line.compare(at, lead.size(), lead) != 0) return "not an event line";
    at += lead.size();
    if (line.size() < at + 16) return "handle cut";
    const std::string handle = line.substr(at, 16);
    for (char c : handle) {
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return "handle not hex";
    }
    at += 16;
    if (line.compare(at, 3, "  (") != 0) return "no status";
    at += 3;
    const size_t close = line.find(") ", at);
    if (close == std::string::npos) return "status not closed";
    const std::string status = line.substr(at, close - at);
    const std::string message = line.substr(close + 2);
    if (closed_.count(handle) != 0) return "event after its device said closing";

    const std::string livePrefix = "live event ";
    if (message.compare(0, livePrefix.size(), livePrefix) == 0) {
      if (status != "Success") return "live event with another status";
      // Longer than the buffer: the line is cut there, so it has exactly the
      // buffer's length less the terminator, and no line end.
      if (line.size() != kMessageBuffer - 1) return "live event line not cut at the buffer";
      const unsigned number =
          static_cast<unsigned>(std::strtoul(message.c_str() + livePrefix.size(), nullptr, 10));
      char expected[kEventLength + 1];
      kyvLiveEventText(number, kEventLength, expected, sizeof expected);
      if (std::strncmp(message.c_str(), expected, message.size()) != 0) return "live event torn";
      ++liveEvents_;
      return "";
    }
    if (message == "Device opened\n" || message == "Device closing\n") {
      if (status != "Success") return "wrong status text";
      if (message == "Device closing\n") closed_.insert(handle);
      ++otherEvents_;
      return "";
    }
    if (message == "Frame dropped\n") {
      if (status != "Completed with a warning") return "wrong status text";
      ++otherEvents_;
      return "";
    }
    return "unknown message";
  }

  void finding(const std::string& what) {
    if (findings_.size() < 20) findings_.push_back(what);
    ++findingCount_;
  }

  std::mutex lock_;
  std::set<std::string> closed_;  // handles whose device said it is closing
  std::vector<std::string> findings_;
  int64_t findingCount_ = 0;
  int64_t liveEvents_ = 0;
  int64_t otherEvents_ = 0;
  int64_t failureLines_ = 0;
  int64_t longest_ = 0;
};

class Races : public LiveModule {
 protected:
  void SetUp() override {
    hsSetMessageObserver(&LineCheck::observe);
    ASSERT_NE(HDoLowError, 0) << "failures must be printed";
    kyvSetStartFrameRate(500.0f);
    kyvSetFrameWindow(16, 12);
    kyvSetLiveEvents(kEventIntervalUs, KYV_OK, kEventLength);
    LiveModule::SetUp();
  }
  void TearDown() override {
    LiveModule::TearDown();
    hsSetMessageObserver(nullptr);
  }

  bool running() const { return grabs < kGrabs && Clock::now() < deadline && unexpected == 0; }

  void expect(bool ok, const std::string& what) {
    if (ok) return;
    std::lock_guard<std::mutex> guard(lock);
    if (unexpectedWhat.size() < 20) unexpectedWhat.push_back(what);
    ++unexpected;
  }

  static std::string code(Herror result) { return std::to_string(result); }

  // Grabs (image and data entries by turns), gets and sets on its own
  // instance; every fourth grab with no wait, so that it fails with a
  // printed timeout when no frame is queued.
  void grabber(int t) {
    acq::Instance* instance = nullptr;
    const Herror opened =
        acq::openDevice(module, std::vector<std::string>{"device_type=1"}, &instance);
    expect(opened == H_MSG_OK, "grabber open: " + code(opened));
    if (opened != H_MSG_OK) return;
    expect(acq::setParam(module, instance, "grab_timeout", acq::intValue(kWaitMs)) == H_MSG_OK,
           "set grab_timeout");
    static const char* const kGets[] = {"integration_time", "frame_rate",   "firmware_version",
                                        "is_connected",     "grab_timeout", "global_offset"};
    for (int i = 0; running(); ++i) {
      const bool noWait = i % 4 == 3;
      if (noWait) {
        expect(acq::setParam(module, instance, "grab_timeout", acq::intValue(0)) == H_MSG_OK,
               "set grab_timeout 0");
      }
      Herror result;
      if (i % 2 == 0) {
        std::vector<HostImage> images;
        result = acq::grab(module, instance, &images);
        acq::releaseImages(&images);
      } else {
        acq::GrabData data;
        result = acq::grabData(module, instance, &data);
        acq::releaseImages(&data.images);
      }
      if (result == H_MSG_OK) {
        ++grabs;
      } else {
        ++failedGrabs;
        expect(noWait, "grab " + std::to_string(t) + ": " + code(result));
      }
      if (noWait) {
        expect(acq::setParam(module, instance, "grab_timeout", acq::intValue(kWaitMs)) == H_MSG_OK,
               "set grab_timeout back");
      }
      std::vector<HostValue> values;
      const char* name = kGets[i % 6];
      expect(acq::getParam(module, instance, name, &values) == H_MSG_OK && values.size() == 1,
             std::string("get ") + name);
      // A host reads a text after the call has returned, with no lock of
      // the module's held, while other threads ask their own instances.
      if (values.size() == 1 && values[0].type == H_TYPE_STRING) {
        expect(std::strcmp(values[0].value.s, kFirmwareText) == 0,
               std::string("text of ") + name + ": " + values[0].value.s);
      }
      expect(acq::setParam(module, instance, "integration_time", acq::intValue(1000 + i % 500)) ==
                 H_MSG_OK,
             "set integration_time");
      gets += 1;
      sets += noWait ? 3 : 1;
    }
    const Herror closed = acq::closeDevice(module, instance);
    expect(closed == H_MSG_OK, "grabber close: " + code(closed));
  }

  // Opens and closes instances while the grabbers run; every eighth open
  // asks for a camera that is not there, so its failure is printed.
  void opener(int t) {
    for (int i = 0; running(); ++i) {
      if (i % 8 == 7) {
        acq::Instance* none = nullptr;
        const Herror result = acq::openDevice(
            module, std::vector<std::string>{"device_type=1", "tcp_device_ip_addr=0.0.0.0"}, &none);
        expect(result == H_ERR_FG_NO_DEVICE && none == nullptr,
               "failing open " + std::to_string(t) + ": " + code(result));
        continue;
      }
      acq::Instance* instance = nullptr;
      const Herror opened =
          acq::openDevice(module, std::vector<std::string>{"device_type=1"}, &instance);
      expect(opened == H_MSG_OK, "open " + std::to_string(t) + ": " + code(opened));
      if (opened != H_MSG_OK) continue;
      ++opens;
      if (i % 2 == 0) {
        expect(acq::setParam(module, instance, "grab_timeout", acq::intValue(kWaitMs)) == H_MSG_OK,
               "opener set grab_timeout");
        std::vector<HostImage> images;
        expect(acq::grab(module, instance, &images) == H_MSG_OK, "opener grab");
        acq::releaseImages(&images);
      }
      const Herror closed = acq::closeDevice(module, instance);
      expect(closed == H_MSG_OK, "close " + std::to_string(t) + ": " + code(closed));
      ++closes;
    }
  }

  Clock::time_point deadline = Clock::now() + kDeadline;
  std::atomic<int> grabs{0};
  std::atomic<int> failedGrabs{0};
  std::atomic<int> gets{0};
  std::atomic<int> sets{0};
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};
  std::atomic<int> unexpected{0};
  std::mutex lock;
  std::vector<std::string> unexpectedWhat;
};

TEST_F(Races, GrabsGetsSetsOpensAndClosesWhileEventsPourIn) {
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kGrabbers; ++t) threads.emplace_back([this, t] { grabber(t); });
  for (int t = 0; t < kOpeners; ++t) threads.emplace_back([this, t] { opener(t); });
  for (std::thread& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  LineCheck& lines = LineCheck::instance();
  std::printf(
      "race: %d grabs (%d more failed without a frame), %d gets, %d sets, %d opens and closes "
      "beside; %lld live events, %lld other events, %lld failure lines, longest line %lld; "
      "%.1f s\n",
      grabs.load(), failedGrabs.load(), gets.load(), sets.load(), opens.load(),
      static_cast<long long>(lines.liveEvents()), static_cast<long long>(lines.otherEvents()),
      static_cast<long long>(lines.failureLines()), static_cast<long long>(lines.longest()),
      seconds);

  EXPECT_EQ(unexpected.load(), 0) << (unexpectedWhat.empty() ? "" : unexpectedWhat.front());
  EXPECT_GE(grabs.load(), kGrabs) << "stopped early: a failure, or the deadline";
  EXPECT_EQ(lines.findingCount(), 0) << (lines.findings().empty() ? "" : lines.findings().front());
  EXPECT_EQ(kyvLateEvents(), 0) << "events delivered after KYVclose returned";
  EXPECT_GT(lines.liveEvents(), 0);
  EXPECT_GT(lines.failureLines(), 0) << "no failure was printed";
  EXPECT_GT(closes.load(), 0);
  EXPECT_EQ(kyvOpenDevices(), 0);
  EXPECT_EQ(kyvLiveFrames(), 0);
  EXPECT_EQ(hsLiveBlocks(), blocksBefore);
  EXPECT_EQ(hsLiveImages(), imagesBefore);
}

}  // namespace
