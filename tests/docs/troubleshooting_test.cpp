// A user who sees a message or a result code looks it up in the manual's
// troubleshooting section; each one the module can give must be there.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "messages/message_texts.h"
#include "messages/messages.h"
#include "status/status.h"

namespace {

std::vector<std::string> manualLines() {
  std::ifstream in(HACQ_MANUAL);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The literal pieces of a format between its conversions, blanks and line
// ends trimmed, pieces too short to mean anything on their own left out.
std::vector<std::string> literalPieces(const std::string& format) {
  static const std::regex kConversion(R"(%[-+ #0-9.]*(ll|l|h|hh|I64)?[a-zA-Z])");
  std::vector<std::string> pieces;
  std::sregex_token_iterator it(format.begin(), format.end(), kConversion, -1), end;
  for (; it != end; ++it) {
    std::string piece = *it;
    piece.erase(0, piece.find_first_not_of(" \n"));
    piece.erase(piece.find_last_not_of(" \n") + 1);
    if (piece.size() >= 3) pieces.push_back(piece);
  }
  return pieces;
}

// True when one line holds every piece, in order.
bool onOneLine(const std::vector<std::string>& lines, const std::vector<std::string>& pieces) {
  for (const std::string& line : lines) {
    size_t at = 0;
    bool all = true;
    for (const std::string& piece : pieces) {
      at = line.find(piece, at);
      if (at == std::string::npos) {
        all = false;
        break;
      }
      at += piece.size();
    }
    if (all) return true;
  }
  return false;
}

TEST(Troubleshooting, EveryPrintedTextHasItsRow) {
  const std::vector<std::string> lines = manualLines();
  ASSERT_FALSE(lines.empty()) << "cannot read " << HACQ_MANUAL;
  for (const char* text : hacq::msg::kAll) {
    const std::vector<std::string> pieces = literalPieces(text);
    ASSERT_FALSE(pieces.empty()) << text;
    EXPECT_TRUE(onOneLine(lines, pieces)) << "the manual does not show \"" << text << "\"";
  }
}

TEST(Troubleshooting, EveryResultCodeHasItsRow) {
  // What the module answers itself, and every device-library status as it
  // translates them.
  std::set<Herror> codes = {H_MSG_OK,           H_ERR_FG_UNKNOWN_NAME, H_ERR_FG_WRONG_TYPE,
                            H_ERR_FG_BAD_VALUE, H_ERR_FG_LIST_LENGTH,  H_ERR_FG_DEVICE};
  for (int32_t status = -32768; status <= -32750; ++status) {
    codes.insert(hacq::statusToHalconError(status));
  }
  for (int32_t status : {-1, 0, 1, 2, 3, 32767}) codes.insert(hacq::statusToHalconError(status));

  const std::vector<std::string> lines = manualLines();
  for (Herror code : codes) {
    const std::regex row("^\\| " + std::to_string(code) + " \\|");
    bool found = false;
    for (const std::string& line : lines) found = found || std::regex_search(line, row);
    EXPECT_TRUE(found) << "the manual's result-code table has no row for " << code;
  }
}

// The piece matching itself: a text whose pieces are not on one line of a
// made-up manual is reported, one whose pieces are is not.
TEST(Troubleshooting, PiecesMustStandTogether) {
  const std::vector<std::string> pieces = literalPieces("Error parsing %s!");
  ASSERT_EQ(pieces, std::vector<std::string>{"Error parsing"});
  EXPECT_TRUE(onOneLine({"| \"Error parsing %s!\" | cause |"}, pieces));
  EXPECT_FALSE(onOneLine({"| \"Error\" |", "| parsing |"}, literalPieces("Error parsing %s!")));
  EXPECT_EQ(literalPieces(hacq::msg::kListLength),
            (std::vector<std::string>{"numValues(", ") !="}));
}

// The result-code reference says which device-library status gives which
// code; the module's translation must say the same, status by status.
TEST(ResultCodeReference, StatusesAreTheModulesTranslation) {
  std::ifstream in(HACQ_ERRORS);
  static const std::regex kRow(R"(^\| (\d+) \| `\w+` \| .* \| ([^|]*) \|$)");
  static const std::regex kStatus(R"(status (-?\d+))");
  std::map<int32_t, Herror> claimed;
  for (std::string line; std::getline(in, line);) {
    std::smatch row;
    if (!std::regex_match(line, row, kRow)) continue;
    const std::string source = row[2];
    for (auto it = std::sregex_iterator(source.begin(), source.end(), kStatus);
         it != std::sregex_iterator(); ++it) {
      claimed[std::stoi((*it)[1])] = static_cast<Herror>(std::stoi(row[1]));
    }
  }
  ASSERT_FALSE(claimed.empty()) << "no statuses read from " << HACQ_ERRORS;
  for (const auto& [status, code] : claimed) {
    EXPECT_EQ(hacq::statusToHalconError(status), code) << "status " << status;
  }
  // Every status the module translates to a code of its own is named.
  for (int32_t status = -32768; status <= -32758; ++status) {
    EXPECT_EQ(claimed.count(status), 1u) << "status " << status << " has no row";
  }
}

}  // namespace
