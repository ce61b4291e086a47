/*
 * Decides whether a request may use the viewer, and makes the token, cookie and address that such
 * a request needs. decide() checks the Host, then the Origin, then the token, and the first check
 * that fails settles the verdict. A token accepted from the query sets tokenInQuery, which tells
 * the caller to send setCookieHeader(); later requests are then matched through the cookie of the
 * same cookieName().
 */
#include "access.h"

#include <boost/asio/ip/address.hpp>
#include <cctype>
#include <cstdio>
#include <random>
#include <vector>

namespace view {

namespace {

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, which a plain char above 127 may be, hence the
    // casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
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

boost::asio::ip::address parsed(std::string_view text, bool* ok) {
  boost::system::error_code error;
  // With an error code, malformed text does not throw; the address returned means something only
  // when *ok is true.
  const auto address = boost::asio::ip::make_address(std::string(text), error);
  *ok = !error;
  return address;
}

// The host part and port of a Host header: "1.2.3.4:80", "[::1]:80".
bool splitHost(std::string_view host, std::string_view* name, std::string_view* port) {
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    // "[::1]:80" has its bracket at 4 and the colon at 5, giving "::1" and "80". Without a port
    // the header is refused.
    if (close == std::string_view::npos || close + 1 >= host.size() || host[close + 1] != ':') {
      return false;
    }
    *name = host.substr(1, close - 1);
    *port = host.substr(close + 2);
    return true;
  }
  const size_t colon = host.rfind(':');
  // A second colon means an IPv6 address without brackets, where the port cannot be told from the
  // address.
  if (colon == std::string_view::npos || host.find(':') != colon) return false;
  *name = host.substr(0, colon);
  *port = host.substr(colon + 1);
  return true;
}

bool hostAllowed(const Access& access, std::string_view host) {
  std::string_view name, port;
  // The port is compared as text, so "080" does not match 80.
  if (!splitHost(host, &name, &port) || port != std::to_string(access.port)) return false;
  bool listenOk = false, hostOk = false;
  const auto listen = parsed(access.listenAddress, &listenOk);
  const auto given = parsed(name, &hostOk);
  // Only addresses, never names: a name is what a rebinding attack controls.
  if (!listenOk || !hostOk) return false;
  if (listen.is_unspecified()) {
    // Listening on every interface: any address of this machine may be
    // typed; an IPv4 wildcard takes IPv4 addresses only.
    return listen.is_v6() || given.is_v4();
  }
  // Parsed addresses are compared, not their spelling: "0:0:0:0:0:0:0:1" equals "::1".
  return given == listen;
}

// The value of one query parameter, empty when absent.
std::string_view queryValue(std::string_view target, std::string_view key) {
  const size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    // The first match wins and is returned as it stands, without percent-decoding, as a view into
    // `target`.
    if (eq != std::string_view::npos && pair.substr(0, eq) == key) return pair.substr(eq + 1);
    // Needed to end the loop: npos + 1 wraps to 0, and the same text would be searched again for
    // ever.
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return {};
}

std::string_view cookieValue(std::string_view cookies, const std::string& name) {
  while (!cookies.empty()) {
    const size_t semi = cookies.find(';');
    std::string_view pair = cookies.substr(0, semi);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    if (semi == std::string_view::npos) break;
    cookies = cookies.substr(semi + 1);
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

std::string cookieName(const Access& access) {
  return "kyvant_view_" + std::to_string(access.port);
}

std::string setCookieHeader(const Access& access) {
  // HttpOnly hides the token from page scripts, and SameSite=Strict keeps browsers from sending it
  // with requests that other sites start.
  return cookieName(access) + "=" + access.token + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string baseAddress(const Access& access) {
  bool ok = false;
  auto address = parsed(access.listenAddress, &ok);
  std::string host = access.listenAddress;
  // A wildcard is no address to browse to; the loopback put in its place is one hostAllowed()
  // accepts for that wildcard.
  if (ok && address.is_unspecified()) host = address.is_v6() ? "::1" : "127.0.0.1";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(access.port);
}

std::string_view pathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

Decision decide(const Access& access, const Request& request) {
  Decision decision;
  if (!hostAllowed(access, request.host)) {
    decision.verdict = Verdict::kBadHost;
    return decision;
  }
  if (!request.origin.empty() &&
      !equalNoCase(request.origin, std::string("http://") + std::string(request.host))) {
    decision.verdict = Verdict::kBadOrigin;
    return decision;
  }
  const std::string_view fromQuery = queryValue(request.target, "token");
  const std::string_view fromCookie = cookieValue(request.cookies, cookieName(access));
  // A token in the query decides alone: a wrong one is refused even beside a good cookie. An empty
  // "token=" counts as absent.
  if (!fromQuery.empty()) {
    decision.verdict = sameToken(fromQuery, access.token) ? Verdict::kAllowed : Verdict::kBadToken;
    decision.tokenInQuery = decision.verdict == Verdict::kAllowed;
    return decision;
  }
  if (fromCookie.empty()) {
    decision.verdict = Verdict::kNoToken;
    return decision;
  }
  decision.verdict = sameToken(fromCookie, access.token) ? Verdict::kAllowed : Verdict::kBadToken;
  return decision;
}

const char* verdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kAllowed:
      return "allowed";
    case Verdict::kBadHost:
      return "the Host header does not name the address this viewer listens on";
    case Verdict::kBadOrigin:
      return "the request comes from a page of another origin";
    case Verdict::kNoToken:
      return "no token: open the address the viewer printed when it started";
    case Verdict::kBadToken:
      return "wrong token: open the address the viewer printed when it started";
  }
  // Reached only by a value outside the enumerators; with no default above, compilers can warn
  // when a new verdict lacks its text.
  return "refused";
}

}  // namespace view
