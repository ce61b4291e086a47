// kyvant view against a hostile local program: requests of every malformed
// kind are answered and end nothing (a recording running meanwhile still
// ends whole), connections are capped and the ones without the token go
// first, and running out of descriptors makes the server wait, not spin.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"
#include "view_fixture.h"
#include "viewer_client.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace {

using nlohmann::json;
using viewtest::parsed;
using viewtest::ViewTest;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct Hostile {
  const char* name;
  const char* method;
  std::string target;
  std::string body;
  const char* says;  // part of the reason
};

// Each of these once ended the process (an exception nothing caught).
const Hostile kHostile[] = {
    {"path_not_utf8", "GET", "/api/\xff\xfe", "", "no such address"},
    {"page_path_not_utf8", "GET", "/\xc3\x28", "", "no such address"},
    {"set_name_not_utf8", "POST", "/api/set", "{\"name\": \"\xff\", \"value\": 1}",
     "malformed JSON"},
    {"set_name_with_a_nul", "POST", "/api/set", "{\"name\": \"a\\u0000\\u00ff\", \"value\": 1}",
     "unknown setting"},
    {"set_value_beyond_double", "POST", "/api/set",
     "{\"name\": \"integration_time\", \"value\": 1e999}", "malformed JSON"},
    {"set_value_beyond_negative_double", "POST", "/api/set",
     "{\"name\": \"frame_rate\", \"value\": -1e999}", "malformed JSON"},
    {"record_beyond_double", "POST", "/api/record", "{\"action\": 1e999}", "malformed JSON"},
    {"body_cut_in_a_text_not_utf8", "POST", "/api/set", "{\"name\": \"\xff", "malformed JSON"},
    {"set_value_an_object", "POST", "/api/set",
     "{\"name\": \"integration_time\", \"value\": {\"a\": 1}}", "expects a decimal integer"},
};

struct HostileMessage {
  const char* name;
  const char* text;
  const char* says;
};

const HostileMessage kHostileMessages[] = {
    {"ping_time_a_text", R"({"type":"ping","t":"x"})", "\"t\" must be a number"},
    {"type_a_number", R"({"type":5})", "\"type\" must be a text"},
    {"flow_window_a_text", R"({"type":"flow","window":"x"})", "\"window\" must be an integer"},
    {"flow_window_a_fraction", R"({"type":"flow","window":1.5})", "\"window\" must be an integer"},
    {"flow_window_too_large", R"({"type":"flow","window":4294967297})",
     "\"window\" must be an integer"},
    {"ping_time_beyond_double", R"({"type":"ping","t":1e999})", "expected a JSON object"},
    {"not_json", "ping", "expected a JSON object"},
    {"an_array", R"([{"type":"ping","t":1}])", "expected a JSON object"},
    {"no_type", R"({"t":1})", "\"type\" must be a text"},
    {"unknown_type", R"({"type":"reboot"})", "unknown message type"},
};

// The next text message of type "error", skipping the state messages.
bool nextError(viewtest::Socket& socket, std::string* message) {
  std::string text;
  for (int i = 0; i < 50 && socket.nextText(&text); ++i) {
    const json m = parsed(text);
    if (m.is_object() && m.value("type", "") == "error") {
      *message = m.value("message", "");
      return true;
    }
  }
  return false;
}

