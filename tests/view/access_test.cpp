// The viewer's access decision on its own, without a server: from the
// listen address and a request's headers to the verdict.
#include "view/access.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using view::Verdict;

// Two properties of this text matter: it does not contain "TOKEN", which lets withToken come to an
// end, and its letters are lower case, so the upper-case spelling in token_of_another_case is a
// different token.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// One request and the verdict it must get. Rows fill the fields by position and the neighbouring
// header fields share a type, so two swapped values still compile and quietly test something else.
// An empty header text stands for a header the request lacks, as in host_missing.
struct Case {
  const char* name;
  const char* listen;
  // Narrowed to uint16_t by the test, so keep it at 65535 or below: 73616 would silently become
  // 8080.
  unsigned port;
  const char* host;
  const char* origin;
  const char* fetchSite;
  // Only this field and protocols go through withToken; "TOKEN" written in host, origin or
  // fetchSite would be sent literally.
  const char* authorization;
  const char* protocols;
  // False for a static file. Such a row is still refused for a bad Host or Origin, but passes
  // without a token and with a cross-site fetchSite.
  bool needsToken;
  Verdict verdict;
};

// "TOKEN" in a header stands for the run's token.
constexpr const char* kBearer = "Bearer TOKEN";

// Most refused rows spoil one thing in an otherwise acceptable request, so the verdict shows which
// check spoke. Where two things are wrong, the row also fixes the order of the checks:
// port_80_left_out_but_listening_elsewhere has both a Host and an Origin that mean port 80 while
// the server listens on 8080, and kBadHost is expected, so Host is judged before Origin.
const Case kCases[] = {
    // The token: exactly it, in the header or the subprotocol.
    {"bearer", "127.0.0.1", 8080, "127.0.0.1:8080", "", "", kBearer, "", true, Verdict::kAllowed},
    {"bearer_scheme_any_case", "127.0.0.1", 8080, "127.0.0.1:8080", "", "", "bearer TOKEN", "",
     true, Verdict::kAllowed},
    {"no_token", "127.0.0.1", 8080, "127.0.0.1:8080", "", "", "", "", true, Verdict::kNoToken},
    {"token_with_a_tail", "127.0.0.1", 8080, "127.0.0.1:8080", "", "", "Bearer TOKEN0", "", true,
     Verdict::kBadToken},
    {"token_cut_short", "127.0.0.1", 8080, "127.0.0.1:8080", "", "", "Bearer 0123456789abcdef", "",
     true, Verdict::kBadToken},
    {"token_of_another_case", "127.0.0.1", 8080, "127.0.0.1:8080", "", "",
     "Bearer 0123456789ABCDEF0123456789ABCDEF", "", true, Verdict::kBadToken},
    {"other_scheme", "127.0.0.1", 8080, "127.0.0.1:8080", "", "", "Basic TOKEN", "", true,
     Verdict::kNoToken},
    {"subprotocol", "127.0.0.1", 8080, "127.0.0.1:8080", "", "", "", "kyvant, kyvant-token.TOKEN",
     true, Verdict::kAllowed},
    {"subprotocol_first", "127.0.0.1", 8080, "127.0.0.1:8080", "", "", "",
     "kyvant-token.TOKEN,kyvant", true, Verdict::kAllowed},
    {"subprotocol_with_a_tail", "127.0.0.1", 8080, "127.0.0.1:8080", "", "", "",
     "kyvant, kyvant-token.TOKEN0", true, Verdict::kBadToken},
    {"subprotocol_without_token", "127.0.0.1", 8080, "127.0.0.1:8080", "", "", "", "kyvant", true,
     Verdict::kNoToken},
    {"static_file_without_token", "127.0.0.1", 8080, "127.0.0.1:8080", "", "", "", "", false,
     Verdict::kAllowed},
    // Host: the listen address and port, as an address.
    {"host_a_name", "127.0.0.1", 8080, "attacker.example:8080", "", "", kBearer, "", true,
     Verdict::kBadHost},
    {"host_localhost", "127.0.0.1", 8080, "localhost:8080", "", "", kBearer, "", true,
     Verdict::kBadHost},
    {"host_a_name_on_the_wildcard", "0.0.0.0", 8080, "attacker.example:8080", "", "", kBearer, "",
     true, Verdict::kBadHost},
    {"host_another_loopback", "127.0.0.1", 8080, "127.0.0.2:8080", "", "", kBearer, "", true,
     Verdict::kBadHost},
    {"host_another_loopback_on_the_wildcard", "0.0.0.0", 8080, "127.0.0.2:8080", "", "", kBearer,
     "", true, Verdict::kAllowed},
    {"host_ipv6_on_the_ipv4_wildcard", "0.0.0.0", 8080, "[::1]:8080", "", "", kBearer, "", true,
     Verdict::kBadHost},
    {"host_ipv4_on_the_ipv6_wildcard", "::", 8080, "127.0.0.1:8080", "", "", kBearer, "", true,
     Verdict::kAllowed},
    {"host_other_port", "127.0.0.1", 8080, "127.0.0.1:1", "", "", kBearer, "", true,
     Verdict::kBadHost},
    {"host_missing", "127.0.0.1", 8080, "", "", "", kBearer, "", true, Verdict::kBadHost},
    {"host_missing_for_a_static_file", "127.0.0.1", 8080, "", "", "", "", "", false,
     Verdict::kBadHost},
    {"host_without_port", "127.0.0.1", 8080, "127.0.0.1", "", "", kBearer, "", true,
     Verdict::kBadHost},
    {"host_empty_port", "127.0.0.1", 8080, "127.0.0.1:", "", "", kBearer, "", true,
     Verdict::kBadHost},
    {"host_port_with_sign", "127.0.0.1", 8080, "127.0.0.1:+8080", "", "", kBearer, "", true,
     Verdict::kBadHost},
    {"host_ipv6", "::1", 8080, "[::1]:8080", "", "", kBearer, "", true, Verdict::kAllowed},
    {"host_ipv6_without_brackets", "::1", 8080, "::1:8080", "", "", kBearer, "", true,
     Verdict::kBadHost},
    // Port 80: a browser leaves it out of Host and Origin.
    {"port_80_left_out", "127.0.0.1", 80, "127.0.0.1", "http://127.0.0.1", "same-origin", kBearer,
     "", true, Verdict::kAllowed},
    {"port_80_written", "127.0.0.1", 80, "127.0.0.1:80", "http://127.0.0.1:80", "", kBearer, "",
     true, Verdict::kAllowed},
    {"port_80_ipv6_left_out", "::1", 80, "[::1]", "http://[::1]", "", kBearer, "", true,
     Verdict::kAllowed},
    {"port_80_left_out_but_listening_elsewhere", "127.0.0.1", 8080, "127.0.0.1", "http://127.0.0.1",
     "", kBearer, "", true, Verdict::kBadHost},
    // Origin: this server, where a browser sends one.
    {"own_origin", "127.0.0.1", 8080, "127.0.0.1:8080", "http://127.0.0.1:8080", "same-origin",
     kBearer, "", true, Verdict::kAllowed},
    {"origin_other_site", "127.0.0.1", 8080, "127.0.0.1:8080", "http://attacker.example", "",
     kBearer, "", true, Verdict::kBadOrigin},
    {"origin_other_port", "127.0.0.1", 8080, "127.0.0.1:8080", "http://127.0.0.1:9090", "", kBearer,
     "", true, Verdict::kBadOrigin},
    {"origin_https", "127.0.0.1", 8080, "127.0.0.1:8080", "https://127.0.0.1:8080", "", kBearer, "",
     true, Verdict::kBadOrigin},
    {"origin_null", "127.0.0.1", 8080, "127.0.0.1:8080", "null", "", kBearer, "", true,
     Verdict::kBadOrigin},
    {"origin_with_a_path", "127.0.0.1", 8080, "127.0.0.1:8080", "http://127.0.0.1:8080/x", "",
     kBearer, "", true, Verdict::kBadOrigin},
    {"origin_other_site_for_a_static_file", "127.0.0.1", 8080, "127.0.0.1:8080",
     "http://attacker.example", "", "", "", false, Verdict::kBadOrigin},
    // Sec-Fetch-Site: a second wall where the token is needed.
    {"fetch_cross_site", "127.0.0.1", 8080, "127.0.0.1:8080", "", "cross-site", kBearer, "", true,
     Verdict::kOtherSite},
    {"fetch_same_site", "127.0.0.1", 8080, "127.0.0.1:8080", "", "same-site", kBearer, "", true,
     Verdict::kOtherSite},
    {"fetch_same_origin", "127.0.0.1", 8080, "127.0.0.1:8080", "", "same-origin", kBearer, "", true,
     Verdict::kAllowed},
    {"fetch_typed_by_a_person", "127.0.0.1", 8080, "127.0.0.1:8080", "", "none", kBearer, "", true,
     Verdict::kAllowed},
    {"fetch_cross_site_websocket", "127.0.0.1", 8080, "127.0.0.1:8080", "", "cross-site", "",
     "kyvant, kyvant-token.TOKEN", true, Verdict::kOtherSite},
    // The page itself may be opened from another page (the --open file).
    {"fetch_cross_site_static_file", "127.0.0.1", 8080, "127.0.0.1:8080", "", "cross-site", "", "",
     false, Verdict::kAllowed},
};

