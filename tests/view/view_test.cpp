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
#include "view_fixture.h"
#include "viewer_client.h"

namespace {

using nlohmann::json;
using testfiles::filesIn;
using viewtest::Channels;
using viewtest::freshFolder;
using viewtest::moduleFrames;
using viewtest::parsed;
using viewtest::Viewer;
using viewtest::ViewTest;

// The token stands behind the '#': a browser keeps that part of an address to itself, so opening
// the page does not put the token into the request.
TEST_F(ViewTest, FirstLineIsTheAddressWithTheToken) {
  start();
  // rfind with start 0 can only match at the very beginning, so this asks for the prefix and
  // nothing else.
  EXPECT_EQ(viewer.address.rfind("http://127.0.0.1:", 0), 0u) << viewer.address;
  EXPECT_EQ(viewer.address,
            "http://127.0.0.1:" + std::to_string(viewer.port) + "/#token=" + viewer.token);
  // The alphabet checked below matters to withPort as well: a token of lowercase hex digits can
  // hold neither "PORT" nor "TOKEN".
  EXPECT_EQ(viewer.token.size(), 32u);
  EXPECT_EQ(viewer.token.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// How the server wires the access decision (the decision itself has its
// own table in access_test.cpp): the token only in the Authorization
// header or the WebSocket subprotocol, never from a cookie or the address.
struct Wiring {
  // Shown by SCOPED_TRACE when the row fails.
  const char* name;
  const char* target;
  const char* authorization;  // null: "Bearer TOKEN"; "" none
  const char* cookie;         // null: none
  // The status the server has to answer with; a 403 row must also bring a JSON error message.
  unsigned status;
};

// "TOKEN" and "PORT" in a case are replaced by the run's.
const Wiring kWirings[] = {
    {"api_with_bearer", "/api/state", nullptr, nullptr, 200},
    {"api_without_token", "/api/state", "", nullptr, 403},
    {"api_with_token_in_query", "/api/state?token=TOKEN", "", nullptr, 403},
    {"api_with_the_old_cookie", "/api/state", "", "kyvant_view_PORT=TOKEN", 403},
    {"api_with_token_tail", "/api/state", "Bearer TOKEN0", nullptr, 403},
    {"page_without_token", "/", "", nullptr, 200},
    {"script_without_token", "/assets/viewer.js", "", nullptr, 200},
    {"unknown_without_token", "/nothing/here", "", nullptr, 403},
    {"unknown_with_token", "/nothing/here", nullptr, nullptr, 404},
    // Once an open redirect: the path is a path, never a place to go.
    {"double_slash_path", "//evil.example/?token=TOKEN", "", nullptr, 403},
    {"double_slash_path_with_token", "//evil.example/", nullptr, nullptr, 404},
};

// Fills in a row's placeholders with this run's values; the text is taken by value, so the table
// stays as it is. With port 40123, "kyvant_view_PORT=TOKEN" becomes "kyvant_view_40123=" and the
// token. A text without placeholders comes back unchanged.
std::string withPort(std::string text, const Viewer& viewer) {
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"PORT", std::to_string(viewer.port)},
        {"TOKEN", viewer.token}}) {
    // The search goes on one character after the last hit, inside the text just put in. That ends
    // because digits and lowercase hex never contain an uppercase key.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

// Each row sends one request of its own, so no row depends on what an earlier one was answered.
TEST_F(ViewTest, TokenOnlyInTheAuthorizationHeader) {
  start();
  EXPECT_EQ(viewer.address.find("?"), std::string::npos) << viewer.address;
  for (const Wiring& c : kWirings) {
    SCOPED_TRACE(c.name);
    viewtest::Request request;
    request.target = withPort(c.target, viewer);
    // Null leaves the request's own bearer header in place, and "" sends no such header at all.
    // "Bearer TOKEN0" is the right token with one character more, so a comparison that looked only
    // at the beginning would answer 200 here instead of 403.
    if (c.authorization != nullptr) {
      request.withToken = false;
      if (*c.authorization != '\0') {
        request.headers["Authorization"] = withPort(c.authorization, viewer);
      }
    }
    if (c.cookie != nullptr) request.headers["Cookie"] = withPort(c.cookie, viewer);
    const viewtest::Response response = viewtest::send(viewer, request);
    EXPECT_EQ(response.status, c.status) << response.body;
    // Holds for every row, the accepted ones too: no answer sends the browser elsewhere or hands
    // it a cookie. The names are in lower case because send() stores them that way.
    EXPECT_EQ(response.headers.count("location"), 0u);
    EXPECT_EQ(response.headers.count("set-cookie"), 0u);
    if (c.status == 403) {
      EXPECT_TRUE(parsed(response.body)["error"]["message"].is_string()) << response.body;
    }
  }
}

// Each refused offer is made twice: once through Beast's client, which must fail to connect, and
// once as a plain request, because Socket::connect leaves the status at 0 when the handshake is
// declined and only upgrade() can show the 403.
TEST_F(ViewTest, WebSocketTakesTheTokenAsSubprotocol) {
  start();
  const std::string key = "Sec-WebSocket-Protocol";
  // The offers are no subprotocol, the protocol without a token, a token that is far too short,
  // and the right token with one digit added.
  for (const std::string& offered :
       {std::string(), std::string("kyvant"), std::string("kyvant, kyvant-token.00"),
        "kyvant, kyvant-token." + viewer.token + "0"}) {
    SCOPED_TRACE(offered);
    viewtest::Socket refused;
    unsigned status = 0;
    EXPECT_FALSE(refused.connect(viewer, offered, &status));
    std::map<std::string, std::string> headers;
    // No offer means no header; an empty header would be a different request.
    if (!offered.empty()) headers[key] = offered;
    EXPECT_EQ(viewtest::upgrade(viewer, headers).status, 403u);
  }
  // A cookie with the token opens nothing.
  EXPECT_EQ(viewtest::upgrade(viewer, {{"Cookie", "kyvant_view_" + std::to_string(viewer.port) +
                                                      "=" + viewer.token}})
                .status,
            403u);
  // A program may send the header instead.
  EXPECT_EQ(viewtest::upgrade(viewer, {{"Authorization", viewtest::bearer(viewer)}}).status, 101u);
  // The client offers two subprotocols and the server must pick the plain one. Naming the other
  // would send the token back in the answer.
  const viewtest::Response shaken =
      viewtest::upgrade(viewer, {{key, viewtest::tokenProtocols(viewer)}});
  EXPECT_EQ(shaken.status, 101u);
  EXPECT_EQ(shaken.headers.count("sec-websocket-protocol")
                ? shaken.headers.at("sec-websocket-protocol")
                : "",
            "kyvant");
  viewtest::Socket allowed;
  unsigned status = 0;
  std::string protocol;
  ASSERT_TRUE(allowed.connect(viewer, viewtest::tokenProtocols(viewer), &status, &protocol));
  EXPECT_EQ(status, 101u);
  EXPECT_EQ(protocol, "kyvant");
  viewtest::FrameMessage frame;
  // Nothing has been sent on the socket since the handshake, so the frames come without being
  // asked for.
  EXPECT_TRUE(allowed.nextFrame(&frame));
  EXPECT_TRUE(frame.valid);
}

// One POST that must be answered with 400, and a piece of the message that tells which check
// turned it down.
struct BadRequest {
  const char* name;
  const char* target;
  const char* body;
  // Looked for anywhere in the message, so the wording around it may change without breaking the
  // row.
  const char* says;  // part of the message
};

// The rows go from the outside in: text that is no JSON, JSON of the wrong shape, a name that is
// no setting, and last a value of the wrong type for a setting that exists. Every row goes out
// with the valid token, so the 400 comes from the body and not from the access check.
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
     "expects a decimal integer"},
    {"fraction_for_an_integer", "/api/set", "{\"name\": \"integration_time\", \"value\": 1.5}",
     "expects a decimal integer"},
    {"text_for_a_real", "/api/set", "{\"name\": \"frame_rate\", \"value\": \"fast\"}",
     "expects a decimal floating-point number"},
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
    // ASSERT and not EXPECT, because get<std::string>() on the next line throws when the message
    // is anything but text.
    ASSERT_TRUE(body["error"]["message"].is_string()) << response.body;
    EXPECT_NE(body["error"]["message"].get<std::string>().find(c.says), std::string::npos)
        << response.body;
  }
}

