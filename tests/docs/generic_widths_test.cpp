// The manual's table of Generic keys says how many bits of an integer each
// key keeps. What the device library receives shows it: a value one above
// the field's range must arrive exactly as 1 does, and 2 must not.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "acq_host.h"
#include "kyvant_control.h"

namespace {

struct Width {
  std::string key;
  int bits;
};

// "| `udp_data_port` | 16 bits | ..." rows of the manual.
std::vector<Width> manualWidths() {
  std::ifstream in(HACQ_MANUAL);
  static const std::regex kRow(R"(^\| `([a-z_]+)` \| (\d+) bits \|)");
  std::vector<Width> widths;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kRow)) widths.push_back({m[1], std::stoi(m[2])});
  }
  return widths;
}

class GenericWidths : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    module = acq::loadModule("hAcqKyvant", &error);
    ASSERT_NE(module, nullptr) << error;
  }
  static void TearDownTestSuite() {
    acq::unloadModule(module);
    module = nullptr;
  }

  // The record the device library received for the key's value, beside a
  // device type that opens without conditions.
  static bool received(const std::string& key, long long value, KYVConfig* out) {
    std::vector<std::string> entries{key + "=" + std::to_string(value)};
    if (key != "device_type") entries.push_back("device_type=2");
    acq::Instance* instance = nullptr;
    if (acq::openDevice(module, entries, &instance) != H_MSG_OK) return false;
    acq::closeDevice(module, instance);
    const KyvCapturedConfig* captured = kyvLastOpenConfig();
    if (captured == nullptr || captured->valid == 0) return false;
    std::memcpy(out, &captured->raw, sizeof *out);
    return true;
  }

  static acq::Module* module;
};

acq::Module* GenericWidths::module = nullptr;

TEST_F(GenericWidths, EachKeyKeepsTheBitsTheManualSays) {
  const std::vector<Width> widths = manualWidths();
  ASSERT_GE(widths.size(), 15u) << "the manual's Generic table was not read";
  for (const Width& w : widths) {
    if (w.bits >= 32) continue;  // a 32-bit value saturates before it narrows
    KYVConfig one{}, two{}, wrapped{};
    ASSERT_TRUE(received(w.key, 1, &one)) << w.key << "=1";
    ASSERT_TRUE(received(w.key, 2, &two)) << w.key << "=2";
    const long long above = (1LL << w.bits) + 1;
    ASSERT_TRUE(received(w.key, above, &wrapped)) << w.key << "=" << above;
    EXPECT_NE(std::memcmp(&one, &two, sizeof one), 0) << w.key << ": 1 and 2 arrive alike";
    EXPECT_EQ(std::memcmp(&one, &wrapped, sizeof one), 0)
        << w.key << ": " << above << " does not arrive as 1, so the key keeps more than " << w.bits
        << " bits";
    // One bit fewer would wrap here already: the width is not smaller.
    KYVConfig half{};
    ASSERT_TRUE(received(w.key, (1LL << (w.bits - 1)) + 1, &half));
    EXPECT_NE(std::memcmp(&one, &half, sizeof one), 0) << w.key << " keeps fewer bits";
  }
}

}  // namespace
