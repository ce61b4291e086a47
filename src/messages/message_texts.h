// Every text the module hands to the host's message output: the fixed texts
// as they are printed and the formats of the composed ones. They stand here
// together so that what a user can see is one list; the manual's
// troubleshooting table is held against it.
#pragma once

#include <array>
#include <cinttypes>

namespace hacq::msg {

// The Generic list.
inline constexpr char kGenericNotString[] = "Generic parameter accepts only string values!";
inline constexpr char kGenericUnknownEntry[] = "Wrong parameter input: %s!";
inline constexpr char kGenericUnknownLongEntry[] = "Wrong parameter input for Generic!";
inline constexpr char kGenericNoArgument[] = "No argument for Generic parameter %s found!";
inline constexpr char kGenericParseError[] = "Error parsing %s!";

// Opening and closing.
inline constexpr char kDeviceTypeMissing[] = "Generic parameter device_type must be provided";
inline constexpr char kDeviceTypeUnsupported[] = "The device_type is not supported.";
inline constexpr char kOpenFailed[] = "KYVopen() returned an error: ";  // + the status's text
inline constexpr char kCloseFailed[] = "KYVclose() was not successful!";

// Grabbing.
inline constexpr char kFetchFailed[] = "KYVgetFrame() returned an error: ";  // + the status's text
inline constexpr char kUnsupportedFormat[] = "The data format %d is not supported";

// Information lists: the count written, the list's declared size by name.
inline constexpr char kListLength[] = "numValues(%d) != %s(%d)";

// The device library's informational events: seconds since the system
// started, the handle as 16 upper-case hexadecimal digits, the status text,
// the library's message.
inline constexpr char kInfoEventLine[] = " %10.2f: infoEvent: handle: 0x%016" PRIX64 "  (%s) %s\n";

// All of the above, for the checks that hold the documentation to them.
inline constexpr std::array<const char*, 13> kAll = {
    kGenericNotString,  kGenericUnknownEntry, kGenericUnknownLongEntry, kGenericNoArgument,
    kGenericParseError, kDeviceTypeMissing,   kDeviceTypeUnsupported,   kOpenFailed,
    kCloseFailed,       kFetchFailed,         kUnsupportedFormat,       kListLength,
    kInfoEventLine};

}  // namespace hacq::msg