// The targets carry in their query what a POST would carry in its body, so a server that read the
// query would change a setting, write a file or start recording. The 405, the unchanged file list
// and the unchanged value are checked separately.
TEST_F(ViewTest, NoGetChangesAnything) {
  start();
  const std::vector<std::string> before = filesIn(folder);
  for (const char* target :
       {"/api/set?name=integration_time&value=1000", "/api/snapshot", "/api/record?action=start"}) {
    SCOPED_TRACE(target);
    viewtest::Response response = viewtest::get(viewer, target);
    EXPECT_EQ(response.status, 405u) << response.body;
    // A missing header reads as empty text here and fails the comparison.
    EXPECT_EQ(response.headers["allow"], "POST");
  }
  // The POSTs of the page's files are refused likewise.
  EXPECT_EQ(viewtest::post(viewer, "/", "").status, 405u);
  EXPECT_EQ(filesIn(folder), before);
  // Had the GET above set the value, 1000 would stand here instead of the 1500 the viewer started
  // with.
  const json params = parsed(viewtest::get(viewer, "/api/params").body);
  for (const json& p : params["params"]) {
    if (p["name"] == "integration_time") {
      EXPECT_EQ(p["value"], json::array({1500}));
    }
  }
}

// Gives a pointer into params, not a copy: it holds only until params is assigned again or goes
// away, so a fresh answer needs a fresh lookup. Null when no entry has the name.
const json* findParam(const json& params, const std::string& name) {
  for (const json& p : params["params"]) {
    if (p["name"] == name) return &p;
  }
  return nullptr;
}

