/*
 * Serves the page, its API and its live frames from one listening port. An accepted connection
 * begins as an HttpSession, which has each parsed request judged by decide() and then answers it,
 * passes an API call to a one-thread pool, or gives its socket to a WsSession. publish() posts a
 * frame to the io_context, where deliver() offers it to the open sockets, while tick() sends them
 * the state as text. Sessions and lists are used without locks, so the io_context has to be run by
 * one thread, and other threads must post to it.
 */
#include "server.h"

#include <algorithm>
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <vector>

#include "assets.h"
#include "frame_message.h"
#include "wide_path.h"

namespace view {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

// 64 * 1024 = 65536 bytes; the 413 answer in onRead() spells this out as 64 KiB, so the two have
// to change together.
constexpr size_t kMostBodyBytes = 64 * 1024;
// Texts waiting on one socket; past this the oldest is dropped. With a state every 500 ms, 16 of
// them cover about 8 seconds of a page that takes nothing.
constexpr size_t kMostTextMessages = 16;
constexpr int kMostWindow = 8;
constexpr auto kStatusInterval = std::chrono::milliseconds(500);
constexpr auto kHttpTimeout = std::chrono::seconds(30);
// A connection that has not shown the token gets little time and is the
// first to go when the sessions reach their cap.
constexpr auto kUnauthenticatedTimeout = std::chrono::seconds(5);
// Counts HTTP and WebSocket connections together, see admit().
constexpr size_t kMostSessions = 64;
// Out of descriptors, accepting again at once would spin: wait, longer
// each time, until a connection goes.
constexpr auto kFirstAcceptRetry = std::chrono::milliseconds(20);
constexpr auto kLastAcceptRetry = std::chrono::milliseconds(1000);

// Wall-clock time, since it is sent to the page: the pong and the prefix of a frame both carry it,
// so the page can relate the two.
double nowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

template <typename Body>
void commonHeaders(http::response<Body>& res) {
  res.set(http::field::server, "kyvant view");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
}

http::response<http::string_body> jsonResponse(unsigned status, unsigned version, bool keepAlive,
                                               const std::string& body) {
  http::response<http::string_body> res{static_cast<http::status>(status), version};
  commonHeaders(res);
  res.set(http::field::content_type, "application/json");
  res.keep_alive(keepAlive);
  res.body() = body;
  // Derives Content-Length from the body, so it has to come after the body is set.
  res.prepare_payload();
  return res;
}

http::response<http::string_body> errorResponse(unsigned status, unsigned version, bool keepAlive,
                                                const std::string& kind,
                                                const std::string& message) {
  return jsonResponse(status, version, keepAlive,
                      jsonText(json{{"error", {{"kind", kind}, {"message", message}}}}));
}

// Impl holds pointers to this class, and the class's methods use Impl's members. Hence the order
// here: this declaration, Impl, the sessions, then Impl's methods.
class WsSession;

// What the server keeps of every open connection, to hold their number
// under the cap.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual bool authenticated() const = 0;
  // Ends the connection at once (on the network thread).
  virtual void drop() = 0;
};

}  // namespace

// Shared, because pending handlers and sessions hold it: it can outlive the Server object until
// the last of them is gone.
struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  asio::io_context& io;
  ApiContext& api;
  Access access;
  tcp::acceptor acceptor;
  asio::steady_timer ticker;
  asio::steady_timer acceptRetry;
  std::chrono::milliseconds retryDelay{0};
  asio::thread_pool worker{1};  // the API's blocking calls, one at a time
  // Sockets whose handshake is done. Both lists hold weak pointers, as the sessions own the
  // server; strong ones would form a cycle that keeps everything alive.
  std::vector<std::weak_ptr<WsSession>> sockets;
  std::deque<std::weak_ptr<Connection>> connections;  // oldest first
  // Set once by closeAll(); the accept, retry, tick and request handlers check it so that they
  // start nothing new.
  bool stopped = false;

  Impl(asio::io_context& context, ApiContext& apiContext)
      : io(context), api(apiContext), acceptor(context), ticker(context), acceptRetry(context) {}

  void accept();
  void accepted(beast::error_code ec, tcp::socket socket);
  void admit(const std::shared_ptr<Connection>& connection);
  void tick();
  void deliver(const Message& frame);
  void closeAll();
};

