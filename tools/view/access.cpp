#include "access.h"

#include <boost/asio/ip/address.hpp>
#include <cctype>
#include <cstdio>
#include <random>

#include "session/numbers.h"

#if !defined(_WIN32)
#include <net/if.h>
#endif

namespace view {

namespace {

bool startsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && tool::sameName(text.substr(0, prefix.size()), prefix);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Compares all of both texts whatever they hold, so the time taken tells
// nothing about how much of a guessed token was right.
bool sameToken(std::string_view given, const std::string& token) {
  unsigned char diff = given.size() == token.size() ? 0 : 1;
  for (size_t i = 0; i < token.size(); ++i) {
    diff |= static_cast<unsigned char>(token[i] ^ (i < given.size() ? given[i] : 0));
  }
  // An empty token matches nothing; without this an Access whose token was not set would accept an
  // empty one.
  return diff == 0 && !token.empty();
}

// An address without its IPv6 zone ("fe80::1%eth0"): the zone says which
// interface, not which address, and a browser writes it in its own way.
bool parsed(std::string_view text, boost::asio::ip::address* out) {
  const size_t zone = text.find('%');
  if (zone != std::string_view::npos) text = text.substr(0, zone);
  boost::system::error_code error;
  *out = boost::asio::ip::make_address(std::string(text), error);
  return !error;
}

struct Authority {
  boost::asio::ip::address address;
  unsigned port = 0;
};

// "1.2.3.4:80", "[::1]:80", and without the port (a browser leaves out
// the default one): addresses only, never names, since a name is what a
// rebinding attack controls.
bool parseAuthority(std::string_view text, unsigned defaultPort, Authority* out) {
  std::string_view name, port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    name = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    port = rest.empty() ? std::string_view() : rest.substr(1);
    if (!rest.empty() && port.empty()) return false;
    if (!parsed(name, &out->address) || !out->address.is_v6()) return false;
  } else {
    const size_t colon = text.find(':');
    if (colon != text.rfind(':')) return false;  // IPv6 needs brackets here
    name = text.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = text.substr(colon + 1);
      if (port.empty()) return false;
    }
    if (!parsed(name, &out->address) || !out->address.is_v4()) return false;
  }
  if (port.empty()) {
    out->port = defaultPort;
    return true;
  }
  if (!allDigits(port) || port.size() > 5) return false;
  out->port = static_cast<unsigned>(std::stoul(std::string(port)));
  return out->port <= 65535;
}

bool hostAllowed(const Access& access, std::string_view host, Authority* authority) {
  boost::asio::ip::address listen;
  if (!parseAuthority(host, 80, authority) || authority->port != access.port ||
      !parsed(access.listenAddress, &listen)) {
    return false;
  }
  if (listen.is_unspecified()) {
    // Listening on every interface: any address of this machine may be
    // typed; an IPv4 wildcard takes IPv4 addresses only.
    return listen.is_v6() || authority->address.is_v4();
  }
  return authority->address == listen;
}

// The Origin of this very server, as a browser writes it ("http://" and
// the authority, the port left out when it is 80).
bool originAllowed(std::string_view origin, const Authority& host) {
  constexpr std::string_view kScheme = "http://";
  if (!startsNoCase(origin, kScheme)) return false;
  Authority given;
  return parseAuthority(origin.substr(kScheme.size()), 80, &given) &&
         given.address == host.address && given.port == host.port;
}

// The token of "Bearer TOKEN"; empty when the header holds none.
std::string_view bearerToken(std::string_view authorization) {
  authorization = trimmed(authorization);
  constexpr std::string_view kScheme = "Bearer ";
  if (!startsNoCase(authorization, kScheme)) return {};
  return trimmed(authorization.substr(kScheme.size()));
}