// The steps build on each other: the value starts at 1500, is set to 1000, and must still be 1000
// after 1050 was refused. Reordering them changes what the later checks expect.
TEST_F(ViewTest, SettingRoundTripThroughTheModule) {
  start();
  json params = parsed(viewtest::get(viewer, "/api/params").body);
  const json* integration = findParam(params, "integration_time");
  ASSERT_NE(integration, nullptr) << params.dump();
  EXPECT_EQ((*integration)["type"], "integer");
  EXPECT_EQ((*integration)["access"], "rw");
  // The bounds and the step explain the two values used below: 1000 is ten steps of 100 above 0,
  // while 1050 lies between 1000 and 1100.
  EXPECT_EQ((*integration)["range"],
            json({{"min", 0}, {"max", 20000}, {"step", 100}, {"default", 1500}}));
  EXPECT_EQ((*integration)["value"], json::array({1500}));
  const json* mode = findParam(params, "frame_mode");
  ASSERT_NE(mode, nullptr);
  // The mode can be written but not read back, so the end of this test learns from the frames
  // themselves whether it took effect.
  EXPECT_EQ((*mode)["access"], "wo");
  EXPECT_TRUE((*mode)["values"].is_array());

  viewtest::Response set =
      viewtest::post(viewer, "/api/set", R"({"name": "integration_time", "value": 1000})");
  ASSERT_EQ(set.status, 200u) << set.body;
  // The answer carries the new value twice, as "value" and under the setting's name in "values";
  // both must be what was set. The separate GET that follows shows that it also stays.
  EXPECT_EQ(parsed(set.body)["value"], json::array({1000}));
  EXPECT_EQ(parsed(set.body)["values"]["integration_time"], json::array({1000}));
  params = parsed(viewtest::get(viewer, "/api/params").body);
  EXPECT_EQ((*findParam(params, "integration_time"))["value"], json::array({1000}));

  // Between two steps: the device refuses, the page gets the whole refusal.
  set = viewtest::post(viewer, "/api/set", R"({"name": "integration_time", "value": 1050})");
  // 422 and not 400: 1050 is a proper integer for a known setting, so the request itself is in
  // order and only the device turns it down.
  ASSERT_EQ(set.status, 422u) << set.body;
  const json refusal = parsed(set.body)["error"];
  EXPECT_EQ(refusal["code"], 5326);
  EXPECT_EQ(refusal["name"], "H_ERR_FG_BAD_VALUE");
  EXPECT_FALSE(refusal["meaning"].get<std::string>().empty());
  EXPECT_TRUE(refusal["message"].is_string());
  EXPECT_EQ(refusal["advertised"], "0 .. 20000, step 100");
  // A refused value must leave the earlier one standing.
  params = parsed(viewtest::get(viewer, "/api/params").body);
  EXPECT_EQ((*findParam(params, "integration_time"))["value"], json::array({1000}));

  // A command parameter answers as the module answers it.
  set = viewtest::post(viewer, "/api/set", R"({"name": "do_send_reset", "value": 0})");
  // Both the device's yes and its no are fine here; what may not come is a 400, which would mean
  // the viewer did not take the name or the value as a request at all.
  EXPECT_TRUE(set.status == 200u || set.status == 422u) << set.body;

  // The frame mode by name: the frames that follow are of that mode.
  set = viewtest::post(viewer, "/api/set", R"({"name": "frame_mode", "value": "XYZ"})");
  ASSERT_EQ(set.status, 200u) << set.body;
  viewtest::Socket socket;
  ASSERT_TRUE(socket.connect(viewer));
  viewtest::FrameMessage frame;
  // Frames grabbed before the change may still arrive first, so up to 20 are read until one has
  // mode 3, the number that belongs to "XYZ". The check after the loop decides, since the loop
  // also ends when no frame comes.
  for (int i = 0; i < 20 && socket.nextFrame(&frame) && frame.mode != 3; ++i) {
  }
  EXPECT_EQ(frame.mode, 3);
  ASSERT_EQ(frame.channels.size(), 3u);
  // 0xFFFFFFFF stands for "no point count", as the modes without XYZ send it; with a z channel
  // there has to be a real count.
  EXPECT_NE(frame.points, 0xFFFFFFFFu);
}

