// kyvant view's HTTP and WebSocket interface, spoken to with Beast's own
// clients as a browser would: who is refused, what is a bad request, a
// setting's round trip through the module, and the frame messages held
// against the module's own images of the same stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "acq_host.h"
#include "kyvant_control.h"
#include "test_files.h"
#include "viewer_client.h"

namespace {

using nlohmann::json;
using viewtest::Viewer;

// Every caller shares one root, so the name alone keeps folders apart: start() passes the test's
// name, and the frame tests put "streams_" before theirs.
std::string freshFolder(const std::string& name) {
  return testfiles::freshFolderIn(VIEW_TEST_TMP_DIR, name);
}

using testfiles::filesIn;

// With exceptions off, a body that is not JSON gives a discarded value. Looking up a key in that
// value still throws, which GoogleTest reports as a failure of the running test.
json parsed(const std::string& body) {
  return json::parse(body, nullptr, false);
}

// Each test runs a viewer process of its own. Starting it is left to the test rather than to
// SetUp, because some tests pass arguments or must record a stream first.
class ViewTest : public ::testing::Test {
 protected:
  // Returns void because ASSERT_TRUE needs that. A failed start ends this function only; the
  // calling test body goes on.
  void start(const std::vector<std::string>& args = {}) {
    // For a parameterized test the name holds a slash, as in "EndsCleanly/CtrlC", so its folder is
    // nested one level deeper.
    folder = freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(viewtest::startViewer(args, folder, &viewer)) << viewtest::viewerErrors(viewer);
  }
  void TearDown() override {
    // Process 0 counts as no viewer. TearDown also runs after a test that was skipped before
    // start(), and there is nothing to stop then.
    if (viewer.process == 0) return;
    // Every run ends as a person ends it, and must end cleanly.
    const int code = viewtest::stopViewer(&viewer);
    // After a forced end the exit status and the log say nothing about an orderly shutdown, so
    // neither is checked.
    if (code == viewtest::kEndedByForce) return;
    const std::string errors = viewtest::viewerErrors(viewer);
    EXPECT_EQ(code, 0) << errors;
    // The exit status alone would not show that the shutdown got as far as closing the camera;
    // this line in the error output does.
    EXPECT_NE(errors.find("device closed"), std::string::npos) << errors;
  }

