// The set and get of each parameter, as the parameter table names them
// (set_get.cpp). A setter is handed the first value, of a type its row
// accepts; a getter writes its value only when the device call counts as
// success.
#pragma once

#include "halcon_interface.h"
#include "state/device_context.h"

namespace hacq {

using Setter = Herror (*)(DeviceContext&, const HostValue&);
using Getter = Herror (*)(DeviceContext&, HostValue&);

Herror setGrabTimeout(DeviceContext& context, const HostValue& value);
Herror setIntegrationTime(DeviceContext& context, const HostValue& value);
Herror setFrameRate(DeviceContext& context, const HostValue& value);
Herror setGlobalOffset(DeviceContext& context, const HostValue& value);
Herror setModulationFrequency(DeviceContext& context, const HostValue& value);
Herror setFrameMode(DeviceContext& context, const HostValue& value);
Herror setRegisterAddr(DeviceContext& context, const HostValue& value);
Herror setRegisterValue(DeviceContext& context, const HostValue& value);
Herror setLibParamAddr(DeviceContext& context, const HostValue& value);
Herror setLibParamValue(DeviceContext& context, const HostValue& value);

Herror getRevision(DeviceContext& context, HostValue& out);
Herror getGrabTimeout(DeviceContext& context, HostValue& out);
Herror getIntegrationTime(DeviceContext& context, HostValue& out);
Herror getFrameRate(DeviceContext& context, HostValue& out);
Herror getGlobalOffset(DeviceContext& context, HostValue& out);
Herror getModulationFrequency(DeviceContext& context, HostValue& out);
Herror getRegisterAddr(DeviceContext& context, HostValue& out);
Herror getRegisterValue(DeviceContext& context, HostValue& out);
Herror getLibParamAddr(DeviceContext& context, HostValue& out);
Herror getLibParamValue(DeviceContext& context, HostValue& out);
Herror getFirmware(DeviceContext& context, HostValue& out);
Herror getIsConnected(DeviceContext& context, HostValue& out);

}  // namespace hacq
