// The viewer's HTTP and WebSocket server (Boost.Beast on one network
// thread). Pages and API answers over HTTP; frames as binary WebSocket
// messages on /ws, status as JSON text messages. A browser that reads
// slowly gets the newest frame when it is ready again, never a queue: each
// connection holds at most the message it is writing and one waiting, and
// counts the frames it had to pass over.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <string>

#include "access.h"
#include "api.h"

namespace view {

class Server {
 public:
  Server(boost::asio::io_context& io, ApiContext& api);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens (port 0: one the system picks); fills in the access
  // rules with a fresh token. False with *error.
  bool listen(const std::string& address, uint16_t port, std::string* error);
  const Access& access() const;

  // From any thread: the newest frame for every browser.
  void publish(Message frame);
  // On the network thread: closes the listener and every WebSocket, and
  // waits for API work still in hand on the worker.
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace view
