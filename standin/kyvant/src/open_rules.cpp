/*
 * Handles the configuration given to an open in two independent ways: captureConfig copies it
 * deeply for later inspection, and checkConfig judges it and turns it into a device setup. The
 * checks run from general to specific: device type, address lengths and modes first, then what
 * only Ethernet or stream devices need. The first failure decides the status, so reordering the
 * checks changes what a configuration with several errors is answered.
 */
#include "open_rules.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "scene.h"
#include "stream_file.h"

namespace kyv {

namespace {

// A null address or a length other than 4 leaves four zeros, so the copy alone cannot tell an
// unset address from 0.0.0.0.
void copyAddress(const uint8_t* address, uint8_t length, uint8_t (&out)[4]) {
  std::memset(out, 0, sizeof out);
  if (address != nullptr && length == 4) std::memcpy(out, address, 4);
}

// Stops at the terminator or at the buffer's end, whichever comes first, so
// an unterminated text is cut rather than overread beyond 1023 bytes.
void copyText(const char* text, char (&out)[1024]) {
  std::memset(out, 0, sizeof out);
  if (text == nullptr) return;
  for (size_t i = 0; i + 1 < sizeof out && text[i] != '\0'; ++i) out[i] = text[i];
}

bool deviceTypeKnown(uint32_t type) {
  static constexpr std::array<uint32_t, 13> kTypes{
      1, 15, 18521, 20530, 31068, 39846, 43457, 45856,  // Ethernet family and stream
      2, 3,  5035,  31293, 41924,                       // USB, UART and relatives
  };
  return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

// The length counts only when a pointer is set; a null address passes with any length.
bool addressLengthBad(const uint8_t* address, uint8_t length) {
  return address != nullptr && length != 4;
}

// No camera answers at "this host", broadcast or multicast addresses.
bool unicast(const std::array<uint8_t, 4>& a) {
  const bool zero = a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0;
  const bool broadcast = a[0] == 255 && a[1] == 255 && a[2] == 255 && a[3] == 255;
  const bool multicast = a[0] >= 224 && a[0] <= 239;
  return !zero && !broadcast && !multicast;
}

// Reads at most `limit` characters, so the text needs no terminator within them; with limit 11, a
// 12-character text loses its last one.
std::string boundedText(const char* text, size_t limit) {
  std::string out;
  if (text == nullptr) return out;
  for (size_t i = 0; i < limit && text[i] != '\0'; ++i) out.push_back(text[i]);
  return out;
}

const char* defaultPon(uint32_t type) {
  switch (type) {
    case KYV_DEVICE_ETHERNET:
      return "KV-224-E";
    case KYV_DEVICE_USB:
      return "KV-224-U";
    case KYV_DEVICE_UART:
      return "KV-224-S";
    case KYV_DEVICE_VELSTREAM:
      return "KV-STREAM";
    default:
      return "KV-224-X";
  }
}

}  // namespace

void captureConfig(const KYVConfig& config, KyvCapturedConfig& captured) {
  captured.valid = 1;
  // The raw record still holds the caller's pointers, which may dangle later; the fields filled
  // below hold their own bytes.
  captured.raw = config;
  copyAddress(config.udpDataIpAddr, config.udpDataIpAddrLen, captured.udpDataIpAddr);
  copyAddress(config.udpControlOutIpAddr, config.udpControlOutIpAddrLen,
              captured.udpControlOutIpAddr);
  copyAddress(config.udpControlInIpAddr, config.udpControlInIpAddrLen, captured.udpControlInIpAddr);
  copyAddress(config.tcpDeviceIpAddr, config.tcpDeviceIpAddrLen, captured.tcpDeviceIpAddr);
  copyText(config.uartPortName, captured.uartPortName);
  copyText(config.pon, captured.pon);
  copyText(config.calibFilename, captured.calibFilename);
  copyText(config.zFactorsFilename, captured.zFactorsFilename);
  copyText(config.velstreamFilename, captured.velstreamFilename);
}

KYVStatus checkConfig(const KYVConfig& config, DeviceSetup& setup, std::string* problem) {
  if (!deviceTypeKnown(config.deviceType)) return KYV_ERR_UNSUPPORTED;
  // All four addresses are judged whatever the device type, so a malformed UDP address also
  // refuses a USB device.
  if (addressLengthBad(config.udpDataIpAddr, config.udpDataIpAddrLen) ||
      addressLengthBad(config.udpControlOutIpAddr, config.udpControlOutIpAddrLen) ||
      addressLengthBad(config.udpControlInIpAddr, config.udpControlInIpAddrLen) ||
      addressLengthBad(config.tcpDeviceIpAddr, config.tcpDeviceIpAddrLen)) {
    return KYV_ERR_INVALID_ARGUMENT;
  }
  // Relies on KYV_QUEUE_DROP_CURRENT being the highest queue mode; one numbered above it would be
  // refused here.
  if (config.frameQueueMode > KYV_QUEUE_DROP_CURRENT || !frameModeKnown(config.frameMode)) {
    return KYV_ERR_INVALID_ARGUMENT;
  }
  // The setup is written from here on, so a later KYV_ERR_NO_DEVICE or KYV_ERR_FILE leaves it
  // partly filled.
  setup.deviceType = config.deviceType;
  setup.frameMode = config.frameMode;
  setup.queueLength = config.frameQueueLength;
  setup.queueMode = config.frameQueueMode;
  setup.serialNumber = config.serialNumber;
  // Only a null pon gets the default for the type; an empty one stays empty.
  setup.pon = config.pon != nullptr ? boundedText(config.pon, 11) : defaultPon(config.deviceType);

  if (config.deviceType == KYV_DEVICE_ETHERNET) {
    // The camera is reached at its TCP device address; without one the
    // library finds the camera that answers at the factory address.
    std::copy(std::begin(kDefaultCameraAddress), std::end(kDefaultCameraAddress),
              setup.address.begin());
    if (config.tcpDeviceIpAddr != nullptr) {
      // Four bytes can be copied without looking at the length, because addressLengthBad has
      // already refused any other.
      std::copy(config.tcpDeviceIpAddr, config.tcpDeviceIpAddr + 4, setup.address.begin());
    }
    if (!unicast(setup.address)) return KYV_ERR_NO_DEVICE;
  }
  if (config.deviceType == KYV_DEVICE_VELSTREAM) {
    auto stream = std::make_shared<StreamPlayer>();
    if (config.velstreamFilename == nullptr) {
      if (problem != nullptr) *problem = "Stream file: no velstream_filename given";
      return KYV_ERR_FILE;
    }
    const std::string name = boundedText(config.velstreamFilename, 512);
    std::string reason, warning;
    // The player gets the uncut file name as well as the shortened one, which the messages use.
    if (stream->open(config.velstreamFilename, name, &reason, &warning) != KYV_OK) {
      if (problem != nullptr) *problem = "Stream file " + name + ": " + reason;
      return KYV_ERR_FILE;
    }
    // A warning does not stop the open. Without one *problem is left untouched, so a caller should
    // pass in an empty text to recognise a warning.
    if (!warning.empty() && problem != nullptr) *problem = "Stream file " + name + ": " + warning;
    setup.stream = std::move(stream);
  }
  return KYV_OK;
}

}  // namespace kyv
