// What KYVinitConfig writes and what KYVopen keeps of the configuration it
// received, after the caller has released every buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "kyv_test_support.h"
#include "kyvant_control.h"

namespace {

TEST(InitConfig, WritesTheDefaultsWithNullBuffersAndZeroTypeAndQueue) {
  KYVConfig config;
  // Fills the record with a value that is neither zero nor null, so a field that KYVinitConfig
  // failed to write would show in the checks below.
  std::memset(&config, 0xA5, sizeof config);
  ASSERT_EQ(KYVinitConfig(&config), KYV_OK);
  EXPECT_EQ(config.udpDataIpAddr, nullptr);
  EXPECT_EQ(config.udpControlOutIpAddr, nullptr);
  EXPECT_EQ(config.udpControlInIpAddr, nullptr);
  EXPECT_EQ(config.tcpDeviceIpAddr, nullptr);
  EXPECT_EQ(config.uartPortName, nullptr);
  EXPECT_EQ(config.pon, nullptr);
  EXPECT_EQ(config.calibFilename, nullptr);
  EXPECT_EQ(config.zFactorsFilename, nullptr);
  EXPECT_EQ(config.velstreamFilename, nullptr);
  EXPECT_EQ(config.infoEvent, nullptr);
  EXPECT_EQ(config.deviceType, 0u);
  EXPECT_EQ(config.frameQueueLength, 0u);
  EXPECT_EQ(config.frameQueueMode, 0u);
  // Compares the entire record byte for byte, which also covers fields that are not checked by
  // name above.
  EXPECT_EQ(std::memcmp(&config, kyvInitDefaults(), sizeof config), 0);
  EXPECT_EQ(KYVinitConfig(nullptr), KYV_ERR_INVALID_ARGUMENT);
}

TEST(InitConfig, ChangedDefaultsAreWrittenUntilReset) {
  // kyvInitDefaults returns a pointer to the defaults themselves, so writing through it changes
  // what later KYVinitConfig calls write, until kyvReset restores them.
  kyvInitDefaults()->deviceType = KYV_DEVICE_USB;
  kyvInitDefaults()->frameQueueLength = 3;
  KYVConfig config{};
  KYVinitConfig(&config);
  EXPECT_EQ(config.deviceType, KYV_DEVICE_USB);
  EXPECT_EQ(config.frameQueueLength, 3u);
  kyvReset();
  KYVinitConfig(&config);
  EXPECT_EQ(config.deviceType, 0u);
  EXPECT_EQ(config.frameQueueLength, 0u);
}

TEST(InitConfig, ScriptedStatusLeavesTheRecordAlone) {
  kyvPushStatus(KYV_FN_INIT_CONFIG, KYV_ERR_BUSY);
  KYVConfig config;
  std::memset(&config, 0x5A, sizeof config);
  EXPECT_EQ(KYVinitConfig(&config), KYV_ERR_BUSY);
  // Four bytes of the 0x5A fill read as one 32-bit number, so the scripted call wrote nothing to
  // this field.
  EXPECT_EQ(config.deviceType, 0x5A5A5A5Au);
}

// Copies the text with its terminator, so "COM7" takes 5 bytes. The caller owns the result and
// must release it with delete[].
char* heapText(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

TEST(CapturedConfig, DeepCopySurvivesTheCallersRelease) {
  // No open has been captured yet, so this test relies on captures from earlier tests having been
  // cleared.
  EXPECT_EQ(kyvLastOpenConfig()->valid, 0);
  KYVConfig config;
  KYVinitConfig(&config);
  config.deviceType = KYV_DEVICE_ETHERNET;
  config.udpDataPort = 50001;
  config.frameQueueLength = 4;
  config.frameQueueMode = KYV_QUEUE_DROP_CURRENT;
  // These arrays and the heap strings are released after KYVopen and before the capture is read. A
  // capture that kept only the pointers would refer to freed memory.
  auto* udp = new uint8_t[4]{192, 168, 0, 1};
  auto* tcp = new uint8_t[4]{192, 168, 0, 10};
  auto* controlOut = new uint8_t[4]{10, 1, 2, 3};
  config.udpDataIpAddr = udp;
  config.udpDataIpAddrLen = 4;
  config.tcpDeviceIpAddr = tcp;
  config.tcpDeviceIpAddrLen = 4;
  // An address whose length is not 4 is not read.
  config.udpControlOutIpAddr = controlOut;
  config.udpControlOutIpAddrLen = 0;
  config.uartPortName = heapText("COM7");
  config.pon = heapText("response.bin");
  config.calibFilename = heapText("cal\\a=b.bin");
  config.zFactorsFilename = heapText("z.bin");
  config.velstreamFilename = heapText("rec.vstr");
  KYVHandle handle = nullptr;
  // The unreadable length fails the open; the copy is taken all the same.
  EXPECT_EQ(KYVopen(&config, &handle), KYV_ERR_INVALID_ARGUMENT);
  delete[] udp;
  delete[] tcp;
  delete[] controlOut;
  delete[] config.uartPortName;
  delete[] config.pon;
  delete[] config.calibFilename;
  delete[] config.zFactorsFilename;
  delete[] config.velstreamFilename;

  const KyvCapturedConfig& captured = *kyvLastOpenConfig();
  EXPECT_EQ(captured.valid, 1);
  // Only plain numbers are read from raw. Addresses and texts are checked in the capture's own
  // arrays, because the caller's buffers are gone by now.
  EXPECT_EQ(captured.raw.deviceType, KYV_DEVICE_ETHERNET);
  EXPECT_EQ(captured.raw.udpDataPort, 50001);
  EXPECT_EQ(captured.raw.frameQueueLength, 4);
  EXPECT_EQ(captured.raw.frameQueueMode, KYV_QUEUE_DROP_CURRENT);
  const uint8_t udpBytes[4] = {192, 168, 0, 1};
  const uint8_t tcpBytes[4] = {192, 168, 0, 10};
  const uint8_t none[4] = {0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(captured.udpDataIpAddr, udpBytes, 4), 0);
  EXPECT_EQ(std::memcmp(captured.tcpDeviceIpAddr, tcpBytes, 4), 0);
  // The source held 10, 1, 2, 3, so zeros show that it was not copied. The control-in address
  // below was never set and reads the same.
  EXPECT_EQ(std::memcmp(captured.udpControlOutIpAddr, none, 4), 0);
  EXPECT_EQ(std::memcmp(captured.udpControlInIpAddr, none, 4), 0);
  EXPECT_STREQ(captured.uartPortName, "COM7");
  EXPECT_STREQ(captured.pon, "response.bin");
  EXPECT_STREQ(captured.calibFilename, "cal\\a=b.bin");
  EXPECT_STREQ(captured.zFactorsFilename, "z.bin");
  EXPECT_STREQ(captured.velstreamFilename, "rec.vstr");
}

TEST(CapturedConfig, LongTextIsCutAtTheCaptureBuffer) {
  // The text must be longer than the capture's uartPortName array, or nothing would be cut.
  // Enlarging that array beyond 5000 characters would need a longer text here.
  std::string longName(5000, 'x');
  KYVConfig config;
  KYVinitConfig(&config);
  config.deviceType = KYV_DEVICE_UART;
  config.uartPortName = &longName[0];
  KYVHandle handle = nullptr;
  ASSERT_EQ(KYVopen(&config, &handle), KYV_OK);
  const KyvCapturedConfig& captured = *kyvLastOpenConfig();
  // The length is one less than the array, because the last place is kept for the terminator.
  EXPECT_EQ(std::strlen(captured.uartPortName), sizeof captured.uartPortName - 1);
  // config.pon was null, which is captured as an empty string.
  EXPECT_EQ(captured.pon[0], '\0');
  KYVclose(&handle);
}

TEST(CapturedConfig, ScriptedOpenIsCapturedAndCounted) {
  kyvPushStatus(KYV_FN_OPEN, KYV_ERR_NO_DEVICE);
  KYVConfig config;
  KYVinitConfig(&config);
  config.deviceType = 31293;
  KYVHandle handle = nullptr;
  EXPECT_EQ(KYVopen(&config, &handle), KYV_ERR_NO_DEVICE);
  EXPECT_EQ(handle, nullptr);
  // The scripted status decides the result, but the configuration is captured and the call counted
  // all the same. The handle stays null, so there is nothing to close.
  EXPECT_EQ(kyvLastOpenConfig()->raw.deviceType, 31293u);
  EXPECT_EQ(kyvCallCount(KYV_FN_OPEN), 1);
}

}  // namespace
