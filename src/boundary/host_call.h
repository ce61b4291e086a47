// Calls into the host whose failure the host should see: announced to the
// host's call tracing when that is on, and a failing result handed to the
// host's error processing.
#pragma once

#include "halcon_interface.h"
#include "state/device_context.h"

namespace hacq {

template <typename Call>
Herror traceAndCheck(const char* callText, int32_t line, Call&& call) {
  if (IOGetSpyProcCallSwitch() != 0) IOSpyProcCall(callText, line, kSourceFile);
  const Herror result = call();
  if (result == H_MSG_OK) return result;
  const Herror processed = HProcessErr(callText, result, line, kSourceFile);
  return processed != H_MSG_OK ? processed : result;
}

// The answer of a host allocation once its block is looked at: a host that
// answers 2 without handing out a block leaves the module nowhere to write,
// so the operation ends with 5302 instead of writing through null.
inline Herror blockAnswer(Herror result, const void* block) {
  return result == H_MSG_OK && block == nullptr ? H_ERR_FG_DEVICE : result;
}

// A host allocation under trace-and-check whose block is looked at once the
// call has returned: 2 with no block ends the operation as blockAnswer says.
template <typename Call>
Herror allocateAndCheck(const char* callText, int32_t line, void* const& block, Call&& call) {
  const Herror result = traceAndCheck(callText, line, call);
  return blockAnswer(result, block);
}

}  // namespace hacq

// The call text is the call's own source text, the line the call's line.
#define HACQ_TRACE_AND_CHECK(call) \
  ::hacq::traceAndCheck(#call, __LINE__, [&]() -> Herror { return call; })

// The same for a call that hands out `block`, which must then be non-null.
#define HACQ_ALLOCATE_AND_CHECK(call, block) \
  ::hacq::allocateAndCheck(#call, __LINE__, block, [&]() -> Herror { return call; })
