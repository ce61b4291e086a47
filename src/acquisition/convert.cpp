// The colour converters' entries: the pass order the host's cache figure
// asks for, streaming stores for outputs too big for the cache, and the
// kernels of the widest instruction set the CPU has, chosen at load time.
#include "acquisition/convert.h"

#include <cstddef>
#include <cstdint>

#include "pixels/dispatch.h"
#include "pixels/pass_order.h"

namespace hacq {

namespace {

Herror convertForHost(ColourFormat format, const uint8_t* source, int64_t pixels, uint8_t* first,
                      uint8_t* second, uint8_t* third) {
  const PassOrder order = hostPassOrder();
  if (pixels <= 0) return H_MSG_OK;
  const size_t count = static_cast<size_t>(pixels);
  convertColour(selectedKernels(), format, order, storesFor(count), source, count, first, second,
                third);
  return H_MSG_OK;
}

}  // namespace

Herror unpack565(const uint8_t* source, int64_t pixels, uint8_t* first, uint8_t* second,
                 uint8_t* third) {
  return convertForHost(ColourFormat::kRgb565, source, pixels, first, second, third);
}

Herror split888(const uint8_t* source, int64_t pixels, uint8_t* first, uint8_t* second,
                uint8_t* third) {
  return convertForHost(ColourFormat::kRgb888, source, pixels, first, second, third);
}

}  // namespace hacq