TEST_F(ViewTest, NoRequestEndsTheViewerAndTheRecordingStaysWhole) {
  start();
  viewtest::Socket socket;
  ASSERT_TRUE(socket.connect(viewer));
  const viewtest::Response started =
      viewtest::post(viewer, "/api/record", R"({"action": "start"})");
  ASSERT_EQ(started.status, 200u) << started.body;

  for (const Hostile& c : kHostile) {
    SCOPED_TRACE(c.name);
    viewtest::Request request;
    request.method = c.method;
    request.target = c.target;
    request.body = c.body;
    const viewtest::Response response = viewtest::send(viewer, request);
    const json body = parsed(response.body);
    ASSERT_FALSE(body.is_discarded()) << "not JSON: " << response.body;
    EXPECT_EQ(response.status, c.method == std::string("GET") ? 404u : 400u) << response.body;
    ASSERT_TRUE(body["error"]["message"].is_string()) << response.body;
    EXPECT_NE(body["error"]["message"].get<std::string>().find(c.says), std::string::npos)
        << response.body;
  }
  for (const HostileMessage& m : kHostileMessages) {
    SCOPED_TRACE(m.name);
    socket.sendText(m.text);
    std::string reason;
    ASSERT_TRUE(nextError(socket, &reason));
    EXPECT_NE(reason.find(m.says), std::string::npos) << reason;
  }
  // The socket lives on: the clock probe is still answered, frames come.
  socket.sendText(R"({"type": "ping", "t": 1})");
  viewtest::FrameMessage frame;
  EXPECT_TRUE(socket.nextFrame(&frame));
  bool pong = false;
  std::string text;
  for (int i = 0; i < 50 && !pong && socket.nextText(&text); ++i) {
    pong = parsed(text).value("type", "") == "pong";
  }
  EXPECT_TRUE(pong);

  stateOnceItHolds([](const json& state) { return state["recording"]["frames"].get<int>() >= 3; });
  const viewtest::Response stopped = viewtest::post(viewer, "/api/record", R"({"action": "stop"})");
  ASSERT_EQ(stopped.status, 200u) << stopped.body;
  const std::string file = parsed(stopped.body)["file"];
  EXPECT_GE(parsed(stopped.body)["frames"].get<int>(), 3);
  // Whole: under its own name, no temporary beside it, and it plays.
  for (const std::string& name : testfiles::filesIn(folder)) {
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
  }
  EXPECT_EQ(viewtest::moduleFrames(file, 2).size(), 2u) << file;
}

#if !defined(_WIN32)

// A raw connection that says nothing, as a hostile program opens them.
struct Raw {
  asio::io_context io;
  std::vector<std::unique_ptr<tcp::socket>> sockets;