  // The viewer's state once `holds` is true of it, or the last state seen
  // after ten seconds.
  template <typename Predicate>
  json stateOnceItHolds(Predicate holds) {
    json state;
    // 200 polls with 50 ms between them make the ten seconds; the time of the requests comes on
    // top. Running out is not reported here, so a caller that depends on the condition has to
    // check the returned state.
    for (int i = 0; i < 200; ++i) {
      state = parsed(viewtest::get(viewer, "/api/state").body);
      if (holds(state)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return state;
  }

  std::string folder;
  // Filled by start(). The port and token differ from run to run, so requests, cookies and
  // expected texts are built from this object and not from constants.
  Viewer viewer;
};

TEST_F(ViewTest, FirstLineIsTheAddressWithTheToken) {
  start();
  // rfind with start position 0 can match only at the very beginning, so this asks whether the
  // address starts with the prefix.
  EXPECT_EQ(viewer.address.rfind("http://127.0.0.1:", 0), 0u) << viewer.address;
  EXPECT_EQ(viewer.token.size(), 32u);
  EXPECT_EQ(viewer.token.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// One request and the status it must get. In `host` and `cookie`, null leaves the client's correct
// default and "" sends no such header; other text is sent after withPort has filled in PORT and
// TOKEN.
struct Refusal {
  const char* name;
  const char* target;
  const char* host;    // null: the right one
  const char* cookie;  // null: the run's token; "" none
  const char* origin;  // null: none
  unsigned status;
};

// The right host is 127.0.0.1:PORT; "PORT" in a case is replaced by it.
const Refusal kRefusals[] = {
    {"no_token", "/api/state", nullptr, "", nullptr, 403},
    {"no_token_page", "/", nullptr, "", nullptr, 403},
    {"no_token_script", "/assets/viewer.js", nullptr, "", nullptr, 403},
    {"wrong_token_in_address", "/?token=0123456789abcdef0123456789abcdef", nullptr, "", nullptr,
     403},
    {"wrong_token_in_cookie", "/api/state", nullptr,
     "kyvant_view_PORT=0123456789abcdef0123456789abcdef", nullptr, 403},
    {"token_of_another_port", "/api/state", nullptr, "kyvant_view_1=TOKEN", nullptr, 403},
    {"host_a_name", "/api/state", "attacker.example:PORT", nullptr, nullptr, 403},
    {"host_localhost", "/api/state", "localhost:PORT", nullptr, nullptr, 403},
    {"host_other_port", "/api/state", "127.0.0.1:1", nullptr, nullptr, 403},
    {"host_missing", "/api/state", "", nullptr, nullptr, 403},
    {"origin_other_site", "/api/state", nullptr, nullptr, "http://attacker.example", 403},
    {"allowed_by_cookie", "/api/state", nullptr, nullptr, nullptr, 200},
    {"allowed_with_own_origin", "/api/state", nullptr, nullptr, "http://127.0.0.1:PORT", 200},
    {"page_by_cookie", "/", nullptr, nullptr, nullptr, 200},
    {"unknown_address", "/nothing/here", nullptr, nullptr, nullptr, 404},
};

// Fills in the values known only once the viewer runs: with port 8080, "kyvant_view_PORT=00"
// becomes "kyvant_view_8080=00". A text without either word comes back unchanged.
std::string withPort(std::string text, const Viewer& viewer) {
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"PORT", std::to_string(viewer.port)},
        {"TOKEN", viewer.token}}) {
    // Each search starts again from the front, so the loop ends only because no value contains its
    // own key: the port is digits and the token lower-case hex, while the keys are capitals.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

TEST_F(ViewTest, RefusesRequestsWithoutTheTokenOrFromAnotherHost) {
  start();
  // One viewer answers the whole table. The rows expecting 200 come after refusals, so they also
  // show that a refused request does not shut out the next correct one.
  for (const Refusal& c : kRefusals) {
    SCOPED_TRACE(c.name);
    viewtest::Request request;
    request.target = c.target;
    // The default must be switched off even when nothing replaces it; otherwise the row
    // "host_missing" would still send the correct Host.
    if (c.host != nullptr) {
      request.defaultHost = false;
      if (*c.host != '\0') request.headers["Host"] = withPort(c.host, viewer);
    }
    // Browsers do not keep cookies apart by port, so the cookie's name carries the port. The row
    // "token_of_another_port" sends the right token under the name for port 1 and must still be
    // refused.
    if (c.cookie != nullptr) {
      request.withCookie = false;
      if (*c.cookie != '\0') request.headers["Cookie"] = withPort(c.cookie, viewer);
    }
    if (c.origin != nullptr) request.headers["Origin"] = withPort(c.origin, viewer);
    const viewtest::Response response = viewtest::send(viewer, request);
    EXPECT_EQ(response.status, c.status) << response.body;
    // A refusal must carry the JSON error object even where a page or script was asked for. The
    // body of the 404 row is not examined.
    if (c.status == 403) {
      EXPECT_TRUE(parsed(response.body)["error"]["message"].is_string()) << response.body;
    }
  }
}

// Follows a browser's first visit in two requests: the address with the token answers with a
// redirect to "/" and a cookie, and that cookie alone then opens the page.
TEST_F(ViewTest, TokenInTheAddressBecomesACookie) {
  start();
  viewtest::Request request;
  request.target = "/?token=" + viewer.token;
  request.withCookie = false;
  const viewtest::Response first = viewtest::send(viewer, request);
  ASSERT_EQ(first.status, 303u) << first.body;
  EXPECT_EQ(first.headers.at("location"), "/");
  const std::string cookie = first.headers.at("set-cookie");
  // The name and value must come first, directly followed by the semicolon that opens the
  // attributes. Without the semicolon in the comparison, a longer value starting with the token
  // would pass.
  EXPECT_EQ(cookie.rfind(viewtest::cookieHeader(viewer) + ";", 0), 0u) << cookie;
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

  viewtest::Request page;
  page.target = "/";
  // The client's own cookie is off, so the page can be granted only through the cookie the server
  // has just set.
  page.withCookie = false;
  // A browser sends back only the name and value, so the attributes from the first semicolon on
  // are cut off.
  page.headers["Cookie"] = cookie.substr(0, cookie.find(';'));
  const viewtest::Response second = viewtest::send(viewer, page);
  EXPECT_EQ(second.status, 200u);
  EXPECT_EQ(second.headers.at("content-type").rfind("text/html", 0), 0u);
}

TEST_F(ViewTest, WebSocketNeedsTheTokenToo) {
  start();
  const std::string wrong = "kyvant_view_" + std::to_string(viewer.port) + "=00";
  unsigned status = 0;
  for (const std::string& cookie : {std::string(), wrong}) {
    SCOPED_TRACE(cookie);
    viewtest::Socket refused;
    EXPECT_FALSE(refused.connect(viewer, cookie, &status));
    // A failed connect could also come from a dropped connection. Asking for the upgrade's HTTP
    // status shows that the server itself answered 403.
    EXPECT_EQ(viewtest::upgradeStatus(viewer, cookie), 403u);
  }
  EXPECT_EQ(viewtest::upgradeStatus(viewer, viewtest::cookieHeader(viewer)), 101u);
  viewtest::Socket allowed;
  ASSERT_TRUE(allowed.connect(viewer, viewtest::cookieHeader(viewer), &status));
  EXPECT_EQ(status, 101u);
  // The status 101 proves only the handshake. Frames are sent without being asked for, so one
  // whole frame shows that the accepted socket is really served.
  viewtest::FrameMessage frame;
  EXPECT_TRUE(allowed.nextFrame(&frame));
  EXPECT_TRUE(frame.valid);
}

// A request the viewer must turn down by itself. There is no status field because every row
// expects 400; a well-formed value that the device refuses gets 422 instead, as the setting's
// round trip shows.
struct BadRequest {
  const char* name;
  const char* target;
  const char* body;
  const char* says;  // part of the message
};

// The rows go from the outside in: text that is no JSON, JSON of the wrong shape, names that are
// no setting, then values of the wrong type for a known setting. The record rows repeat the first
// two for the other address.
const BadRequest kBadRequests[] = {
    {"not_json", "/api/set", "{\"name\": ", "malformed JSON"},
    {"not_an_object", "/api/set", "[1, 2]", "expected"},
    {"name_missing", "/api/set", "{\"value\": 1}", "expected"},
    {"value_missing", "/api/set", "{\"name\": \"integration_time\"}", "expected"},
    {"name_not_text", "/api/set", "{\"name\": 7, \"value\": 1}", "expected"},
    {"unknown_setting", "/api/set", "{\"name\": \"exposure\", \"value\": 1}",
     "unknown setting \"exposure\""},
    {"metadata_is_no_setting", "/api/set", "{\"name\": \"integration_time_range\", \"value\": 1}",
     "unknown setting"},
    {"text_for_an_integer", "/api/set", "{\"name\": \"integration_time\", \"value\": \"many\"}",
     "expects an integer"},
    {"fraction_for_an_integer", "/api/set", "{\"name\": \"integration_time\", \"value\": 1.5}",
     "expects an integer"},
    {"text_for_a_real", "/api/set", "{\"name\": \"frame_rate\", \"value\": \"fast\"}",
     "expects a floating-point number"},
    {"list_for_a_mode", "/api/set", "{\"name\": \"frame_mode\", \"value\": [1]}",
     "expects an integer or a name"},
    {"record_without_action", "/api/record", "{}", "expected"},
    {"record_unknown_action", "/api/record", "{\"action\": \"pause\"}", "expected"},
    {"record_not_json", "/api/record", "start", "malformed JSON"},
};

TEST_F(ViewTest, MalformedOrUnknownGetsA400WithAMessage) {
  start();
  for (const BadRequest& c : kBadRequests) {
    SCOPED_TRACE(c.name);
    const viewtest::Response response = viewtest::post(viewer, c.target, c.body);
    EXPECT_EQ(response.status, 400u) << response.body;
    const json body = parsed(response.body);
    ASSERT_TRUE(body["error"]["message"].is_string()) << response.body;
    // Only a part of the message is compared, so its wording may change around that part without
    // touching the table.
    EXPECT_NE(body["error"]["message"].get<std::string>().find(c.says), std::string::npos)
        << response.body;
  }
}

TEST_F(ViewTest, NoGetChangesAnything) {
  start();
  // Taken after the start, so files the viewer writes while starting are in both lists and do not
  // count as a change.
  const std::vector<std::string> before = filesIn(folder);
  // The queries spell out complete orders. If a GET were obeyed, it would leave a file in the
  // folder or the value 1000 in the setting, and the checks below look for both.
  for (const char* target :
       {"/api/set?name=integration_time&value=1000", "/api/snapshot", "/api/record?action=start"}) {
    SCOPED_TRACE(target);
    viewtest::Response response = viewtest::get(viewer, target);
    EXPECT_EQ(response.status, 405u) << response.body;
    EXPECT_EQ(response.headers["allow"], "POST");
  }
  // The POSTs of the page's files are refused likewise.
  EXPECT_EQ(viewtest::post(viewer, "/", "").status, 405u);
  EXPECT_EQ(filesIn(folder), before);
  const json params = parsed(viewtest::get(viewer, "/api/params").body);
  for (const json& p : params["params"]) {
    if (p["name"] == "integration_time") {
      // 1500 is the setting's default and 1000 what the GET asked for. A single value also comes
      // as an array.
      EXPECT_EQ(p["value"], json::array({1500}));
    }
  }
}

// The result points into `params`, so it is valid only until that document is destroyed or
// assigned again. Null when no parameter has the name.
const json* findParam(const json& params, const std::string& name) {
  for (const json& p : params["params"]) {
    if (p["name"] == name) return &p;
  }
  return nullptr;
}

TEST_F(ViewTest, SettingRoundTripThroughTheModule) {
  start();
  json params = parsed(viewtest::get(viewer, "/api/params").body);
  const json* integration = findParam(params, "integration_time");
  ASSERT_NE(integration, nullptr) << params.dump();
  EXPECT_EQ((*integration)["type"], "integer");
  EXPECT_EQ((*integration)["access"], "rw");
  // These limits choose the values used below: 1000 lies on a step of 100 and is accepted, while
  // 1050 falls between 1000 and 1100 and is refused.
  EXPECT_EQ((*integration)["range"],
            json({{"min", 0}, {"max", 20000}, {"step", 100}, {"default", 1500}}));
  EXPECT_EQ((*integration)["value"], json::array({1500}));
  const json* mode = findParam(params, "frame_mode");
  ASSERT_NE(mode, nullptr);
  // The mode can be written but not read, so its change is checked further down by the frames that
  // arrive and not by asking for the value.
  EXPECT_EQ((*mode)["access"], "wo");
  EXPECT_TRUE((*mode)["values"].is_array());

  viewtest::Response set =
      viewtest::post(viewer, "/api/set", R"({"name": "integration_time", "value": 1000})");
  ASSERT_EQ(set.status, 200u) << set.body;
  EXPECT_EQ(parsed(set.body)["value"], json::array({1000}));
  EXPECT_EQ(parsed(set.body)["values"]["integration_time"], json::array({1000}));
  params = parsed(viewtest::get(viewer, "/api/params").body);
  // Looked up afresh because `params` was just assigned; `integration` and `mode` from above no
  // longer point to anything valid.
  EXPECT_EQ((*findParam(params, "integration_time"))["value"], json::array({1000}));

  // Between two steps: the device refuses, the page gets the whole refusal.
  set = viewtest::post(viewer, "/api/set", R"({"name": "integration_time", "value": 1050})");
  ASSERT_EQ(set.status, 422u) << set.body;
  const json refusal = parsed(set.body)["error"];
  EXPECT_EQ(refusal["code"], 5326);
  EXPECT_EQ(refusal["name"], "H_ERR_FG_BAD_VALUE");
  EXPECT_FALSE(refusal["meaning"].get<std::string>().empty());
  EXPECT_TRUE(refusal["message"].is_string());
  EXPECT_EQ(refusal["advertised"], "0 .. 20000, step 100");
  params = parsed(viewtest::get(viewer, "/api/params").body);
  // The refused 1050 must leave the last accepted value in place, neither rounding to a
  // neighbouring step nor returning to the default.
  EXPECT_EQ((*findParam(params, "integration_time"))["value"], json::array({1000}));

  // A command parameter answers as the module answers it.
  set = viewtest::post(viewer, "/api/set", R"({"name": "do_send_reset", "value": 0})");
  // Either outcome is accepted, since the decision is the module's. What may not happen is a 400,
  // which would mean the viewer had not passed the command on.
  EXPECT_TRUE(set.status == 200u || set.status == 422u) << set.body;

  // The frame mode by name: the frames that follow are of that mode.
  set = viewtest::post(viewer, "/api/set", R"({"name": "frame_mode", "value": "XYZ"})");
  ASSERT_EQ(set.status, 200u) << set.body;
  viewtest::Socket socket;
  unsigned status = 0;
  ASSERT_TRUE(socket.connect(viewer, viewtest::cookieHeader(viewer), &status));
  viewtest::FrameMessage frame;
  // Frames of the previous mode may still arrive first, so up to 20 are read until one has mode 3.
  // nextFrame stands before the comparison because it fills `frame`.
  for (int i = 0; i < 20 && socket.nextFrame(&frame) && frame.mode != 3; ++i) {
  }
  EXPECT_EQ(frame.mode, 3);
  ASSERT_EQ(frame.channels.size(), 3u);
  // All bits set means that the frame has no point count, as the modes without coordinates send
  // it. An XYZ frame must carry a real count.
  EXPECT_NE(frame.points, 0xFFFFFFFFu);
}

// The images of every frame of a stream, through the module in this
// process, each channel's planes one after another.
using Channels = std::vector<std::vector<uint8_t>>;

// Gives the reference for the viewer's frames by reading the same file through the module without
// the viewer between. If loading, opening or grabbing fails, the list may be short or its frames
// empty, so callers check the size first.
std::vector<Channels> moduleFrames(const std::string& stream, int frames) {
  std::vector<Channels> out;
  std::string error;
  acq::Module* module = acq::loadModule("hAcqKyvant", &error);
  EXPECT_NE(module, nullptr) << error;
  if (module == nullptr) return out;
  acq::Instance* instance = nullptr;
  EXPECT_EQ(acq::openDevice(
                module, std::vector<std::string>{"device_type=15", "velstream_filename=" + stream},
                &instance),
            H_MSG_OK);
  for (int f = 0; f < frames && instance != nullptr; ++f) {
    acq::GrabData data;
    EXPECT_EQ(acq::grabData(module, instance, &data), H_MSG_OK);
    Channels channels;
    // `images` is one flat list and numChannel says how many planes belong to each channel, so
    // this index runs on across channels: counts of 1 and 3 take image 0, then images 1 to 3.
    size_t at = 0;
    for (int32_t count : data.numChannel) {
      std::vector<uint8_t> bytes;
      for (int32_t i = 0; i < count && at < data.images.size(); ++i, ++at) {
        const HostImage& image = data.images[at];
        // Width times height times the bytes per sample, which are 1, 2 or 4 by kind: a 4 by 2
        // image of 16-bit samples gives 16 bytes.
        const size_t size = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) *
                            (image.kind == H_IMAGE_BYTE                                  ? 1
                             : image.kind == H_IMAGE_UINT2 || image.kind == H_IMAGE_INT2 ? 2
                                                                                         : 4);
        const auto* pixels = static_cast<const uint8_t*>(image.pixel);
        bytes.insert(bytes.end(), pixels, pixels + size);
      }
      channels.push_back(std::move(bytes));
    }
    // Only now may the images go: the loop above has copied their pixels into vectors of its own.
    acq::releaseImages(&data.images);
    out.push_back(std::move(channels));
  }
  // The instance is closed through the module's code, so this has to come before the unload.
  if (instance != nullptr) acq::closeDevice(module, instance);
  acq::unloadModule(module);
  return out;
}

// Counts the samples above zero in a plane of signed 16-bit values, low byte first. The bytes 10
// 00 (hex) give 16 and count; 00 80 gives -32768 and does not, which is why the cast to int16_t
// comes before the comparison.
uint32_t pointsOf(const std::vector<uint8_t>& z) {
  uint32_t count = 0;
  for (size_t i = 0; i + 1 < z.size(); i += 2) {
    count += static_cast<int16_t>(z[i] | (z[i + 1] << 8)) > 0;
  }
  return count;
}

struct StreamCase {
  const char* name;
  uint32_t mode;
  // In the order in which the channels stand in the message; its length is also the expected
  // number of channels.
  std::vector<uint8_t> kinds;  // the frame message's kind codes
  int zChannel;                // -1 without XYZ
};

class ViewFrameTest : public ViewTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(ViewFrameTest, FrameBytesAreTheModulesImages) {
  const StreamCase& c = GetParam();
  // Kept apart from the folder that start() makes for the viewer, since the stream has to exist
  // before the viewer is started on it.
  const std::string streams = freshFolder(std::string("streams_") + c.name);
  const std::string stream = streams + "/scene.vstr";
  constexpr int kFrames = 12;
  ASSERT_EQ(kyvRecordStream(stream.c_str(), c.mode, kFrames, 40.0f), KYV_OK);
  // The reference is read completely, and the device closed again, before the viewer opens the
  // same file.
  const std::vector<Channels> expected = moduleFrames(stream, kFrames);
  ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames));
  start({"device_type=15", "velstream_filename=" + stream});

