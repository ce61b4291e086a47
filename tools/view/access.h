// Who may use the viewer. The run's token travels only where no other
// server can receive it: in the fragment of the printed address (which a
// browser never sends), then in an `Authorization: Bearer` header on every
// API request, and as the WebSocket subprotocol `kyvant-token.TOKEN` (a
// browser sets no headers on a WebSocket). Never in a cookie: a browser
// sends the cookies of 127.0.0.1 to every port of it, so any local server
// would receive them. The page's static files need no token; they hold no
// secret and change nothing.
//
// Besides the token: the Host header must name the address the server
// listens on, so a page of another site whose name was made to resolve to
// this machine (DNS rebinding) is refused; a browser's Origin, where it
// sends one, must be this server; and a fetch that a browser marks as
// another site's (Sec-Fetch-Site: cross-site or same-site) is refused.
// A request without these headers (a script, curl) is judged by the token,
// Host and Origin alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace view {

// What the server answers to the page's subprotocols, and the prefix of
// the one that carries the token.
inline constexpr const char* kWebSocketProtocol = "kyvant";
inline constexpr const char* kTokenProtocolPrefix = "kyvant-token.";

struct Access {
  std::string token;
  std::string listenAddress;  // as given: "127.0.0.1", "0.0.0.0", "::1" ...
  uint16_t port = 0;
};

// 32 hexadecimal digits from the system's random source.
std::string randomToken();
// "http://127.0.0.1:PORT", with brackets around an IPv6 address; a wildcard
// listen address is given as loopback.
std::string baseAddress(const Access& access);
// The address to print and open: the base address with the token in its
// fragment.
std::string pageAddress(const Access& access);

// Whether --listen's text is an IP literal the viewer may listen on: IPv4
// or IPv6, an IPv6 scope only as a number or the name of an interface that
// exists. False with the reason.
bool listenAddressValid(const std::string& text, std::string* reason);

enum class Verdict { kAllowed, kBadHost, kBadOrigin, kOtherSite, kNoToken, kBadToken };

struct Request {
  std::string_view host;           // the Host header
  std::string_view origin;         // the Origin header, empty when none
  std::string_view fetchSite;      // Sec-Fetch-Site, empty when none
  std::string_view authorization;  // the Authorization header
  std::string_view protocols;      // Sec-WebSocket-Protocol, on an upgrade
  bool needsToken = true;          // false for a static file of the page
};

// The whole decision, from the headers alone.
Verdict decide(const Access& access, const Request& request);
// The reason given with a refusal.
const char* verdictText(Verdict verdict);
// The path of a target without its query.
std::string_view pathOf(std::string_view target);

}  // namespace view
