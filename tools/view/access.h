// Who may use the viewer: every request carries the run's token, first in
// the address (?token=...), then in a cookie the server sets; the Host
// header must name the address the server listens on, so a page of another
// site whose name was made to resolve to this machine (DNS rebinding) is
// refused; and a browser's Origin, where it sends one, must be this server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace view {

struct Access {
  std::string token;
  std::string listenAddress;  // as given: "127.0.0.1", "0.0.0.0", "::1" ...
  uint16_t port = 0;
};

// 32 hexadecimal digits from the system's random source.
std::string randomToken();
// The cookie that carries the token: one name per port, so two viewers on
// one machine do not take each other's.
std::string cookieName(const Access& access);
std::string setCookieHeader(const Access& access);
// "http://127.0.0.1:PORT", with brackets around an IPv6 address; a wildcard
// listen address is given as loopback.
std::string baseAddress(const Access& access);

enum class Verdict { kAllowed, kBadHost, kBadOrigin, kNoToken, kBadToken };

struct Request {
  std::string_view host;     // the Host header
  std::string_view target;   // path and query
  std::string_view cookies;  // the Cookie header
  std::string_view origin;   // the Origin header, empty when none
};

struct Decision {
  Verdict verdict = Verdict::kNoToken;
  bool tokenInQuery = false;  // the address carried the token: set the cookie
};

Decision decide(const Access& access, const Request& request);
// The reason given with a 403.
const char* verdictText(Verdict verdict);
// The path of a target without its query.
std::string_view pathOf(std::string_view target);

}  // namespace view