  viewtest::Socket socket;
  unsigned status = 0;
  ASSERT_TRUE(socket.connect(viewer, viewtest::cookieHeader(viewer), &status));
  for (int n = 0; n < 3; ++n) {
    viewtest::FrameMessage frame;
    ASSERT_TRUE(socket.nextFrame(&frame));
    ASSERT_TRUE(frame.valid);
    EXPECT_EQ(frame.mode, static_cast<int>(c.mode));
    ASSERT_EQ(frame.channels.size(), c.kinds.size());
    for (size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(frame.channels[i].kind, c.kinds[i]);
    Channels got;
    for (const viewtest::FrameChannel& channel : frame.channels) got.push_back(channel.data);
    // A stream loops and the viewer may join anywhere: the frame must be
    // one of the stream's, byte for byte, in every channel.
    int match = -1;
    for (size_t f = 0; f < expected.size(); ++f) {
      // Compares the number of channels, their sizes and every byte. Should two recorded frames be
      // equal, the later one is taken, which changes nothing because their point counts are equal
      // too.
      if (expected[f] == got) match = static_cast<int>(f);
    }
    EXPECT_GE(match, 0) << "frame " << frame.number << " is none of the module's frames";
    if (match >= 0 && c.zChannel >= 0) {
      // The count is worked out anew from the reference's Z plane, so the viewer's own counting is
      // tested and not only its copying.
      EXPECT_EQ(frame.points, pointsOf(expected[static_cast<size_t>(match)][c.zChannel]));
      EXPECT_GT(frame.points, 0u);
    } else {
      EXPECT_EQ(frame.points, 0xFFFFFFFFu);
    }
    EXPECT_GT(frame.grabTime, 0.0);
    // Both times are stamped by the viewer, and a frame cannot be sent before it was grabbed.
    EXPECT_GE(frame.sendTime, frame.grabTime);
  }
}

// In each row the second value is the mode given to the recorder and expected back in the
// messages. For XYZColor the index 2 selects the third channel, whose kind is 6.
INSTANTIATE_TEST_SUITE_P(Modes, ViewFrameTest,
                         ::testing::Values(StreamCase{"DistAmpColor", 5, {1, 2, 7}, -1},
                                           StreamCase{"XYZColor", 11, {4, 5, 6, 7}, 2},
                                           StreamCase{"DistAmpFlags", 2, {1, 2, 3}, -1}),
                         [](const ::testing::TestParamInfo<StreamCase>& row) {
                           return std::string(row.param.name);
                         });

// Two sockets on one viewer: a browser that does not read must neither hold up the other nor
// receive an endless backlog. It loses frames and is told so.
TEST_F(ViewTest, SeveralBrowsersAndASlowOneGetsTheNewestFrame) {
  start();
  viewtest::Socket quick, slow;
  unsigned status = 0;
  ASSERT_TRUE(quick.connect(viewer, viewtest::cookieHeader(viewer), &status));
  ASSERT_TRUE(slow.connect(viewer, viewtest::cookieHeader(viewer), &status));
  viewtest::FrameMessage a, b;
  ASSERT_TRUE(quick.nextFrame(&a));
  ASSERT_TRUE(slow.nextFrame(&b));
  // The slow one reads nothing for a while; the quick one reads on, in order.
  uint32_t last = a.number;
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(quick.nextFrame(&a));
    // Numbers must rise but may have gaps, because even the quick reader is not promised every
    // frame.
    EXPECT_GT(a.number, last);
    last = a.number;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // What the network held comes first; then the frames it missed show.
  viewtest::FrameMessage later;
  bool skippedShown = false;
  for (int i = 0; i < 200 && !skippedShown; ++i) {
    ASSERT_TRUE(slow.nextFrame(&later));
    // Messages buffered before the reader fell behind still say 0, so the count shows up only
    // after some reads; 200 bounds the search.
    skippedShown = later.skipped > 0;
  }
  EXPECT_TRUE(skippedShown);
  std::string text;
  bool stateSeen = false;
  // State messages share the socket with the frames. Having lost frames, the slow reader must
  // still get one within 20 texts.
  for (int i = 0; i < 20 && !stateSeen && slow.nextText(&text); ++i) {
    stateSeen = parsed(text).value("type", "") == "state";
  }
  EXPECT_TRUE(stateSeen);
}

// A camera slower than the grab timeout: the state says so with the whole
// refusal, the viewer keeps serving, and the frames come back with the rate.
TEST_F(ViewTest, GrabTimeoutIsShownAndPasses) {
  start();
  ASSERT_EQ(viewtest::post(viewer, "/api/set", R"({"name": "grab_timeout", "value": 100})").status,
            200u);
  // One frame a second leaves about 1000 ms between frames against a timeout of 100, so grabs run
  // out. At the rate of 40 set later the gap is 25 ms and they succeed again.
  ASSERT_EQ(viewtest::post(viewer, "/api/set", R"({"name": "frame_rate", "value": 1})").status,
            200u);
  const json failing = stateOnceItHolds([](const json& state) { return state["failing"] == true; });
  // The wait returns its last state even if the failure never showed, so the condition is asserted
  // before the details are read.
  ASSERT_EQ(failing["failing"], true) << failing.dump();
  EXPECT_EQ(failing["error"]["kind"], "timeout");
  EXPECT_EQ(failing["error"]["code"], 5322);
  EXPECT_EQ(failing["error"]["name"], "H_ERR_FG_TIMEOUT");
  EXPECT_EQ(failing["cameraRate"], 1.0);
  ASSERT_EQ(viewtest::post(viewer, "/api/set", R"({"name": "frame_rate", "value": 40})").status,
            200u);
  const json recovered =
      stateOnceItHolds([](const json& state) { return state["failing"] == false; });
  EXPECT_EQ(recovered["failing"], false) << recovered.dump();
  // Unlike `failing`, the number of failures is not reset by the recovery.
  EXPECT_GT(recovered["failures"].get<int>(), 0);
}

TEST_F(ViewTest, ClockProbeAnswersWithTheServersTime) {
  start();
  viewtest::Socket socket;
  unsigned status = 0;
  ASSERT_TRUE(socket.connect(viewer, viewtest::cookieHeader(viewer), &status));
  socket.sendText(R"({"type": "ping", "t": 1234.5})");
  socket.sendText("not json at all");
  std::string text;
  json pong;
  // Other texts, such as the state, arrive on the same socket, so up to 20 are read to find the
  // answer. The line that is not JSON gets no reply of its own here; it must only not cost the
  // pong.
  for (int i = 0; i < 20 && socket.nextText(&text); ++i) {
    pong = parsed(text);
    if (pong.value("type", "") == "pong") break;
  }
  ASSERT_EQ(pong.value("type", ""), "pong");
  // The sender's time comes back unchanged, so a page can work out the round trip without
  // remembering what it sent.
  EXPECT_EQ(pong["t"], 1234.5);
  // The bound fits milliseconds since the Unix epoch. A time in seconds would be about a thousand
  // times smaller and fail.
  EXPECT_GT(pong["server"].get<double>(), 1.6e12);
}

TEST_F(ViewTest, SnapshotAndRecordingNeverOverwrite) {
  start();
  viewtest::Socket socket;
  unsigned status = 0;
  ASSERT_TRUE(socket.connect(viewer, viewtest::cookieHeader(viewer), &status));
  viewtest::FrameMessage frame;
  // Waits until the viewer has a frame, so that the snapshots below have something to store.
  ASSERT_TRUE(socket.nextFrame(&frame));

  const viewtest::Response first = viewtest::post(viewer, "/api/snapshot", "");
  // Sent directly after the first, so the two may fall within the same second and still need
  // different folders. An empty body and an empty object are both accepted.
  const viewtest::Response second = viewtest::post(viewer, "/api/snapshot", "{}");
  ASSERT_EQ(first.status, 200u) << first.body;
  ASSERT_EQ(second.status, 200u) << second.body;
  const std::string a = parsed(first.body)["folder"], b = parsed(second.body)["folder"];
  EXPECT_NE(a, b);
  for (const std::string& snapshot : {a, b}) {
    const std::vector<std::string> files = filesIn(snapshot);
    EXPECT_GE(files.size(), 2u);
    bool distance = false;
    for (const std::string& f : files)
      distance = distance || f.find("_distance.") != std::string::npos;
    EXPECT_TRUE(distance) << snapshot;
  }

  std::vector<std::string> recordings;
  for (int r = 0; r < 2; ++r) {
    const viewtest::Response started =
        viewtest::post(viewer, "/api/record", R"({"action": "start"})");
    ASSERT_EQ(started.status, 200u) << started.body;
    // A second start while one recording runs is a conflict and must not begin another file.
    EXPECT_EQ(viewtest::post(viewer, "/api/record", R"({"action": "start"})").status, 409u);
    // Until the figures show frames in the file (bounded).
    stateOnceItHolds(
        [](const json& state) { return state["recording"]["frames"].get<int>() >= 3; });
    const viewtest::Response stopped =
        viewtest::post(viewer, "/api/record", R"({"action": "stop"})");
    ASSERT_EQ(stopped.status, 200u) << stopped.body;
    const json answer = parsed(stopped.body);
    // Holds only because the wait above let three frames reach the file before the stop was sent.
    EXPECT_GE(answer["frames"].get<int>(), 3);
    recordings.push_back(answer["file"]);
  }
  EXPECT_NE(recordings[0], recordings[1]);
  for (const std::string& file : recordings) {
    std::error_code ignored;
    EXPECT_GT(std::filesystem::file_size(file, ignored), 24u) << file;
  }
  // What was written plays back through the module.
  const std::vector<Channels> played = moduleFrames(recordings[0], 2);
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].size(), 2u);  // DistAmp: distance and amplitude
}

