// Translation of device-library statuses into host result codes.
#include "status/status.h"

#include <array>

namespace hacq {

namespace {

struct StatusRow {
  KYVStatus status;
  Herror code;
};

// The library's failure statuses that have a host code of their own.
constexpr std::array<StatusRow, 11> kFailureCodes = {{
    {KYV_ERR_INVALID_ARGUMENT, H_ERR_FG_BAD_VALUE},
    {KYV_ERR_NOT_CONNECTED, H_ERR_FG_NOT_CONNECTED},
    {KYV_ERR_TIMEOUT, H_ERR_FG_TIMEOUT},
    {KYV_ERR_BUSY, H_ERR_FG_BUSY},
    {KYV_ERR_NOT_IMPLEMENTED, H_ERR_FG_NOT_SUPPORTED},
    {KYV_ERR_NO_DEVICE, H_ERR_FG_NO_DEVICE},
    {KYV_ERR_IO, H_ERR_FG_IO},
    {KYV_ERR_OUT_OF_MEMORY, H_ERR_OUT_OF_MEMORY},
    {KYV_ERR_FILE, H_ERR_FG_FILE},
    {KYV_ERR_INVALID_HANDLE, H_ERR_FG_INVALID_HANDLE},
    {KYV_ERR_UNSUPPORTED, H_ERR_FG_UNSUPPORTED},
}};

}  // namespace

Herror statusToHalconError(KYVStatus status) {
  // Success, with or without a warning; other positive statuses are no
  // status the library defines.
  if (status >= KYV_OK) return status <= KYV_PARTIAL ? H_MSG_OK : H_ERR_FG_DEVICE;
  for (const StatusRow& row : kFailureCodes) {
    if (row.status == status) return row.code;
  }
  return H_ERR_FG_DEVICE;
}

}  // namespace hacq