  void open(uint16_t port, int count) {
    for (int i = 0; i < count; ++i) {
      auto s = std::make_unique<tcp::socket>(io);
      boost::system::error_code ec;
      s->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
      if (!ec) sockets.push_back(std::move(s));
    }
  }
  // Whether the server has closed this one (its read ends), waiting at
  // most `ms` milliseconds.
  bool closedByServer(tcp::socket& s, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    s.non_blocking(true);
    char byte;
    while (std::chrono::steady_clock::now() < until) {
      boost::system::error_code ec;
      s.read_some(asio::buffer(&byte, 1), ec);
      if (ec && ec != asio::error::would_block) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

TEST_F(ViewTest, ConnectionsWithoutTheTokenGoFirstAndSoon) {
  start();
  viewtest::Socket page;
  ASSERT_TRUE(page.connect(viewer));
  Raw raw;
  raw.open(viewer.port, 80);
  ASSERT_EQ(raw.sockets.size(), 80u);
  // Over the cap of 64: the oldest of those without the token are gone,
  // the page's socket and a request with the token are served.
  EXPECT_TRUE(raw.closedByServer(*raw.sockets.front(), 5000));
  EXPECT_EQ(viewtest::get(viewer, "/api/state").status, 200u);
  viewtest::FrameMessage frame;
  EXPECT_TRUE(page.nextFrame(&frame));
  // And one that never shows the token is ended in seconds, not the 30 s
  // of a connection that has.
  EXPECT_TRUE(raw.closedByServer(*raw.sockets.back(), 15000));
}

// The CPU time the viewer's network thread (its main thread) has used, in
// clock ticks.
long networkTicks(long long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

TEST_F(ViewTest, OutOfDescriptorsTheServerWaitsInsteadOfSpinning) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own checks open pipes: out of descriptors, they fail
  // first and end the program whatever the server does.
  GTEST_SKIP() << "no run out of descriptors under the address sanitizer";
#endif
  start({}, 24);
  Raw raw;
  raw.open(viewer.port, 40);
  // Some are taken until the descriptors run out; the rest wait in the
  // backlog while the server tries again now and then.
  const long before = networkTicks(viewer.process);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long after = networkTicks(viewer.process);
  ASSERT_GE(before, 0);
  const long perSecond = sysconf(_SC_CLK_TCK);
  // Spinning would take all of the two seconds.
  EXPECT_LT(after - before, perSecond / 2) << "ticks " << after - before << " of " << 2 * perSecond;
  EXPECT_NE(viewtest::viewerErrors(viewer).find("cannot take a connection"), std::string::npos)
      << viewtest::viewerErrors(viewer);
  raw.sockets.clear();
  // Once they are gone, the viewer serves again.
  const json state =
      stateOnceItHolds([](const json& s) { return s.is_object() && s.contains("frames"); });
  EXPECT_TRUE(state.contains("frames")) << state.dump();
}

// Every process's command line, as ps shows them.
std::vector<std::string> commandLines() {
  std::vector<std::string> lines;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return lines;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::string line = testfiles::readText(std::string("/proc/") + entry->d_name + "/cmdline");
    for (char& c : line) c = c == '\0' ? ' ' : c;
    if (!line.empty()) lines.push_back(line);
  }
  closedir(proc);
  return lines;
}

// kyvant with these arguments, to its end; its exit status (and, with
// `errors`, what it wrote to standard error).
int runKyvant(const std::vector<std::string>& args, std::string* errors = nullptr) {
  const std::string program = testfiles::programFolder() + "kyvant";
  const std::string errPath = viewtest::freshFolder("run_kyvant") + "/stderr";
  const pid_t child = fork();
  if (child == 0) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    close(err);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (errors != nullptr) *errors = testfiles::readText(errPath);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ValueCase {
  const char* name;
  const char* setting;  // as typed on the command line
  const char* json;     // as a page sends it
  const char* reason;   // "" when it passes the check
};

const ValueCase kValues[] = {
    {"integer_beyond_32_bits", "integration_time=4294967296",
     R"({"name": "integration_time", "value": 4294967296})",
     "is an unsigned 32-bit integer, 0 .. 4294967295"},
    {"integer_negative_for_unsigned", "integration_time=-1",
     R"({"name": "integration_time", "value": -1})", "is an unsigned 32-bit integer"},
    {"integer_beyond_64_bits", "integration_time=18446744073709551615",
     R"({"name": "integration_time", "value": 18446744073709551615})", "integer"},
    {"mode_number_beyond_32_bits", "frame_mode=4294967299",
     R"({"name": "frame_mode", "value": 4294967299})", "is a 32-bit integer"},
    {"real_denormal", "frame_rate=0.00000000000000000000000000000000000000001",
     R"({"name": "frame_rate", "value": 1e-41})", "is single-precision floating-point"},
    {"real_beyond_single", "frame_rate=1000000000000000000000000000000000000000",
     R"({"name": "frame_rate", "value": 1e39})", "is single-precision floating-point"},
    {"text_for_an_integer", "integration_time=many",
     R"({"name": "integration_time", "value": "many"})", "expects a decimal integer"},
    {"fraction_for_an_integer", "integration_time=1.5",
     R"({"name": "integration_time", "value": 1.5})", "expects a decimal integer"},
    {"outside_the_range_is_sent", "integration_time=25000",
     R"({"name": "integration_time", "value": 25000})", ""},
};

// The command line and the viewer refuse the same values with the same
// reason, and warn alike of a value outside the advertised range.
TEST_F(ViewTest, OneCheckOfValuesForTheCommandLineAndTheViewer) {
  start();
  for (const ValueCase& c : kValues) {
    SCOPED_TRACE(c.name);
    std::string errors;
    const int code = runKyvant({"set", c.setting}, &errors);
    const viewtest::Response response = viewtest::post(viewer, "/api/set", c.json);
    const json body = parsed(response.body);
    if (*c.reason != '\0') {
      EXPECT_EQ(code, 2) << errors;
      EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
      EXPECT_EQ(response.status, 400u) << response.body;
      const std::string message = body["error"]["message"].is_string()
                                      ? body["error"]["message"].get<std::string>()
                                      : response.body;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      continue;
    }
    // Sent all the same, with the same warning.
    EXPECT_NE(errors.find("outside the advertised range"), std::string::npos) << errors;
    ASSERT_TRUE(body.contains("warning")) << response.body;
    EXPECT_NE(errors.find(body["warning"].get<std::string>()), std::string::npos)
        << errors << " | " << body["warning"];
  }
}

bool waitForFile(const std::string& path) {
  for (int i = 0; i < 600; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A desktop opener of the test's own, first on the search path: it keeps
// what it was given and stays until the test lets it go, as a browser
// started by it would.
// clang-format off
constexpr const char* kFakeOpener = R"sh(#!/bin/sh
out="$KYVANT_TEST_OPENER"
printf '%s\n' "$@" > "$out.args"
cat "$1" > "$out.page"
stat -c %a "$1" "$(dirname "$1")" > "$out.modes"
: > "$out.ready"
i=0
while [ ! -e "$out.release" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done
)sh";
// clang-format on

TEST_F(ViewTest, OpenLeavesTheTokenOnNoCommandLine) {
  const std::string tools = viewtest::freshFolder("fake_opener");
  const std::string opener = tools + "/xdg-open";
  std::ofstream(opener) << kFakeOpener;
  chmod(opener.c_str(), 0755);
  const std::string out = tools + "/opener";
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (tools + ":" + path).c_str(), 1);
  setenv("KYVANT_TEST_OPENER", out.c_str(), 1);
  start({"--open"});
  setenv("PATH", path.c_str(), 1);
  unsetenv("KYVANT_TEST_OPENER");
  ASSERT_TRUE(waitForFile(out + ".ready")) << viewtest::viewerErrors(viewer);

  // While the opener runs: no process shows the token.
  for (const std::string& line : commandLines()) {
    EXPECT_EQ(line.find(viewer.token), std::string::npos) << line;
  }
  const std::string args = testfiles::readText(out + ".args");
  const std::string file = args.substr(0, args.find('\n'));
  EXPECT_EQ(args, file + "\n") << "one argument: " << args;
  EXPECT_EQ(file.substr(file.size() - 10), "/open.html") << file;
  // The page forwards to the address, and only its user may read it.
  EXPECT_NE(testfiles::readText(out + ".page").find(viewer.address), std::string::npos)
      << testfiles::readText(out + ".page");
  EXPECT_EQ(testfiles::readText(out + ".modes"), "600\n700\n");
  std::ofstream(out + ".release").put('\n');
  EXPECT_EQ(viewtest::stopViewer(&viewer), 0) << viewtest::viewerErrors(viewer);
  // Gone with the viewer.
  EXPECT_FALSE(std::filesystem::exists(file)) << file;
  EXPECT_FALSE(std::filesystem::exists(file.substr(0, file.size() - 10))) << file;
}

TEST_F(ViewTest, ListenTakesNoTextThatCouldBeACommand) {
  const std::string here = viewtest::freshFolder("listen_text");
  const std::string touched = here + "/touched";
  for (const std::string& listen : {"::1%';touch " + touched + ";'", "::1%$(touch " + touched + ")",
                                    std::string("localhost")}) {
    SCOPED_TRACE(listen);
    EXPECT_EQ(runKyvant({"view", "--open", "--out", here, "--listen", listen}), 2);
  }
  EXPECT_FALSE(std::filesystem::exists(touched));
}

#endif

}  // namespace
