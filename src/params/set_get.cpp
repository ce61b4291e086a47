// Setting and getting the named parameters. Three live in the instance's
// DeviceContext, one is a fixed text, the rest are forwarded to the device
// library; names ending in a metadata suffix go to the metadata queries.
#include "params/set_get.h"

#include <array>
#include <string_view>

#include "messages/messages.h"
#include "params/accessors.h"
#include "params/context_fields.h"
#include "params/firmware.h"
#include "params/host_values.h"
#include "params/metadata.h"
#include "params/names.h"
#include "params/param_tables.h"
#include "state/device_context.h"
#include "status/status.h"

namespace hacq {

// ---- set ----

Herror setGrabTimeout(DeviceContext& context, const HostValue& value) {
  context.grab_timeout = low32(value.value.l);
  return H_MSG_OK;
}

Herror setIntegrationTime(DeviceContext& context, const HostValue& value) {
  return statusToHalconError(KYVsetIntegrationTime(context.handle, low32(value.value.l)));
}

// The device library works in single precision; the nearest float is sent.
Herror setFrameRate(DeviceContext& context, const HostValue& value) {
  return statusToHalconError(KYVsetFrameRate(context.handle, static_cast<float>(value.value.d)));
}

Herror setGlobalOffset(DeviceContext& context, const HostValue& value) {
  return statusToHalconError(KYVsetGlobalOffset(context.handle, static_cast<float>(value.value.d)));
}

Herror setModulationFrequency(DeviceContext& context, const HostValue& value) {
  return statusToHalconError(KYVsetModulationFrequency(context.handle, low32(value.value.l)));
}

// A number goes to the device unchecked; the library judges it. A name
// that is no frame mode has no number to send, so it is refused here.
Herror setFrameMode(DeviceContext& context, const HostValue& value) {
  uint32_t mode = 0;
  if (value.type == H_TYPE_STRING) {
    if (value.value.s == nullptr) return H_ERR_FG_BAD_VALUE;
    const int32_t index = findFrameMode(value.value.s);
    if (index < 0) return H_ERR_FG_BAD_VALUE;
    mode = static_cast<uint32_t>(index);
  } else {
    mode = low32(value.value.l);
  }
  return statusToHalconError(KYVsetFrameMode(context.handle, mode));
}

Herror setRegisterAddr(DeviceContext& context, const HostValue& value) {
  context.register_addr = low32(value.value.l);
  return H_MSG_OK;
}

Herror setRegisterValue(DeviceContext& context, const HostValue& value) {
  uint32_t word = low32(value.value.l);
  return statusToHalconError(KYVwriteRegister(context.handle, context.register_addr, &word, 0));
}

Herror setLibParamAddr(DeviceContext& context, const HostValue& value) {
  context.lib_param_addr = static_cast<int32_t>(low32(value.value.l));
  return H_MSG_OK;
}

Herror setLibParamValue(DeviceContext& context, const HostValue& value) {
  return statusToHalconError(
      KYVsetLibParam(context.handle, context.lib_param_addr, static_cast<float>(value.value.d)));
}

namespace {

bool accepts(const Accepts& row, int32_t type) {
  return type == row.type || (row.otherType != 0 && type == row.otherType);
}

template <typename Read>
Herror readUnsigned(Read read, KYVHandle handle, HostValue& out) {
  uint32_t value = 0;
  const Herror result = statusToHalconError(read(handle, &value));
  if (result == H_MSG_OK) setInt(out, static_cast<int64_t>(value));
  return result;
}

// The float is widened exactly.
template <typename Read>
Herror readFloat(Read read, KYVHandle handle, HostValue& out) {
  float value = 0.0f;
  const Herror result = statusToHalconError(read(handle, &value));
  if (result == H_MSG_OK) setReal(out, static_cast<double>(value));
  return result;
}

}  // namespace

// ---- get ----
// A getter writes its value only when the device call counts as success;
// statuses 1 and 2 count, so their value is delivered with result 2.

Herror getRevision(DeviceContext&, HostValue& out) {
  setText(out, kRevision);
  return H_MSG_OK;
}

Herror getGrabTimeout(DeviceContext& context, HostValue& out) {
  setInt(out, grabTimeoutValue(context));
  return H_MSG_OK;
}

Herror getIntegrationTime(DeviceContext& context, HostValue& out) {
  return readUnsigned(KYVgetIntegrationTime, context.handle, out);
}

Herror getFrameRate(DeviceContext& context, HostValue& out) {
  return readFloat(KYVgetFrameRate, context.handle, out);
}

Herror getGlobalOffset(DeviceContext& context, HostValue& out) {
  return readFloat(KYVgetGlobalOffset, context.handle, out);
}

Herror getModulationFrequency(DeviceContext& context, HostValue& out) {
  return readUnsigned(KYVgetModulationFrequency, context.handle, out);
}

Herror getRegisterAddr(DeviceContext& context, HostValue& out) {
  setInt(out, registerAddrValue(context));
  return H_MSG_OK;
}

Herror getRegisterValue(DeviceContext& context, HostValue& out) {
  const uint32_t address = context.register_addr;
  return readUnsigned(
      [address](KYVHandle handle, uint32_t* word) {
        return KYVreadRegister(handle, address, word, 0);
      },
      context.handle, out);
}

Herror getLibParamAddr(DeviceContext& context, HostValue& out) {
  setInt(out, libParamAddrValue(context));
  return H_MSG_OK;
}

Herror getLibParamValue(DeviceContext& context, HostValue& out) {
  const int32_t number = context.lib_param_addr;
  return readFloat(
      [number](KYVHandle handle, float* value) { return KYVgetLibParam(handle, number, value); },
      context.handle, out);
}

Herror getFirmware(DeviceContext& context, HostValue& out) {
  return getFirmwareVersion(context, out);
}

Herror getIsConnected(DeviceContext& context, HostValue& out) {
  setInt(out, static_cast<int64_t>(KYVisConnected(context.handle)));
  return H_MSG_OK;
}

Herror setParam(Hproc_handle /*proc_id*/, InstanceRecord* instance, const char* name,
                const HostValue* values, int32_t count) {
  if (name == nullptr) return H_ERR_FG_UNKNOWN_NAME;
  // Read-only names and the three commands have no setter: setting them is
  // answered as for an unknown name.
  const ParamRow* row = findRow(kParams, name);
  if (row == nullptr || row->set == nullptr) return H_ERR_FG_UNKNOWN_NAME;
  if (count < 1 || values == nullptr) return H_ERR_FG_BAD_VALUE;
  // Only the first value counts; no conversion between integer and
  // floating-point is made.
  if (!accepts(row->accepts, values[0].type)) return H_ERR_FG_WRONG_TYPE;
  return row->set(*contextOf(instance), values[0]);
}

Herror getParam(Hproc_handle proc_id, InstanceRecord* instance, const char* name, HostValue* values,
                int32_t* count) {
  *count = 1;
  if (name == nullptr) return H_ERR_FG_UNKNOWN_NAME;
  if (equalsIgnoreCase(name, kAvailableParamNames)) {
    for (size_t i = 0; i < paramNames.size(); ++i) setText(values[i], paramNames[i]);
    *count = FG_PARAM_NUM;
    return H_MSG_OK;
  }
  // "frame_mode" and the commands have no getter: they fall through to the
  // metadata path, whose suffixes they do not end in.
  const ParamRow* row = findRow(kParams, name);
  if (row != nullptr && row->get != nullptr) return row->get(*contextOf(instance), values[0]);
  return getParamMetadata(proc_id, instance, name, values, count);
}

}  // namespace hacq