// Puts the real token in place of each "TOKEN" and leaves the rest alone, so "Bearer TOKEN0"
// becomes "Bearer ", the 32 digits and a "0": one character too many, hence kBadToken. A text
// without the placeholder comes back unchanged.
std::string withToken(std::string text) {
  const std::string key = "TOKEN";
  // The search resumes at the start of the token just inserted, not after it, so a kToken
  // containing "TOKEN" would loop for ever. The match is case-sensitive, which keeps the "token"
  // in "kyvant-token." as it is.
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
    text.replace(at, key.size(), kToken);
  }
  return text;
}

// Carries a row to the TEST_P below and nothing else. The plain TESTs further down share the name
// but do not use this class; gtest lists the parameterised ones under Requests/AccessTest.
class AccessTest : public ::testing::TestWithParam<Case> {};

TEST_P(AccessTest, Verdict) {
  const Case& c = GetParam();
  view::Access access;
  access.token = kToken;
  access.listenAddress = c.listen;
  access.port = static_cast<uint16_t>(c.port);
  const std::string authorization = withToken(c.authorization);
  const std::string protocols = withToken(c.protocols);
  view::Request request;
  request.host = c.host;
  request.origin = c.origin;
  request.fetchSite = c.fetchSite;
  request.authorization = authorization;
  request.protocols = protocols;
  request.needsToken = c.needsToken;
  // Compared as integers, so a mismatch prints two numbers; the streamed text then puts the
  // verdict reached into words. That second call of decide runs only on failure.
  EXPECT_EQ(static_cast<int>(view::decide(access, request)), static_cast<int>(c.verdict))
      << view::verdictText(view::decide(access, request)) << "; authorization \"" << authorization
      << "\", protocols \"" << protocols << "\"";
}

