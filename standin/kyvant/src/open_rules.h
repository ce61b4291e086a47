// What KYVopen does with the configuration it receives: a deep copy for the
// control interface, and the checks a real library makes before it talks to
// a device.
#pragma once

#include <string>

#include "device.h"
#include "kyvant_control.h"
#include "kyvant_interface.h"

namespace kyv {

// Copies the record and everything its pointers reach now: the 4 address
// bytes where a pointer is set and its length is 4, texts up to 1023 bytes.
void captureConfig(const KYVConfig& config, KyvCapturedConfig& captured);

// The Ethernet camera that answers when the configuration names none.
constexpr uint8_t kDefaultCameraAddress[4] = {192, 168, 0, 10};

// Checks the configuration and fills the setup of the device to open
// (everything but the callback, seed and live flag): KYV_OK, or
// KYV_ERR_UNSUPPORTED for an unknown device type, KYV_ERR_INVALID_ARGUMENT
// for an address whose length is not 4 or an unknown frame or queue mode,
// KYV_ERR_NO_DEVICE for an Ethernet camera address that is not a unicast
// address, KYV_ERR_FILE for a stream that cannot be read (with the file's
// name and what is wrong with it in *problem, when given). KYV_OK with a
// text in *problem is a warning: a stream cut short that plays its whole
// frames.
KYVStatus checkConfig(const KYVConfig& config, DeviceSetup& setup, std::string* problem = nullptr);

}  // namespace kyv