namespace {

// One page's socket. Texts wait in a short queue and frames in the single slot pending_, where a
// newer frame replaces a waiting one, so a slow page loses frames instead of piling them up. Beast
// allows one write at a time on a stream: write() starts it under writing_, and written() starts
// the next. Nothing else owns the object; its pending handlers keep it alive through self.
class WsSession : public Connection, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket&& socket, std::shared_ptr<Server::Impl> server)
      : ws_(std::move(socket)), server_(std::move(server)) {}

  void run(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // What a page sends is short; a message above 4096 bytes fails the read, which ends the
    // session.
    ws_.read_message_max(4096);
    // A browser offers the subprotocol that carries the token beside ours,
    // and takes the answer only when it names one it offered.
    const bool offered = !request[http::field::sec_websocket_protocol].empty();
    ws_.set_option(websocket::stream_base::decorator([offered](websocket::response_type& res) {
      res.set(http::field::server, "kyvant view");
      if (offered) res.set(http::field::sec_websocket_protocol, kWebSocketProtocol);
    }));
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->open_ = true;
      // Joins the list after the handshake, so a frame is not offered to a socket that cannot send
      // yet. The state goes out at once, as the next tick may be up to 500 ms away.
      self->server_->sockets.push_back(self);
      json state = stateJson(self->server_->api);
      state["skipped"] = 0;
      self->sendText(jsonText(state));
      self->read();
    });
  }

  // Holds by construction: an upgrade has needsToken set, and route() makes this object after
  // decide() has allowed the request.
  bool authenticated() const override { return true; }
  void drop() override { close(); }

  void offer(const Message& frame) {
    if (!open_) return;
    // A frame still waiting is about to be replaced, which counts as skipped. If 2 and 3 arrive
    // while 1 is being written, 2 is lost, skipped_ becomes 1, and the prefix sent with 3 says so.
    if (pending_) ++skipped_;
    pending_ = frame;
    write();
  }

  void sendText(std::string text) {
    if (!open_) return;
    if (texts_.size() >= kMostTextMessages) texts_.pop_front();
    texts_.push_back(std::move(text));
    write();
  }

  uint32_t skipped() const { return skipped_; }

  // Closes the TCP socket without a WebSocket closing handshake, so it does not wait for the page.
  // Pending operations then end with an error, and their handlers let go of the object.
  void close() {
    open_ = false;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        self->open_ = false;
        return;
      }
      const std::string text = beast::buffers_to_string(self->buffer_.data());
      // async_read appends to the buffer; without this the next message would begin with the text
      // of this one.
      self->buffer_.consume(self->buffer_.size());
      std::string problem;
      try {
        problem = self->answer(text);
      } catch (const std::exception& e) {
        problem = std::string("the message could not be read: ") + e.what();
      }
      if (!problem.empty()) {
        self->sendText(jsonText(json{{"type", "error"}, {"message", problem}}));
      }
      self->read();
    });
  }

  // What a page may say: "ping" is its clock probe (its time comes back
  // with the server's, so it can measure the latency from the grab on its
  // own clock); "flow" asks that at most `window` frames be on their way
  // before it has taken them, each taken one returned with an "ack". A
  // browser buffers whatever the network brings, so without this a page
  // that draws slowly would fall ever further behind. A message of another
  // shape is answered with the reason and changes nothing.
  std::string answer(const std::string& text) {
    // With false as its last argument parse() does not throw on malformed text but returns a
    // discarded value, which is no object and so gets the answer below.
    const json message = json::parse(text, nullptr, false);
    if (!message.is_object()) return "expected a JSON object {\"type\": ...}";
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return "\"type\" must be a text";
    const std::string kind = type->get<std::string>();
    if (kind == "ping") {
      const auto t = message.find("t");
      if (t == message.end() || !t->is_number()) return "ping: \"t\" must be a number";
      sendText(jsonText(json{{"type", "pong"}, {"t", t->get<double>()}, {"server", nowMs()}}));
    } else if (kind == "flow") {
      const auto window = message.find("window");
      // Both ends are allowed: 0 turns flow control off and 8 is the largest window; 9 or 2.5 is
      // refused and the old window stays.
      if (window == message.end() || !window->is_number_integer() || window->get<int64_t>() < 0 ||
          window->get<int64_t>() > kMostWindow) {
        return "flow: \"window\" must be an integer 0 .. " + std::to_string(kMostWindow);
      }
      window_ = static_cast<int>(window->get<int64_t>());
      // A wider window may let a frame go that is waiting in pending_.
      write();
    } else if (kind == "ack") {
      // An ack with nothing outstanding is ignored, so the count cannot go below 0 and widen the
      // window.
      if (onTheirWay_ > 0) --onTheirWay_;
      write();
    } else {
      return "unknown message type; the types are ping, flow and ack";
    }
    return "";
  }

  // Starts the next write if none is running, and may be called at any time. Texts go before the
  // frame, so a pong or a state is not held up by the window. The bytes being sent stay in members
  // (text_, prefix_, frame_), because async_write does not copy them.
  void write() {
    if (writing_ || !open_) return;
    if (!texts_.empty()) {
      writing_ = true;
      text_ = std::move(texts_.front());
      texts_.pop_front();
      ws_.text(true);
      ws_.async_write(
          asio::buffer(text_),
          [self = shared_from_this()](beast::error_code ec, size_t) { self->written(ec); });
      return;
    }
    // With window_ 2, two frames go out and a third stays in pending_ until an ack brings
    // onTheirWay_ down to 1. Frames sent while window_ is 0 are counted as well.
    if (!pending_ || (window_ > 0 && onTheirWay_ >= window_)) return;
    ++onTheirWay_;
    writing_ = true;
    frame_ = std::move(pending_);
    pending_.reset();
    // Filled in at the moment of sending, so the skipped count and the time are current. It is a
    // buffer of its own because the frame's bytes are shared by all sockets; the two go out as one
    // message.
    writePrefix(prefix_.data(), skipped_, nowMs());
    ws_.binary(true);
    const std::array<asio::const_buffer, 2> message{asio::buffer(prefix_), asio::buffer(*frame_)};
    ws_.async_write(
        message, [self = shared_from_this()](beast::error_code ec, size_t) { self->written(ec); });
  }

  void written(beast::error_code ec) {
    // Has to be cleared before write() is called below, which otherwise returns at once and leaves
    // the queue standing.
    writing_ = false;
    frame_.reset();
    if (ec) {
      open_ = false;
      return;
    }
    write();
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<Server::Impl> server_;
  beast::flat_buffer buffer_;
  bool open_ = false;
  bool writing_ = false;
  Message frame_, pending_;
  std::deque<std::string> texts_;
  std::string text_;
  std::array<uint8_t, kPrefixBytes> prefix_{};
  uint32_t skipped_ = 0;
  int window_ = 0;  // 0: no flow control asked for
  int onTheirWay_ = 0;
};