INSTANTIATE_TEST_SUITE_P(Requests, AccessTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) {
                           // The row's name becomes the end of the test's name, so it must be
                           // unique in the table and hold only letters, digits and underscores, or
                           // gtest rejects it.
                           return std::string(row.param.name);
                         });

// The token is left unset and the header gives the scheme with nothing after it. Comparing the two
// alone could find them equal, so this holds decide to kNoToken instead of kAllowed.
TEST(AccessTest, NoTokenIsEverAccepted) {
  view::Access access;  // a server before its token was made
  access.listenAddress = "127.0.0.1";
  access.port = 8080;
  // needsToken keeps its default here. The expected kNoToken therefore also relies on a request
  // needing the token unless told otherwise.
  view::Request request;
  request.host = "127.0.0.1:8080";
  request.authorization = "Bearer ";
  EXPECT_EQ(static_cast<int>(view::decide(access, request)), static_cast<int>(Verdict::kNoToken));
}

struct Listen {
  const char* text;
  bool valid;
};

// Besides plain addresses, this covers the zone after "%": it is accepted on an IPv6 address as a
// number or as the name of an existing interface, and refused on IPv4, for an unknown interface,
// or with shell text in it. Names, URLs and a trailing space are refused too.
TEST(AccessTest, ListenTakesAnIpLiteralOnly) {
  const Listen kListens[] = {
    {"127.0.0.1", true},
    {"0.0.0.0", true},
    {"::1", true},
    {"::", true},
    {"fe80::1%1", true},
#if !defined(_WIN32)
    {"fe80::1%lo", true},
#endif
    {"localhost", false},
    {"", false},
    {"127.0.0.1%1", false},
    {"::1%';touch X;'", false},
    {"::1%$(touch X)", false},
    {"fe80::1%no-such-interface0", false},
    {"127.0.0.1 ", false},
    {"http://127.0.0.1", false},
  };
  for (const Listen& l : kListens) {
    // Fresh for each row, so a reason left by an earlier refusal cannot satisfy the check below.
    std::string reason;
    EXPECT_EQ(view::listenAddressValid(l.text, &reason), l.valid) << l.text << ": " << reason;
    if (!l.valid) {
      EXPECT_FALSE(reason.empty()) << l.text;
    }
  }
}

TEST(AccessTest, PrintedAddressHoldsTheTokenInItsFragment) {
  view::Access access;
  access.token = kToken;
  access.port = 40123;
  // The second member is a std::string so that address + kToken below joins them; two C strings
  // cannot be added.
  for (const auto& [listen, address] :
       {std::pair<const char*, std::string>{"127.0.0.1", "http://127.0.0.1:40123/#token="},
        {"0.0.0.0", "http://127.0.0.1:40123/#token="},
        {"::", "http://[::1]:40123/#token="},
        {"fe80::1%1", "http://[fe80::1%251]:40123/#token="}}) {
    access.listenAddress = listen;
    EXPECT_EQ(view::pageAddress(access), address + kToken) << listen;
  }
}

}  // namespace
