// The manual's table of contents and its links into itself: every
// top-level section listed once, in order, and every #anchor a link names
// (in the manual, or from the READMEs into it) the anchor of a heading.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> linesOf(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The anchor a heading gets on the usual Markdown hosts: lower case, blanks
// to hyphens, punctuation other than hyphens and underscores dropped.
std::string anchorOf(const std::string& heading) {
  std::string anchor;
  for (char c : heading) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_') {
      anchor += static_cast<char>(std::tolower(u));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

struct Heading {
  int level;
  std::string anchor;
};

std::vector<Heading> headings(const std::vector<std::string>& lines) {
  static const std::regex kHeading(R"(^(#{1,6}) (.+)$)");
  std::vector<Heading> found;
  bool inCode = false;
  for (const std::string& line : lines) {
    if (line.rfind("```", 0) == 0) inCode = !inCode;
    std::smatch m;
    if (!inCode && std::regex_match(line, m, kHeading)) {
      found.push_back({static_cast<int>(m[1].length()), anchorOf(m[2])});
    }
  }
  return found;
}

TEST(ManualLinks, TheContentsListEverySectionInOrder) {
  const std::vector<std::string> lines = linesOf(HACQ_MANUAL);
  ASSERT_FALSE(lines.empty());
  std::vector<std::string> sections;
  for (const Heading& h : headings(lines)) {
    if (h.level == 2) sections.push_back(h.anchor);
  }
  static const std::regex kEntry(R"(^\d+\. \[[^\]]+\]\(#([^)]+)\)$)");
  std::vector<std::string> listed;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, kEntry)) listed.push_back(m[1]);
  }
  EXPECT_EQ(listed, sections);
}

TEST(ManualLinks, EveryAnchorNamesAHeading) {
  std::set<std::string> anchors;
  for (const Heading& h : headings(linesOf(HACQ_MANUAL))) anchors.insert(h.anchor);
  // Within the manual: (#anchor); from elsewhere: (…manual.md#anchor).
  struct Page {
    const char* path;
    std::regex link;
  };
  const std::vector<Page> pages = {
      {HACQ_MANUAL, std::regex(R"(\]\((?:manual\.md)?#([^)]+)\))")},
      {HACQ_README, std::regex(R"(\]\([^)#]*manual\.md#([^)]+)\))")},
      {HACQ_ARCHIVE_README, std::regex(R"(\]\([^)#]*manual\.md#([^)]+)\))")},
  };
  int checked = 0;
  for (const Page& page : pages) {
    for (const std::string& line : linesOf(page.path)) {
      for (auto it = std::sregex_iterator(line.begin(), line.end(), page.link);
           it != std::sregex_iterator(); ++it) {
        ++checked;
        EXPECT_EQ(anchors.count((*it)[1]), 1u) << page.path << ": #" << (*it)[1];
      }
    }
  }
  EXPECT_GT(checked, 20);
  EXPECT_EQ(anchorOf("The other arguments of `open_framegrabber`"),
            "the-other-arguments-of-open_framegrabber");
  EXPECT_EQ(anchorOf("Ethernet (UDP data, TCP control)"), "ethernet-udp-data-tcp-control");
}

}  // namespace