class ViewStopTest : public ViewTest, public ::testing::WithParamInterface<bool> {};

// Stops the viewer while a browser is connected and receiving, which is harder than stopping an
// idle one: the open socket must not keep the process alive.
TEST_P(ViewStopTest, EndsCleanly) {
#if defined(_WIN32)
  GTEST_SKIP() << "no console control events under Wine";
#endif
  const bool terminate = GetParam();
  start();
  viewtest::Socket socket;
  unsigned status = 0;
  ASSERT_TRUE(socket.connect(viewer, viewtest::cookieHeader(viewer), &status));
  viewtest::FrameMessage frame;
  ASSERT_TRUE(socket.nextFrame(&frame));
  const int code = viewtest::stopViewer(&viewer, terminate);
  const std::string errors = viewtest::viewerErrors(viewer);
  EXPECT_EQ(code, 0) << errors;
  // The log names the signal that arrived, so the two ways of stopping cannot be mistaken for each
  // other.
  EXPECT_NE(errors.find(terminate ? "stopped by SIGTERM" : "stopped by Ctrl-C"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("device closed"), std::string::npos) << errors;
  // The socket learns that the server is gone.
  bool open = true;
  // Frames already on their way can still be read after the viewer has ended, so reading goes on
  // until it fails, at most 100 times.
  for (int i = 0; i < 100 && open; ++i) open = socket.nextFrame(&frame, 5000);
  EXPECT_FALSE(open);
}

INSTANTIATE_TEST_SUITE_P(Signals, ViewStopTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           // GoogleTest allows only letters, digits and underscores in such names,
                           // and they must differ from each other.
                           return std::string(row.param ? "SIGTERM" : "CtrlC");
                         });

}  // namespace
