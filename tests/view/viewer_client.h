// kyvant view from the outside: the program started beside the test, its
// first line read for the address, and Beast's own HTTP and WebSocket
// clients speaking to it as a browser would.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace viewtest {

struct Viewer {
  std::string address;  // the first line: http://127.0.0.1:PORT/#token=...
  std::string token;
  uint16_t port = 0;
  std::string outPath, errPath;
  std::string folder;           // --out
  long long process = 0;        // pid, or the process handle on Windows
  unsigned long processId = 0;  // for Ctrl-Break on Windows
};

// Starts kyvant view with these arguments (and --out folder); false when no
// address came within the time. A file limit above 0 is the most
// descriptors the viewer may hold (Linux only).
bool startViewer(const std::vector<std::string>& args, const std::string& folder, Viewer* viewer,
                 int fileLimit = 0);
// Ctrl-C (or SIGTERM); the exit status, or -1 when the viewer had to be killed after
// 60 s. On Windows the viewer is ended by force: kEndedByForce.
constexpr int kEndedByForce = -2;
int stopViewer(Viewer* viewer, bool terminate = false);
std::string viewerErrors(const Viewer& viewer);

struct Response {
  unsigned status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
};

struct Request {
  std::string method = "GET";
  std::string target = "/api/state";
  std::string body;
  std::map<std::string, std::string> headers;  // Host, Authorization, Origin ...
  bool withToken = true;                       // Authorization: Bearer TOKEN
  bool defaultHost = true;                     // Host: 127.0.0.1:PORT unless given
};
Response send(const Viewer& viewer, const Request& request);
Response get(const Viewer& viewer, const std::string& target);
Response post(const Viewer& viewer, const std::string& target, const std::string& body);
// "Bearer TOKEN"
std::string bearer(const Viewer& viewer);
// The subprotocols a page offers: "kyvant, kyvant-token.TOKEN".
std::string tokenProtocols(const Viewer& viewer);
// The answer to a WebSocket upgrade request on /ws with these headers.
Response upgrade(const Viewer& viewer, const std::map<std::string, std::string>& headers);

// One channel of a frame message, as its documented layout says.
struct FrameChannel {
  uint8_t kind = 0, type = 0;
  uint16_t planes = 0, width = 0, height = 0;
  std::vector<uint8_t> data;
};
struct FrameMessage {
  bool valid = false;
  uint32_t skipped = 0, number = 0, points = 0;
  double sendTime = 0, grabTime = 0;
  int mode = -1;
  std::vector<FrameChannel> channels;
};
FrameMessage parseFrame(const std::vector<uint8_t>& bytes);

// A WebSocket on /ws; every wait is bounded.
class Socket {
 public:
  Socket();
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  // The handshake offering these subprotocols ("" none); *status 101 when
  // it succeeded, 0 when it was declined (see upgrade() for the answer to
  // a refusal); *protocol the subprotocol the server chose.
  bool connect(const Viewer& viewer, const std::string& protocols, unsigned* status,
               std::string* protocol = nullptr);
  // As a page connects: with the token's subprotocol.
  bool connect(const Viewer& viewer);
  // The next binary message within the time (text messages are kept).
  bool nextFrame(FrameMessage* frame, int milliseconds = 10000);
  // The next text message (state, pong) within the time.
  bool nextText(std::string* text, int milliseconds = 10000);
  void sendText(const std::string& text);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace viewtest