// One HTTP connection, one request at a time: read(), onRead(), route(), send(), and read() again
// while the connection is kept alive. No read is pending while an answer is being made, so answers
// keep the order of the requests. An upgrade leaves this loop and takes the socket along.
class HttpSession : public Connection, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, std::shared_ptr<Server::Impl> server)
      : stream_(std::move(socket)), server_(std::move(server)) {}

  bool authenticated() const override { return authenticated_; }
  void drop() override {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  void read() {
    // A parser serves a single message, so each request gets a new one. buffer_ stays, as it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(kMostBodyBytes);
    stream_.expires_after(deadline());
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
  }

 private:
  std::chrono::seconds deadline() const {
    return authenticated_ ? kHttpTimeout : kUnauthenticatedTimeout;
  }

  void onRead(beast::error_code ec) {
    // The peer is done or too slow, or the server is stopping: the connection ends without an
    // answer.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted || server_->stopped) {
      shutdown();
      return;
    }
    if (ec == http::error::body_limit) {
      // There is no complete request to take the version from, so 11 (HTTP/1.1) is given. The
      // connection is not kept, since the unread rest of the body would be taken for the next
      // request.
      send(errorResponse(413, 11, false, "too large", "the body is larger than 64 KiB"));
      return;
    }
    if (ec) {
      send(errorResponse(400, 11, false, "bad request", "malformed HTTP: " + ec.message()));
      return;
    }
    http::request<http::string_body> req = parser_->release();
    // Whatever a request holds, it gets an answer and the server goes on.
    try {
      route(std::move(req));
    } catch (const std::exception& e) {
      send(errorResponse(400, 11, false, "bad request", e.what()));
    }
  }

  void route(http::request<http::string_body>&& req) {
    const std::string target(req.target());
    const std::string path(pathOf(target));
    const bool upgrade = websocket::is_upgrade(req);
    // An upgrade is not matched with an asset, so it needs the token whatever its path is.
    const Asset* asset = upgrade ? nullptr : findAsset(path);
    // The view points into req, so the headers have to be judged before req is moved on. A header
    // that is absent gives an empty view.
    const auto header = [&req](auto field) {
      const auto value = req[field];
      return std::string_view(value.data(), value.size());
    };
    Request seen;
    seen.host = header(http::field::host);
    seen.origin = header(http::field::origin);
    seen.fetchSite = header("Sec-Fetch-Site");
    seen.authorization = header(http::field::authorization);
    if (upgrade) seen.protocols = header(http::field::sec_websocket_protocol);
    seen.needsToken = asset == nullptr;
    // Comes before the 404 and 405 answers, so a refused request gets 403 whether or not its
    // address exists.
    const Verdict verdict = decide(server_->access, seen);
    if (verdict != Verdict::kAllowed) {
      send(errorResponse(403, req.version(), false, "forbidden", verdictText(verdict)));
      return;
    }
    // Assets are let through without needing the token, so fetching them leaves the connection on
    // the short deadline and among the first to be dropped.
    if (seen.needsToken) authenticated_ = true;
    if (upgrade) {
      if (path != "/ws") {
        send(errorResponse(404, req.version(), false, "not found", "WebSocket is on /ws"));
        return;
      }
      // The WebSocket stream keeps its own timeouts (set in run()); the deadline left from the
      // HTTP read would cut it off.
      stream_.expires_never();
      auto ws = std::make_shared<WsSession>(stream_.release_socket(), server_);
      server_->admit(ws);
      ws->run(std::move(req));
      return;
    }
    if (path.rfind("/api/", 0) == 0) {
      api(std::move(req), path);
      return;
    }
    if (req.method() != http::verb::get) {
      http::response<http::string_body> res =
          errorResponse(405, req.version(), req.keep_alive(), "method", path + " takes GET only");
      res.set(http::field::allow, "GET");
      send(std::move(res));
      return;
    }
    if (asset == nullptr) {
      send(errorResponse(404, req.version(), req.keep_alive(), "not found",
                         "no such address: " + path));
      return;
    }
    // Sends the asset from where it lies, without a copy. buffer_body takes a pointer to non-const
    // but the bytes are only read here, hence the cast. It does not know its total size, so the
    // length is set by hand instead of with prepare_payload().
    http::response<http::buffer_body> res{http::status::ok, req.version()};
    commonHeaders(res);
    res.set(http::field::content_type, asset->type);
    res.keep_alive(req.keep_alive());
    res.body().data = const_cast<unsigned char*>(asset->data);
    res.body().size = asset->size;
    res.body().more = false;
    res.content_length(asset->size);
    send(std::move(res));
  }

  // The call runs on the worker because it may block, which on the network thread would hold up
  // every connection. The answer is posted back to the stream's executor, as the stream is not to
  // be touched from the worker.
  void api(http::request<http::string_body>&& req, const std::string& path) {
    auto request = std::make_shared<http::request<http::string_body>>(std::move(req));
    asio::post(server_->worker, [self = shared_from_this(), request, path] {
      Reply reply;
      try {
        reply = handleApi(self->server_->api, std::string(request->method_string()), path,
                          request->body());
      } catch (const std::exception& e) {
        // Without this catch the request would be left without an answer.
        reply.status = 400;
        reply.body = jsonText(json{{"error", {{"kind", "bad request"}, {"message", e.what()}}}});
      }
      http::response<http::string_body> res =
          jsonResponse(reply.status, request->version(), request->keep_alive(), reply.body);
      if (!reply.allow.empty()) res.set(http::field::allow, reply.allow);
      asio::post(self->stream_.get_executor(),
                 [self, res = std::move(res)]() mutable { self->send(std::move(res)); });
    });
  }

  template <typename Body>
  void send(http::response<Body>&& response) {
    // async_write keeps a reference to the response, so it lives on the heap and the handler holds
    // it until the write is done.
    auto res = std::make_shared<http::response<Body>>(std::move(response));
    stream_.expires_after(deadline());
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res](beast::error_code ec, size_t) {
                        if (ec || !res->keep_alive()) {
                          self->shutdown();
                          return;
                        }
                        self->read();
                      });
  }

  // Ends the sending side alone, so the client can still read an answer that is under way. The
  // socket closes when the last handler lets go of the session.
  void shutdown() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  std::shared_ptr<Server::Impl> server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool authenticated_ = false;
};

}  // namespace

