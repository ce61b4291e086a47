/*
 * Runs the viewer program as a child process and speaks to it over HTTP and WebSocket on the
 * loopback address. startViewer has to come first: it waits for the address line the program
 * prints and takes from it the port and token that later requests use. Plain requests, the raw
 * upgrade included, go through send, one connection each. A Socket keeps its connection and has an
 * io_context that runs only inside its calls, so nothing arrives between them; nextFrame decodes
 * binary messages with parseFrame and queues the texts it meets for nextText. stopViewer ends the
 * process and clears its handle.
 */
#include "viewer_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_files.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace viewtest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

using testfiles::programFolder;
using testfiles::readText;

// Used for the Host header of requests and of the WebSocket handshake alike, so both name the
// server the same way.
std::string hostOf(const Viewer& viewer) {
  return "127.0.0.1:" + std::to_string(viewer.port);
}

// Waits at most the given time for the process to end; with 0 it only looks. The code is written
// only when the answer is true. On Linux that answer has also reaped the child, after which its
// process number must not be used again.
bool processEnded(Viewer* viewer, int milliseconds, int* code) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
#if defined(_WIN32)
  HANDLE process = reinterpret_cast<HANDLE>(viewer->process);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      until - std::chrono::steady_clock::now());
  if (WaitForSingleObject(process, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0) {
    return false;
  }
  DWORD exit = 0;
  GetExitCodeProcess(process, &exit);
  *code = static_cast<int>(exit);
  return true;
#else
  for (;;) {
    int status = 0;
    // With WNOHANG waitpid gives 0 while the child runs and its number once it has ended. A
    // regular exit passes on its own code, a death by signal 128 plus the signal: SIGKILL, signal
    // 9, becomes 137.
    if (waitpid(static_cast<pid_t>(viewer->process), &status, WNOHANG) ==
        static_cast<pid_t>(viewer->process)) {
      *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    // Checked after waitpid, so that even a wait of 0 ms looks once.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
#endif
}

}  // namespace

// Gives true only when the viewer has printed its whole address line and the port and token were
// found in it. fileLimit, when above 0, bounds the files the viewer may have open; on Windows it
// has no effect.
bool startViewer(const std::vector<std::string>& args, const std::string& folder, Viewer* viewer,
                 int fileLimit) {
  // Counts across all calls in this process, so two viewers in one folder write to viewer1.out and
  // viewer2.out and neither reads the other's address.
  static int serial = 0;
  const std::string base = folder + "/viewer" + std::to_string(++serial);
  viewer->outPath = base + ".out";
  viewer->errPath = base + ".err";
  viewer->folder = folder;
  std::vector<std::string> all = {"view", "--out", folder};
  all.insert(all.end(), args.begin(), args.end());
#if defined(_WIN32)
  std::string command = "\"" + programFolder() + "kyvant.exe\"";
  for (const std::string& a : all) command += " \"" + a + "\"";
  // The child can write to these files only if the handles are inheritable and CreateProcessA is
  // told to pass them on; both are needed.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(viewer->outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileA(viewer->errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = out;
  start.hStdError = err;
  PROCESS_INFORMATION process{};
  (void)fileLimit;
  // CreateProcessA takes the command line as a writable buffer, so it gets a copy with its own end
  // mark and not the string's c_str().
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &start, &process);
  // The child has its own copies by now, or was never started; in both cases these are closed
  // here.
  CloseHandle(out);
  CloseHandle(err);
  if (!started) return false;
  // Only the process handle is kept: it is what the waiting needs, and stopViewer closes it.
  CloseHandle(process.hThread);
  viewer->process = reinterpret_cast<long long>(process.hProcess);
  viewer->processId = process.dwProcessId;
  static_assert(sizeof(long long) >= sizeof(HANDLE), "a handle fits");
#else
  const std::string program = programFolder() + "kyvant";
  const pid_t child = fork();
  // The child never leaves this block: execv replaces it, or _exit ends it.
  if (child == 0) {
    const int out = open(viewer->outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(viewer->errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    // Set in the child, so the test program keeps its own limit; the viewer inherits this one
    // across execv.
    if (fileLimit > 0) {
      const rlimit limit{static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    // The pointers lead into program and all, which both live until execv has copied them. The
    // null at the end is how execv finds the last argument.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv failed. _exit and not exit, so that the copy of the test program
    // neither runs its exit handlers nor writes out its buffered output a second time.
    _exit(127);
  }
  if (child < 0) return false;
  viewer->process = child;
#endif
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    const std::string printed = readText(viewer->outPath);
    // The file is read while the viewer may still be writing; without a line end the address could
    // be cut short, so the next round reads it again.
    const size_t end = printed.find('\n');
    if (end != std::string::npos) {
      viewer->address = printed.substr(0, end);
      const size_t colon = viewer->address.rfind(':');
      const size_t slash = viewer->address.find('/', colon);
      const size_t equals = viewer->address.find("token=");
      if (colon == std::string::npos || slash == std::string::npos || equals == std::string::npos) {
        return false;
      }
      viewer->port =
          static_cast<uint16_t>(std::stoi(viewer->address.substr(colon + 1, slash - colon - 1)));
      // 6 is the length of "token="; the rest of the line is the token.
      viewer->token = viewer->address.substr(equals + 6);
      return true;
    }
    int code = 0;
    // A viewer that has ended will print nothing more, so this does not wait out the 60 seconds.
    if (processEnded(viewer, 0, &code)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Gives the exit code, or -1 when no process is noted in viewer or when it had to be killed. It
// does not return before the process is gone.
int stopViewer(Viewer* viewer, bool terminate) {
  if (viewer->process == 0) return -1;
  int code = -1;
#if defined(_WIN32)
  // Wine hands no console control event to a child without a console of
  // its own: the viewer is ended by force here (the handler is the same
  // signal handler as on Linux, where the tests send Ctrl-C).
  (void)terminate;
  TerminateProcess(reinterpret_cast<HANDLE>(viewer->process), 99);
  // TerminateProcess returns before the process has ended; the wait makes sure it is gone before
  // the handle is closed.
  WaitForSingleObject(reinterpret_cast<HANDLE>(viewer->process), INFINITE);
  code = kEndedByForce;
  CloseHandle(reinterpret_cast<HANDLE>(viewer->process));
#else
  kill(static_cast<pid_t>(viewer->process), terminate ? SIGTERM : SIGINT);
  // A viewer that ignores the signal for 60 seconds is killed. SIGKILL cannot be caught, so the
  // plain waitpid after it comes to an end, and it leaves no zombie behind.
  if (!processEnded(viewer, 60000, &code)) {
    kill(static_cast<pid_t>(viewer->process), SIGKILL);
    int status = 0;
    waitpid(static_cast<pid_t>(viewer->process), &status, 0);
    code = -1;
  }
#endif
  // The system may give the number to another process, so it is forgotten here; a second call then
  // returns -1 and signals nobody.
  viewer->process = 0;
  return code;
}

std::string viewerErrors(const Viewer& viewer) {
  return readText(viewer.errPath);
}

std::string bearer(const Viewer& viewer) {
  return "Bearer " + viewer.token;
}

// A browser's WebSocket cannot set an Authorization header but can name subprotocols, so the token
// travels as one of them. The plain "kyvant" is the one the server can choose in its answer.
std::string tokenProtocols(const Viewer& viewer) {
  return "kyvant, kyvant-token." + viewer.token;
}

// Every step of a request is asynchronous: a tcp_stream's deadline holds
// only there, and a viewer that never answers must fail the test, not
// hang it.
constexpr auto kRequestDeadline = std::chrono::seconds(30);

// Opens a connection, sends one request and reads one answer. Errors on the way do not throw: the
// body then tells the step that failed and why, which the tests print.
Response send(const Viewer& viewer, const Request& request) {
  Response response;
  try {
    asio::io_context io;
    beast::tcp_stream stream(io);
    // 11 is Beast's way to write HTTP/1.1.
    http::request<http::string_body> req{http::string_to_verb(request.method), request.target, 11};
    if (request.defaultHost) req.set(http::field::host, hostOf(viewer));
    if (request.withToken) req.set(http::field::authorization, bearer(viewer));
    // After the defaults, because set() replaces a field of the same name: a test can put its own
    // Host or Authorization in their place.
    for (const auto& [name, value] : request.headers) req.set(name, value);
    // A POST goes in here even with an empty body: prepare_payload then writes Content-Length: 0,
    // which tells the server that nothing follows.
    if (!request.body.empty() || request.method == "POST") {
      req.set(http::field::content_type, "application/json");
      req.body() = request.body;
      req.prepare_payload();
    }
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    beast::error_code failed;
    const char* step = "connect";
    // Set once and not renewed, so the 30 seconds cover connect, write and read together.
    stream.expires_after(kRequestDeadline);
    stream.async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), viewer.port), [&](beast::error_code ec) {
          if (ec) {
            failed = ec;
            return;
          }
          step = "write";
          http::async_write(stream, req, [&](beast::error_code written, size_t) {
            if (written) {
              failed = written;
              return;
            }
            step = "read";
            http::async_read(stream, buffer, res, [&](beast::error_code read, size_t) {
              if (read) failed = read;
            });
          });
        });
    // Each handler starts the next step, so run() returns when the chain has ended or broken off.
    // The handlers refer to the locals above, which is sound only because nothing is pending after
    // this line.
    io.run();
    if (failed) {
      response.body = std::string("request failed at ") + step + ": " + failed.message();
      return response;
    }
    response.status = res.result_int();
    response.body = res.body();
    for (const auto& field : res) {
      std::string name(field.name_string());
      // Header names do not depend on case, so they are stored in lower case and tests can look up
      // "allow" however the server spells it. The cast matters because tolower is undefined for
      // negative values.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // When a field occurs more than once, the last one stays.
      response.headers[name] = std::string(field.value());
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  } catch (const std::exception& e) {
    response.status = 0;
    response.body = e.what();
  }
  return response;
}

// Does the WebSocket handshake as an ordinary request, so that the status and headers of a refusal
// can be read. No token is added; whatever proves access has to be in headers.
Response upgrade(const Viewer& viewer, const std::map<std::string, std::string>& headers) {
  Request request;
  request.target = "/ws";
  request.withToken = false;
  request.headers = headers;
  // Set after the caller's headers were copied, so these four win over entries of the same name.
  request.headers["Upgrade"] = "websocket";
  request.headers["Connection"] = "Upgrade";
  request.headers["Sec-WebSocket-Key"] = "dGhlIHNhbXBsZSBub25jZQ==";
  request.headers["Sec-WebSocket-Version"] = "13";
  return send(viewer, request);
}

Response get(const Viewer& viewer, const std::string& target) {
  Request request;
  request.target = target;
  return send(viewer, request);
}

Response post(const Viewer& viewer, const std::string& target, const std::string& body) {
  Request request;
  request.method = "POST";
  request.target = target;
  request.body = body;
  return send(viewer, request);
}

namespace {

// Put together byte by byte, low byte first, so the result does not depend on the byte order of
// the machine: 05 00 gives 5.
uint16_t get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t get32(const uint8_t* p) {
  // Each byte is widened before its shift; p[3] << 24 as a plain int could run into the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
double getDouble(const uint8_t* p) {
  uint64_t bits = 0;
  // From the last byte to the first, so that p[0] ends up lowest. The memcpy below then takes the
  // 64 bits as a double without converting them.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

// Reads a head of 40 bytes, then for each channel a head of 16 bytes and its image, padded to a
// multiple of 8. A message that is too short or begins otherwise is given up at once; one that
// breaks off later keeps the channels read so far. Only a run to the exact end can set valid.
FrameMessage parseFrame(const std::vector<uint8_t>& bytes) {
  FrameMessage frame;
  if (bytes.size() < 40 || std::memcmp(bytes.data(), "KVF1", 4) != 0) return frame;
  const uint8_t* p = bytes.data();
  frame.skipped = get32(p + 4);
  frame.sendTime = getDouble(p + 8);
  frame.grabTime = getDouble(p + 16);
  frame.number = get32(p + 24);
  // 0xFFFF in the message means that there is no mode number; callers see -1.
  frame.mode = get16(p + 28) == 0xFFFF ? -1 : get16(p + 28);
  const uint16_t count = get16(p + 30);
  frame.points = get32(p + 32);
  size_t at = 40;
  for (uint16_t c = 0; c < count; ++c) {
    // The whole channel head must lie within the message before any of its fields is read.
    if (at + 16 > bytes.size() || at % 8 != 0) return frame;
    FrameChannel channel;
    channel.kind = p[at];
    channel.type = p[at + 1];
    channel.planes = get16(p + at + 2);
    channel.width = get16(p + at + 4);
    channel.height = get16(p + at + 6);
    const uint32_t length = get32(p + at + 8);
    at += 16;
    // Checked before the copy, since the length comes from the message and could point past its
    // end.
    if (at + length > bytes.size()) return frame;
    channel.data.assign(p + at, p + at + length);
    // Rounds up to the next multiple of 8: a length of 10 gives 17 & ~7 = 16, and 16 stays 16.
    at += (length + 7) & ~7u;
    frame.channels.push_back(std::move(channel));
  }
  // Bytes left over make the frame invalid, and so does missing padding after the last image,
  // which leaves at beyond the size.
  frame.valid = at == bytes.size();
  return frame;
}

struct Socket::Impl {
  // Declared before ws, which is built on it and has to be destroyed first.
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  // Texts that nextFrame came across, oldest first, until nextText takes them.
  std::deque<std::string> texts;
  // True from a finished handshake until the first read that fails or runs out of time.
  bool open = false;

  // One message within the time; false on a timeout or a closed socket.
  bool readOne(int milliseconds, bool* binary, std::vector<uint8_t>* bytes) {
    bool done = false, ok = false;
    // async_read appends to the buffer, so the last message has to go first.
    buffer.consume(buffer.size());
    ws.async_read(buffer, [&](beast::error_code ec, size_t) {
      done = true;
      ok = !ec;
    });
    // An io_context that ran out of work counts as stopped, and run_for would return at once
    // without this.
    io.restart();
    io.run_for(std::chrono::milliseconds(milliseconds));
    if (!done) {
      // Cancel the read and let it finish before the buffer goes.
      beast::get_lowest_layer(ws).cancel();
      io.restart();
      io.run_for(std::chrono::seconds(5));
      // After a cancelled read the stream may have stopped in the middle of a message and cannot
      // be read on, so a timeout ends the socket's use for good.
      open = false;
      return false;
    }
    if (!ok) {
      open = false;
      return false;
    }
    *binary = ws.got_binary();
    const auto data = buffer.data();
    bytes->resize(data.size());
    asio::buffer_copy(asio::buffer(*bytes), data);
    return true;
  }
};

Socket::Socket() : impl_(new Impl) {}

// Closes the TCP connection without the WebSocket's closing handshake, so that the destructor
// never waits for the server.
Socket::~Socket() {
  if (impl_->open) {
    beast::error_code ignored;
    beast::get_lowest_layer(impl_->ws).socket().close(ignored);
  }
  delete impl_;
}

// Connects with the run's valid token; the status is dropped, as the result already says whether
// it worked.
bool Socket::connect(const Viewer& viewer) {
  unsigned status = 0;
  return connect(viewer, tokenProtocols(viewer), &status);
}

bool Socket::connect(const Viewer& viewer, const std::string& protocols, unsigned* status,
                     std::string* protocol) {
  *status = 0;
  try {
    // The decorator runs later, when the handshake request is built, and keeps its own copy of
    // protocols. An empty text adds no header.
    impl_->ws.set_option(
        websocket::stream_base::decorator([protocols](websocket::request_type& req) {
          if (!protocols.empty()) req.set(http::field::sec_websocket_protocol, protocols);
        }));
    websocket::response_type res;
    beast::error_code failed;
    bool done = false;
    auto& lowest = beast::get_lowest_layer(impl_->ws);
    // The connect and the handshake under one deadline, as a request.
    lowest.expires_after(kRequestDeadline);
    lowest.async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), viewer.port), [&](beast::error_code ec) {
          if (ec) {
            failed = ec;
            done = true;
            return;
          }
          impl_->ws.async_handshake(res, hostOf(viewer), "/ws", [&](beast::error_code shaken) {
            failed = shaken;
            done = true;
          });
        });
    impl_->io.restart();
    impl_->io.run();
    // The deadline belongs to the stream and would otherwise still fall due 30 seconds after the
    // connect, in the middle of later reads.
    lowest.expires_never();
    if (!done || failed) return false;
    // Beast's client keeps the answer of a declined handshake to itself.
    *status = res.result_int();
    if (protocol != nullptr) *protocol = std::string(res[http::field::sec_websocket_protocol]);
    impl_->open = true;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Gives the next binary message and queues the texts before it. True means that a message came,
// not that it was well formed; that is for frame->valid to say.
bool Socket::nextFrame(FrameMessage* frame, int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (impl_->open) {
    // The time is for the whole call, so each read gets only what is left of it; a run of text
    // messages cannot stretch it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    bool binary = false;
    std::vector<uint8_t> bytes;
    if (!impl_->readOne(static_cast<int>(left.count()), &binary, &bytes)) return false;
    if (!binary) {
      impl_->texts.emplace_back(bytes.begin(), bytes.end());
      continue;
    }
    *frame = parseFrame(bytes);
    return true;
  }
  return false;
}

// Takes a queued text before it reads from the network. Unlike nextFrame with its texts, it drops
// the frames it meets on the way, so they are lost to a later nextFrame.
bool Socket::nextText(std::string* text, int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Texts already queued are still handed out after the socket has closed.
  while (impl_->texts.empty() && impl_->open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    bool binary = false;
    std::vector<uint8_t> bytes;
    if (!impl_->readOne(static_cast<int>(left.count()), &binary, &bytes)) return false;
    if (!binary) impl_->texts.emplace_back(bytes.begin(), bytes.end());
  }
  if (impl_->texts.empty()) return false;
  *text = impl_->texts.front();
  impl_->texts.pop_front();
  return true;
}

// Returns when the message is written. An error is not reported here; a broken connection shows at
// the next read.
void Socket::sendText(const std::string& text) {
  beast::error_code ignored;
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(text), ignored);
}

}  // namespace viewtest
