// The failing opens and closes, one table for the tests that call the
// operations directly and for those that go through the loaded module:
// each runs every row and checks what it can see of it.
#pragma once

#include <string>
#include <vector>

#include "halcon_control.h"
#include "halcon_interface.h"
#include "host_values.h"
#include "kyvant_control.h"

namespace open_cases {

using test_support::realValue;
using test_support::textValue;

// Whether the message is composed in the module's message buffer, which
// keeps it printed or not, or is a fixed text that leaves the buffer alone.
constexpr bool kComposed = true;
constexpr bool kFixedText = false;

struct FailCase {
  const char* name;
  std::vector<HostValue> generic;
  void (*prepare)();  // scripts the libraries; may be null
  Herror code;
  std::string message;
  bool composed;
  int64_t openCalls;  // KYVopen calls expected
};

inline const std::string kOpenPrefix = "KYVopen() returned an error: ";

inline std::vector<HostValue> withBuffers(const char* deviceType) {
  return {textValue("udp_data_ip_addr=10.0.0.2"), textValue("tcp_device_ip_addr=10.0.0.3"),
          textValue("uart_port_name=COM4"),       textValue("calib_filename=cal.bin"),
          textValue("velstream_filename=x.vstr"), textValue(deviceType)};
}

inline std::vector<FailCase> failCases() {
  return {
      {"HostDefaultWithoutDeviceType",
       {realValue(-1.0)},
       nullptr,
       5326,
       "Generic parameter device_type must be provided",
       kFixedText,
       0},
      {"EmptyListWithoutDeviceType",
       {},
       nullptr,
       5326,
       "Generic parameter device_type must be provided",
       kFixedText,
       0},
      {"UnsupportedDeviceType",
       {textValue("device_type=4")},
       nullptr,
       5326,
       "The device_type is not supported.",
       kFixedText,
       0},
      {"AllBitsDeviceType",
       {textValue("device_type=-1")},
       nullptr,
       5326,
       "The device_type is not supported.",
       kFixedText,
       0},
      {"UnsupportedAfterBuffers", withBuffers("device_type=16"), nullptr, 5326,
       "The device_type is not supported.", kFixedText, 0},
      {"UnsupportedLibraryDefault",
       {realValue(-1.0)},
       [] { kyvInitDefaults()->deviceType = 7; },
       5326,
       "The device_type is not supported.",
       kFixedText,
       0},
      {"GenericFaultAfterBuffers", withBuffers("Device_Type=2"), nullptr, 5321,
       "Wrong parameter input: Device_Type=2!", kComposed, 0},
      {"HostBufferRefused", withBuffers("device_type=2"),
       [] { hsFailNthCall(HS_FN_XALLOC_LOCAL, 2, H_ERR_OUT_OF_MEMORY); }, 5326,
       "Error parsing tcp_device_ip_addr!", kFixedText, 0},
      {"LibraryRefusesWithText", withBuffers("device_type=2"),
       [] { kyvPushOpenStatus(KYV_ERR_NOT_CONNECTED, 0); }, 5311,
       kOpenPrefix + kyvStatusText(KYV_ERR_NOT_CONNECTED), kComposed, 1},
      {"LibraryRefusesWithoutText", withBuffers("device_type=2"),
       [] {
         kyvSetStatusTextFails(1);
         kyvPushOpenStatus(KYV_ERR_NO_DEVICE, 0);
       },
       5328, kOpenPrefix + "-32763", kComposed, 1},
      {"LibraryNotImplementedWithoutText",
       {textValue("device_type=2"), textValue("pon=X")},
       [] {
         kyvSetStatusTextFails(1);
         kyvPushOpenStatus(KYV_ERR_NOT_IMPLEMENTED, 0);
       },
       5300,
       kOpenPrefix + "-32764",
       kComposed,
       1},
      {"LibraryTimesOut",
       {textValue("device_type=2")},
       [] { kyvPushOpenStatus(KYV_ERR_TIMEOUT, 0); },
       5322,
       kOpenPrefix + kyvStatusText(KYV_ERR_TIMEOUT),
       kComposed,
       1},
      {"LibraryInputOutputFailure",
       {textValue("device_type=2")},
       [] { kyvPushOpenStatus(KYV_ERR_IO, 0); },
       5306,
       kOpenPrefix + kyvStatusText(KYV_ERR_IO),
       kComposed,
       1},
      // The library has no text for statuses outside its table.
      {"LibraryStatusBeyondTheTable",
       {textValue("device_type=2")},
       [] { kyvPushOpenStatus(3, 0); },
       5302,
       kOpenPrefix + "3",
       kComposed,
       1},
      {"LibraryStatusBelowTheTable",
       {textValue("device_type=2")},
       [] { kyvPushOpenStatus(-32769, 0); },
       5302,
       kOpenPrefix + "-32769",
       kComposed,
       1},
      {"WarningWithoutHandle",
       {textValue("device_type=2")},
       [] { kyvPushOpenStatus(KYV_WARNING, 0); },
       5302,
       kOpenPrefix + kyvStatusText(KYV_WARNING),
       kComposed,
       1},
      {"PartialWithoutHandle",
       {textValue("device_type=2")},
       [] { kyvPushOpenStatus(KYV_PARTIAL, 0); },
       5302,
       kOpenPrefix + kyvStatusText(KYV_PARTIAL),
       kComposed,
       1},
  };
}

// A close the library refuses still succeeds, with a fixed message.
struct CloseCase {
  const char* name;
  KYVStatus status;
};

constexpr char kCloseMessage[] = "KYVclose() was not successful!";

inline std::vector<CloseCase> closeCases() {
  return {{"InputOutputFailure", KYV_ERR_IO}, {"NotConnected", KYV_ERR_NOT_CONNECTED}};
}

}  // namespace open_cases