// Counts the points the test's own way, to hold against the number in the frame message: a pixel
// is a point when its z is above 0. The bytes are 16-bit values, low byte first; an empty image
// gives 0, and a single byte left over at the end is not read.
uint32_t pointsOf(const std::vector<uint8_t>& z) {
  uint32_t count = 0;
  for (size_t i = 0; i + 1 < z.size(); i += 2) {
    // The cast brings back the sign. The bytes FF FF are -1 and do not count; without the cast
    // they would be 65535 and would. The bytes 01 00 are 1 and count.
    count += static_cast<int16_t>(z[i] | (z[i + 1] << 8)) > 0;
  }
  return count;
}

// One frame mode to record, serve and compare.
struct StreamCase {
  // Becomes part of the test's name, where googletest takes only letters, digits and underscores,
  // and part of the folder's name.
  const char* name;
  // Handed to the recorder and expected again in every frame message.
  uint32_t mode;
  std::vector<uint8_t> kinds;  // the frame message's kind codes
  int zChannel;                // -1 without XYZ
};

// WithParamInterface adds the parameter to the existing fixture; deriving from TestWithParam as
// well would bring in a second testing::Test base.
class ViewFrameTest : public ViewTest, public ::testing::WithParamInterface<StreamCase> {};

// The same file goes two ways: the module reads it directly for the expected images, and the
// viewer plays it and sends them over the WebSocket. Both must end in the same bytes. The stream
// has to be recorded before start(), since the viewer is given its name on the command line.
TEST_P(ViewFrameTest, FrameBytesAreTheModulesImages) {
  const StreamCase& c = GetParam();
  const std::string streams = freshFolder(std::string("streams_") + c.name);
  const std::string stream = streams + "/scene.vstr";
  constexpr int kFrames = 12;
  ASSERT_EQ(kyvRecordStream(stream.c_str(), c.mode, kFrames, 40.0f), KYV_OK);
  const std::vector<Channels> expected = moduleFrames(stream, kFrames);
  // With fewer expected frames, a correct frame from the viewer could be taken for a foreign one.
  ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames));
  start({"device_type=15", "velstream_filename=" + stream});

  viewtest::Socket socket;
  ASSERT_TRUE(socket.connect(viewer));
  for (int n = 0; n < 3; ++n) {
    viewtest::FrameMessage frame;
    ASSERT_TRUE(socket.nextFrame(&frame));
    ASSERT_TRUE(frame.valid);
    EXPECT_EQ(frame.mode, static_cast<int>(c.mode));
    // The kinds are compared by position below, so the number of channels has to be right before
    // the loop indexes them.
    ASSERT_EQ(frame.channels.size(), c.kinds.size());
    for (size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(frame.channels[i].kind, c.kinds[i]);
    // Only the image bytes go in, in the order of the message; the comparison then covers the
    // number of channels, their sizes and every byte at once.
    Channels got;
    for (const viewtest::FrameChannel& channel : frame.channels) got.push_back(channel.data);
    // A stream loops and the viewer may join anywhere: the frame must be
    // one of the stream's, byte for byte, in every channel.
    int match = -1;
    // The loop does not stop at the first hit. That does no harm: frames that compare equal have
    // equal z images, so the point count is the same whichever index is kept.
    for (size_t f = 0; f < expected.size(); ++f) {
      if (expected[f] == got) match = static_cast<int>(f);
    }
    EXPECT_GE(match, 0) << "frame " << frame.number << " is none of the module's frames";
    // For XYZColor the z image is channel 2 of the matched frame, and the count in the message
    // must be the one pointsOf finds there. The modes without XYZ must send the "no count" value.
    if (match >= 0 && c.zChannel >= 0) {
      EXPECT_EQ(frame.points, pointsOf(expected[static_cast<size_t>(match)][c.zChannel]));
      EXPECT_GT(frame.points, 0u);
    } else {
      EXPECT_EQ(frame.points, 0xFFFFFFFFu);
    }
    EXPECT_GT(frame.grabTime, 0.0);
    // Both times come in the message itself, so the clock of the test plays no part.
    EXPECT_GE(frame.sendTime, frame.grabTime);
  }
}

