#include "view.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "api.h"
#include "grabber.h"
#include "loop/frame_loop.h"
#include "open_page.h"
#include "server.h"
#include "session/errors.h"
#include "settings/params.h"
#include "wide_path.h"

namespace view {

int runView(tool::Session* session, const ViewOptions& options) {
  std::error_code error;
  if (!std::filesystem::is_directory(widepath::fsPath(options.out), error)) {
    std::fprintf(stderr, "kyvant: --out %s is no folder\n", options.out.c_str());
    return tool::kExitUsage;
  }
  if (options.port < 0 || options.port > 65535) {
    std::fprintf(stderr, "kyvant: --port %d is no port\n", options.port);
    return tool::kExitUsage;
  }
  std::string reason;
  if (!listenAddressValid(options.listen, &reason)) {
    std::fprintf(stderr, "kyvant: %s\n", reason.c_str());
    return tool::kExitUsage;
  }
  // From the start, so a stop during the open or the settings still closes
  // the device: the handler runs once the network thread runs.
  boost::asio::io_context io{1};
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
#if defined(SIGBREAK)
  signals.add(SIGBREAK);
#endif
  int signalled = 0;
  std::function<void()> stop = [&io] { io.stop(); };
  signals.async_wait([&](const boost::system::error_code& ec, int number) {
    if (ec) return;
    signalled = number;
    stop();
  });

  if (tool::openSession(session, options.generic) != tool::kExitOk) return tool::kExitFailed;
  const int settings = tool::applySettings(session, options.sets, true);
  if (settings != tool::kExitOk) return settings;

  // Streams play back as fast as they are grabbed, so the viewer keeps
  // their recorded pace itself.
  Grabber grabber(session, tool::requestedMode(session, options.sets),
                  tool::playsStream(session->keys, session->generic));
  grabber.setStartSettings(options.sets);
  ApiContext api;
  api.grabber = &grabber;
  api.outFolder = options.out;
  describeDevice(session, &api);

  Server server(io, api);
  std::string failure;
  if (!server.listen(options.listen, static_cast<uint16_t>(options.port), &failure)) {
    std::fprintf(stderr, "kyvant: %s\n", failure.c_str());
    tool::closeSession(session);
    return tool::kExitFailed;
  }
  const std::string address = pageAddress(server.access());
  std::printf("%s\n", address.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "kyvant: viewer of %s; Ctrl-C ends it\n",
               options.listen == "127.0.0.1" || options.listen == "::1"
                   ? "this machine only"
                   : ("every machine that reaches " + options.listen).c_str());

  stop = [&] {
    // The grabbing first, so no frame is offered to a closed server.
    grabber.stop();
    server.stop();
    io.stop();
  };
  grabber.start([&server](Message frame) { server.publish(std::move(frame)); });
  OpenedPage page;
  if (options.open && !openInBrowser(address, &page, &failure)) {
    std::fprintf(stderr, "kyvant: %s; open the address by hand\n", failure.c_str());
  }
  // A handler that throws is reported, and the server goes on: nothing a
  // request holds may end the run without the device closed and a
  // recording ended whole.
  for (;;) {
    try {
      io.run();
      break;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kyvant: the viewer's server failed and goes on: %s\n", e.what());
    }
  }
  removePage(&page);

  grabber.stop();
  const Figures figures = grabber.figures();
  const Herror closed = tool::closeSession(session);
  std::fprintf(stderr, "kyvant: %s after %llu frames; device closed\n",
               signalled == SIGTERM ? "stopped by SIGTERM" : "stopped by Ctrl-C",
               static_cast<unsigned long long>(figures.frames));
  if (closed != H_MSG_OK) return tool::reportFailure("close", closed);
  return tool::kExitOk;
}

}  // namespace view
