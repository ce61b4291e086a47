#include "status_text.h"

#include <array>

namespace kyv {

namespace {

struct StatusName {
  KYVStatus status;
  const char* text;
};

}  // namespace

const char* statusText(KYVStatus status) {
  // One text is longer than 29 characters on purpose: callers that ask with
  // a small buffer get it cut, which is what a real library does too.
  static constexpr std::array<StatusName, 15> kTexts{{
      {KYV_OK, "Success"},
      {KYV_WARNING, "Completed with a warning"},
      {KYV_PARTIAL, "Completed in part"},
      {KYV_ERR_INVALID_ARGUMENT, "Invalid argument"},
      {KYV_ERR_NOT_CONNECTED, "Device not connected"},
      {KYV_ERR_TIMEOUT, "Timeout"},
      {KYV_ERR_BUSY, "Device busy"},
      {KYV_ERR_NOT_IMPLEMENTED, "Function not implemented for this device"},
      {KYV_ERR_NO_DEVICE, "No device found"},
      {KYV_ERR_IO, "Input/output error"},
      {KYV_ERR_OUT_OF_MEMORY, "Out of memory"},
      {KYV_ERR_FILE, "File error"},
      {KYV_ERR_INVALID_HANDLE, "Invalid handle"},
      {KYV_ERR_UNSUPPORTED, "Unsupported"},
      {KYV_ERR_UNKNOWN, "Unknown error"},
  }};
  for (const StatusName& entry : kTexts) {
    if (entry.status == status) return entry.text;
  }
  return nullptr;
}

}  // namespace kyv
