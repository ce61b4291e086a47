# The import lists the module's PE checks hold it to, shared by the build's
# own DLL check and the release archive's.
# What the module takes from the host and from the device library: their
# whole interfaces and nothing else (no control function of a stand-in). The
# two host variables are data imports; the tick counter is GetTickCount.
set(host_interface IOPrintErrorMessage HXAlloc HXAllocMemCheck HXAllocLocal HXFreeLocal
  HNewImage HAccessGlVar HFgGetDefaults HGVGet_CPUCache IOGetSpyProcCallSwitch IOSpyProcCall
  HProcessErr HDoLowError HTraceMemory)
set(device_interface KYVinitConfig KYVopen KYVclose KYVgetFrame KYVfreeFrame KYVgetDeviceInfo
  KYVfreeDeviceInfo KYVisConnected KYVsetFrameMode KYVsetIntegrationTime KYVgetIntegrationTime
  KYVsetModulationFrequency KYVgetModulationFrequency KYVsetFrameRate KYVgetFrameRate
  KYVsetGlobalOffset KYVgetGlobalOffset KYVreadRegister KYVwriteRegister KYVsetLibParam
  KYVgetLibParam KYVstatusToString)
# Windows' own DLLs: the kernel and the C runtime (the old msvcrt or the
# universal one, whichever the toolchain targets).
set(system_dlls KERNEL32.dll msvcrt.dll ucrtbase.dll api-ms-win-crt-*.dll)

list(JOIN host_interface "," host_names)
list(JOIN device_interface "," device_names)
list(JOIN system_dlls "," system_names)