void Server::Impl::accept() {
  acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    self->accepted(ec, std::move(socket));
  });
}

void Server::Impl::accepted(beast::error_code ec, tcp::socket socket) {
  if (stopped || ec == asio::error::operation_aborted) return;
  if (ec) {
    // Out of descriptors (EMFILE, ENFILE) or memory: the connection waits
    // in the backlog while the server waits, instead of asking again at
    // once and answering no one.
    if (retryDelay.count() == 0) {
      std::fprintf(stderr, "kyvant: cannot take a connection (%s); trying again shortly\n",
                   ec.message().c_str());
    }
    // The delay doubles up to the limit: 20, 40, 80, 160, 320, 640, then 1000 ms. It returns to 0
    // with the next connection taken, so the message above appears once for a run of failures.
    retryDelay = std::min(kLastAcceptRetry, std::max(kFirstAcceptRetry, retryDelay * 2));
    acceptRetry.expires_after(retryDelay);
    acceptRetry.async_wait([self = shared_from_this()](beast::error_code waited) {
      if (!waited && !self->stopped) self->accept();
    });
    return;
  }
  retryDelay = std::chrono::milliseconds(0);
  auto session = std::make_shared<HttpSession>(std::move(socket), shared_from_this());
  admit(session);
  session->read();
  accept();
}