// Each row's kinds stand in the order of the channels in the message. XYZColor has {4, 5, 6, 7}
// with z at index 2, which is kind 6.
INSTANTIATE_TEST_SUITE_P(Modes, ViewFrameTest,
                         ::testing::Values(StreamCase{"DistAmpColor", 5, {1, 2, 7}, -1},
                                           StreamCase{"XYZColor", 11, {4, 5, 6, 7}, 2},
                                           StreamCase{"DistAmpFlags", 2, {1, 2, 3}, -1}),
                         [](const ::testing::TestParamInfo<StreamCase>& row) {
                           // Gives names such as
                           // Modes/ViewFrameTest.FrameBytesAreTheModulesImages/XYZColor instead of
                           // a running number.
                           return std::string(row.param.name);
                         });

// A stream holds the frame mode it was recorded in: another one is
// refused with kyvant grab's message, and the frames go on as they were.
TEST_F(ViewTest, StreamRefusesAFrameModeItDoesNotHold) {
  const std::string streams = freshFolder("streams_mode");
  const std::string stream = streams + "/distamp.vstr";
  // Frame mode 1 with two channels; the request further down asks for XYZ, which these frames do
  // not contain.
  ASSERT_EQ(kyvRecordStream(stream.c_str(), 1, 8, 40.0f), KYV_OK);
  start({"device_type=15", "velstream_filename=" + stream});
  viewtest::Socket socket;
  ASSERT_TRUE(socket.connect(viewer));
  viewtest::FrameMessage frame;
  ASSERT_TRUE(socket.nextFrame(&frame));
  // The mode is fixed before the request, so that a later 1 means "unchanged".
  ASSERT_EQ(frame.mode, 1);
  const viewtest::Response set =
      viewtest::post(viewer, "/api/set", R"({"name": "frame_mode", "value": "XYZ"})");
  ASSERT_EQ(set.status, 422u) << set.body;
  const json answer = parsed(set.body);
  EXPECT_EQ(answer["error"]["kind"], "mode not held");
  EXPECT_NE(answer["error"]["message"].get<std::string>().find(
                "was asked for, but the stream holds frames of frame mode 1"),
            std::string::npos)
      << set.body;
  // The refusal also names the mode that is still in force, beside the error.
  EXPECT_EQ(answer["mode"], 1);
  // The frames that follow are still the stream's own.
  for (int i = 0; i < 5; ++i) {
    // The same socket is read on: the refusal may neither close it nor change the frames on it.
    ASSERT_TRUE(socket.nextFrame(&frame));
    EXPECT_EQ(frame.mode, 1);
    EXPECT_EQ(frame.channels.size(), 2u);
  }
  EXPECT_EQ(parsed(viewtest::get(viewer, "/api/state").body)["mode"], 1);
  // The mode it holds is accepted.
  EXPECT_EQ(viewtest::post(viewer, "/api/set", R"({"name": "frame_mode", "value": 1})").status,
            200u);
}

