// Translation of device-library statuses into host result codes.
#include "status/status.h"

#include <array>

namespace hacq {

namespace {

// Host codes for the statuses -32768 to -32758, in that order.
constexpr std::array<Herror, 11> kNegativeStatusCodes = {
    H_ERR_FG_BAD_VALUE,       // -32768
    H_ERR_FG_NOT_CONNECTED,   // -32767
    H_ERR_FG_TIMEOUT,         // -32766
    H_ERR_FG_BUSY,            // -32765
    H_ERR_FG_NOT_SUPPORTED,   // -32764
    H_ERR_FG_NO_DEVICE,       // -32763
    H_ERR_FG_IO,              // -32762
    H_ERR_OUT_OF_MEMORY,      // -32761
    H_ERR_FG_FILE,            // -32760
    H_ERR_FG_INVALID_HANDLE,  // -32759
    H_ERR_FG_UNSUPPORTED,     // -32758
};

}  // namespace

Herror statusToHalconError(KYVStatus status) {
  if (status >= 0) return status <= 2 ? H_MSG_OK : H_ERR_FG_DEVICE;
  const int64_t index = static_cast<int64_t>(status) + 32768;
  if (index >= 0 && index < static_cast<int64_t>(kNegativeStatusCodes.size())) {
    return kNegativeStatusCodes[static_cast<size_t>(index)];
  }
  return H_ERR_FG_DEVICE;
}

}  // namespace hacq