// Keeps the open connections under the cap: over it, the oldest that has
// not shown the token goes (the newest, when every other one has).
void Server::Impl::admit(const std::shared_ptr<Connection>& connection) {
  // Sweeps out sessions that have ended but keeps the order, so the search below meets the oldest
  // first. With 64 live ones the new one makes 65, and one is dropped.
  std::deque<std::weak_ptr<Connection>> live;
  for (auto& weak : connections) {
    if (!weak.expired()) live.push_back(std::move(weak));
  }
  live.push_back(connection);
  connections.swap(live);
  if (connections.size() <= kMostSessions) return;
  for (auto it = connections.begin(); it != connections.end(); ++it) {
    auto held = it->lock();
    if (held && !held->authenticated()) {
      held->drop();
      connections.erase(it);
      return;
    }
  }
}

void Server::Impl::tick() {
  ticker.expires_after(kStatusInterval);
  ticker.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->stopped) return;
    // Built once per tick; the skipped count is then overwritten for each socket before the text
    // is made.
    json state = stateJson(self->api);
    for (auto& weak : self->sockets) {
      if (auto socket = weak.lock()) {
        state["skipped"] = socket->skipped();
        socket->sendText(jsonText(state));
      }
    }
    self->tick();
  });
}

// Also clears ended sockets from the list; tick() merely passes over them. offer() starts writes
// whose handlers run later, so the list does not change while it is walked.
void Server::Impl::deliver(const Message& frame) {
  std::vector<std::weak_ptr<WsSession>> live;
  for (auto& weak : sockets) {
    if (auto socket = weak.lock()) {
      socket->offer(frame);
      live.push_back(socket);
    }
  }
  sockets.swap(live);
}