// Two sockets on one viewer, of which one stops reading. The reader that keeps up must not suffer
// from it, and the other must find newer frames, with the number it missed, instead of the whole
// backlog.
TEST_F(ViewTest, SeveralBrowsersAndASlowOneGetsTheNewestFrame) {
  start();
  viewtest::Socket quick, slow;
  ASSERT_TRUE(quick.connect(viewer));
  ASSERT_TRUE(slow.connect(viewer));
  viewtest::FrameMessage a, b;
  ASSERT_TRUE(quick.nextFrame(&a));
  ASSERT_TRUE(slow.nextFrame(&b));
  // The slow one reads nothing for a while; the quick one reads on, in order.
  uint32_t last = a.number;
  // The numbers must grow but may have gaps: the rule is the order, not that no frame is left out.
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(quick.nextFrame(&a));
    EXPECT_GT(a.number, last);
    last = a.number;
  }
  // The slow socket gets two more seconds without a read, so that more is sent than the buffers on
  // the way can hold.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // What the network held comes first; then the frames it missed show.
  viewtest::FrameMessage later;
  bool skippedShown = false;
  // Frames already under way when the reader stopped are read first, in their old order. The first
  // one sent after a gap carries a count above 0, and 200 frames bound the search for it.
  for (int i = 0; i < 200 && !skippedShown; ++i) {
    ASSERT_TRUE(slow.nextFrame(&later));
    skippedShown = later.skipped > 0;
  }
  EXPECT_TRUE(skippedShown);
  std::string text;
  bool stateSeen = false;
  // While nextFrame was reading, it put the text messages aside; nextText hands those out first,
  // so a state message from that time counts too.
  for (int i = 0; i < 20 && !stateSeen && slow.nextText(&text); ++i) {
    stateSeen = parsed(text).value("type", "") == "state";
  }
  EXPECT_TRUE(stateSeen);
}

// A camera slower than the grab timeout: the state says so with the whole
// refusal, the viewer keeps serving, and the frames come back with the rate.
TEST_F(ViewTest, GrabTimeoutIsShownAndPasses) {
  start();
  // At a rate of 1 a frame is due every 1000 ms and at 40 every 25 ms; a timeout of 100 lies
  // between the two. That makes the first rate fail and the second recover.
  ASSERT_EQ(viewtest::post(viewer, "/api/set", R"({"name": "grab_timeout", "value": 100})").status,
            200u);
  ASSERT_EQ(viewtest::post(viewer, "/api/set", R"({"name": "frame_rate", "value": 1})").status,
            200u);
  const json failing = stateOnceItHolds([](const json& state) { return state["failing"] == true; });
  // The wait is bounded and may end without the condition, so the state it brought back is checked
  // again.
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
  // The count of failures outlives the recovery: "failing" is false again while "failures" still
  // tells that there were some.
  EXPECT_GT(recovered["failures"].get<int>(), 0);
}

TEST_F(ViewTest, ClockProbeAnswersWithTheServersTime) {
  start();
  viewtest::Socket socket;
  ASSERT_TRUE(socket.connect(viewer));
  // The pong must bring "t" back unchanged, so that a page can tell which probe it answers and how
  // long the way took.
  socket.sendText(R"({"type": "ping", "t": 1234.5})");
  // Text that is no JSON goes out on the same socket, and the pong is expected all the same.
  socket.sendText("not json at all");
  std::string text;
  json pong;
  // State messages share the socket, so the pong need not be the first text to arrive.
  for (int i = 0; i < 20 && socket.nextText(&text); ++i) {
    pong = parsed(text);
    if (pong.value("type", "") == "pong") break;
  }
  ASSERT_EQ(pong.value("type", ""), "pong");
  EXPECT_EQ(pong["t"], 1234.5);
  // Milliseconds since 1970 are above this bound. The same time in seconds would be a thousand
  // times smaller, and a time counted from the start of the program smaller still.
  EXPECT_GT(pong["server"].get<double>(), 1.6e12);
}