// The token of the subprotocol "kyvant-token.TOKEN" among those offered
// ("kyvant, kyvant-token.0123..."); empty when none is offered.
std::string_view protocolToken(std::string_view protocols) {
  while (!protocols.empty()) {
    const size_t comma = protocols.find(',');
    const std::string_view one = trimmed(protocols.substr(0, comma));
    if (one.rfind(kTokenProtocolPrefix, 0) == 0) {
      return one.substr(std::string_view(kTokenProtocolPrefix).size());
    }
    if (comma == std::string_view::npos) break;
    protocols.remove_prefix(comma + 1);
  }
  return {};
}

}  // namespace

std::string randomToken() {
  std::random_device source;
  std::string token;
  char digits[9];
  for (int i = 0; i < 4; ++i) {
    // Padding to eight digits keeps the length fixed: a draw of 0x2f gives "0000002f", and four
    // draws give 32 digits.
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(source()));
    token += digits;
  }
  return token;
}

std::string baseAddress(const Access& access) {
  boost::asio::ip::address address;
  std::string host = access.listenAddress;
  if (parsed(access.listenAddress, &address) && address.is_unspecified()) {
    host = address.is_v6() ? "::1" : "127.0.0.1";
  }
  // A zone in an address is written %25 (the percent sign escaped).
  const size_t zone = host.find('%');
  if (zone != std::string::npos) host.replace(zone, 1, "%25");
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(access.port);
}

std::string pageAddress(const Access& access) {
  return baseAddress(access) + "/#token=" + access.token;
}

bool listenAddressValid(const std::string& text, std::string* reason) {
  const size_t zone = text.find('%');
  boost::asio::ip::address address;
  boost::system::error_code error;
  address = boost::asio::ip::make_address(text.substr(0, zone), error);
  if (error) {
    *reason = "--listen takes an IP address (127.0.0.1, ::1, 0.0.0.0, ::), not \"" + text + "\"";
    return false;
  }
  if (zone == std::string::npos) return true;
  const std::string scope = text.substr(zone + 1);
  if (!address.is_v6()) {
    *reason = "--listen: only an IPv6 address takes a scope (%), not \"" + text + "\"";
    return false;
  }
  if (allDigits(scope) && scope.size() <= 10) return true;
#if !defined(_WIN32)
  // A name must be an interface of this machine, and nothing else.
  bool plain = !scope.empty() && scope.size() < IF_NAMESIZE;
  for (char c : scope) {
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                      c == '_' || c == '@');
  }
  if (plain && if_nametoindex(scope.c_str()) != 0) return true;
#endif
  *reason = "--listen: the scope of " + text.substr(0, zone) +
            " must be an interface's number or the name of an interface of this machine";
  return false;
}

std::string_view pathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

Verdict decide(const Access& access, const Request& request) {
  Authority host;
  if (!hostAllowed(access, request.host, &host)) return Verdict::kBadHost;
  if (!request.origin.empty() && !originAllowed(request.origin, host)) return Verdict::kBadOrigin;
  if (!request.needsToken) return Verdict::kAllowed;
  // "same-origin" is this page; "none" a person typing the address; a
  // browser that knows the header and says neither speaks for another site.
  if (tool::sameName(request.fetchSite, "cross-site") ||
      tool::sameName(request.fetchSite, "same-site")) {
    return Verdict::kOtherSite;
  }
  std::string_view given = bearerToken(request.authorization);
  if (given.empty()) given = protocolToken(request.protocols);
  if (given.empty()) return Verdict::kNoToken;
  return sameToken(given, access.token) ? Verdict::kAllowed : Verdict::kBadToken;
}

const char* verdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kAllowed:
      return "allowed";
    case Verdict::kBadHost:
      return "the Host header does not name the address this viewer listens on";
    case Verdict::kBadOrigin:
      return "the request comes from a page of another origin";
    case Verdict::kOtherSite:
      return "the browser says the request comes from another site";
    case Verdict::kNoToken:
      return "no token: open the address the viewer printed when it started";
    case Verdict::kBadToken:
      return "wrong token: open the address the viewer printed when it started";
  }
  return "refused";
}

}  // namespace view