void Server::Impl::closeAll() {
  // Set before anything is cancelled, so the handlers that run because of it find the server
  // stopped.
  stopped = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  ticker.cancel();
  acceptRetry.cancel();
  for (auto& weak : sockets) {
    if (auto socket = weak.lock()) socket->close();
  }
  sockets.clear();
  for (auto& weak : connections) {
    if (auto connection = weak.lock()) connection->drop();
  }
  connections.clear();
}

Server::Server(asio::io_context& io, ApiContext& api) : impl_(std::make_shared<Impl>(io, api)) {}

Server::~Server() {
  // Queued API calls use the ApiContext, which the server holds by reference, so they have to
  // finish before the owner can let it go.
  impl_->worker.join();
}

bool Server::listen(const std::string& address, uint16_t port, std::string* error) {
  if (!listenAddressValid(address, error)) return false;
  beast::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) {
    *error = "not an IP address: " + address;
    return false;
  }
  const tcp::endpoint endpoint{ip, port};
  impl_->acceptor.open(endpoint.protocol(), ec);
#if !defined(_WIN32)
  // A restarted viewer gets its port back at once. (On Windows the same
  // option would let another program take a port in use.)
  if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#else
  // The port for this socket alone: no other may bind it while it listens.
  if (!ec) {
    using Exclusive = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    impl_->acceptor.set_option(Exclusive(true), ec);
  }
#endif
  // Each step runs if the ones before it succeeded, so ec holds the first failure for the message
  // below.
  if (!ec) impl_->acceptor.bind(endpoint, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    // The system's own text on Windows ("Only one usage of each socket
    // address ... is normally permitted" for a port in use), not a number.
#if defined(_WIN32)
    std::string reason = ec.category() == asio::error::get_system_category()
                             ? widepath::systemMessage(static_cast<unsigned long>(ec.value()))
                             : ec.message();
    if (ec == asio::error::address_in_use) {
      if (reason.rfind("system error ", 0) == 0) reason = "WSAEADDRINUSE";
      reason = "the port is in use by another program (" + reason + ")";
    }
#else
    const std::string reason = ec.message();
#endif
    *error = "cannot listen on " + address + " port " + std::to_string(port) + ": " + reason;
    return false;
  }
  // The access data is complete before accept() is called, so no request is judged against an
  // empty token. The port is read back from the socket, because with port 0 the system chooses
  // one.
  impl_->access.token = randomToken();
  impl_->access.listenAddress = address;
  impl_->access.port = impl_->acceptor.local_endpoint().port();
  impl_->accept();
  impl_->tick();
  return true;
}

const Access& Server::access() const {
  return impl_->access;
}

// May be called from the grab thread: the list of sockets is touched later, on the network thread.
// The message is a shared pointer, so the frame's bytes are not copied.
void Server::publish(Message frame) {
  asio::post(impl_->io, [impl = impl_, frame = std::move(frame)] { impl->deliver(frame); });
}

// closeAll() runs directly on the calling thread, so no handler may be running at the same time.
// The join then waits for API calls already begun or queued, and can take as long as they do.
void Server::stop() {
  impl_->closeAll();
  impl_->worker.join();
}

}  // namespace view