TEST_F(ViewTest, SnapshotAndRecordingNeverOverwrite) {
  start();
  viewtest::Socket socket;
  ASSERT_TRUE(socket.connect(viewer));
  viewtest::FrameMessage frame;
  // A first frame must have come through before a snapshot is asked for.
  ASSERT_TRUE(socket.nextFrame(&frame));

  // The two requests follow each other at once, so a folder name made only of the time in whole
  // seconds would be the same for both. An empty body and an empty object are both accepted.
  const viewtest::Response first = viewtest::post(viewer, "/api/snapshot", "");
  const viewtest::Response second = viewtest::post(viewer, "/api/snapshot", "{}");
  ASSERT_EQ(first.status, 200u) << first.body;
  ASSERT_EQ(second.status, 200u) << second.body;
  const std::string a = parsed(first.body)["folder"], b = parsed(second.body)["folder"];
  EXPECT_NE(a, b);
  for (const std::string& snapshot : {a, b}) {
    const std::vector<std::string> files = filesIn(snapshot);
    EXPECT_GE(files.size(), 2u);
    bool distance = false;
    // The distance image is looked for by a part of its name, so its extension is left open.
    for (const std::string& f : files)
      distance = distance || f.find("_distance.") != std::string::npos;
    EXPECT_TRUE(distance) << snapshot;
  }

  std::vector<std::string> recordings;
  // Two whole rounds of start and stop, so that the second recording has a chance to meet the
  // first one's file.
  for (int r = 0; r < 2; ++r) {
    const viewtest::Response started =
        viewtest::post(viewer, "/api/record", R"({"action": "start"})");
    ASSERT_EQ(started.status, 200u) << started.body;
    // A second start is answered as a conflict, and the recording under way must go on: the stop
    // below still has to report its frames.
    EXPECT_EQ(viewtest::post(viewer, "/api/record", R"({"action": "start"})").status, 409u);
    // Until the figures show frames in the file (bounded).
    stateOnceItHolds(
        [](const json& state) { return state["recording"]["frames"].get<int>() >= 3; });
    const viewtest::Response stopped =
        viewtest::post(viewer, "/api/record", R"({"action": "stop"})");
    ASSERT_EQ(stopped.status, 200u) << stopped.body;
    const json answer = parsed(stopped.body);
    // The state already showed 3 frames before the stop, so the final number cannot be lower.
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
  // played[0] on the next line needs this to hold.
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].size(), 2u);  // DistAmp: distance and amplitude
}

// The parameter picks the signal: true sends SIGTERM, false the SIGINT that Ctrl-C would send.
class ViewStopTest : public ViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ViewStopTest, EndsCleanly) {
#if defined(_WIN32)
  GTEST_SKIP() << "no console control events under Wine";
#endif
  const bool terminate = GetParam();
  start();
  viewtest::Socket socket;
  ASSERT_TRUE(socket.connect(viewer));
  viewtest::FrameMessage frame;
  ASSERT_TRUE(socket.nextFrame(&frame));
  // Returns once the process is gone. Code 0 needs a regular exit: a viewer that died of SIGTERM
  // itself would give 128 + 15 = 143, and one that had to be killed -1.
  const int code = viewtest::stopViewer(&viewer, terminate);
  // Read after the process has ended, when the file holds all it wrote.
  const std::string errors = viewtest::viewerErrors(viewer);
  EXPECT_EQ(code, 0) << errors;
  EXPECT_NE(errors.find(terminate ? "stopped by SIGTERM" : "stopped by Ctrl-C"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("device closed"), std::string::npos) << errors;
  // The socket learns that the server is gone.
  bool open = true;
  // Frames sent before the stop may still be waiting in the buffers, so reading goes on until a
  // read fails.
  for (int i = 0; i < 100 && open; ++i) open = socket.nextFrame(&frame, 5000);
  EXPECT_FALSE(open);
}

// The tests end in CtrlC and SIGTERM, where the bare parameter would print as false and true.
INSTANTIATE_TEST_SUITE_P(Signals, ViewStopTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return std::string(row.param ? "SIGTERM" : "CtrlC");
                         });

}  // namespace
