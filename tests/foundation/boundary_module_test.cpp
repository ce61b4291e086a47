// No exception crosses the module's boundaries: a host or device-library
// call that throws inside an operation ends that operation with 5302 and
// nothing printed, and an event callback that meets one drops its line. The
// throws come from the stand-ins, as a host or library built from C++ may
// let them escape; without the module's guard each case ends the process.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"
#include "kyvant_control.h"
#include "open_camera.h"

namespace {

class Boundary : public OpenCamera {
 protected:
  // A whole cycle on a second camera, and a failure report printed: the
  // module is usable after the exception, its locks free.
  void expectStillWorking() {
    acq::Instance* other = nullptr;
    ASSERT_EQ(acq::openDevice(module, std::vector<std::string>{"device_type=2"}, &other), H_MSG_OK);
    std::vector<HostImage> images;
    EXPECT_EQ(acq::grab(module, other, &images), H_MSG_OK);
    EXPECT_FALSE(images.empty());
    acq::releaseImages(&images);
    kyvPushFrameStatus(KYV_ERR_TIMEOUT, 0);
    EXPECT_EQ(acq::grab(module, other, &images), H_ERR_FG_TIMEOUT);
    EXPECT_EQ(std::string(hsLastMessage()).rfind("KYVgetFrame() returned an error: ", 0), 0u);
    EXPECT_EQ(acq::closeDevice(module, other), H_MSG_OK);
  }
};

enum class Source { kHost, kDevice };

struct ThrowCase {
  const char* name;
  Source source;
  int32_t function;  // HsFunction (or the print) for the host, KyvFunction for the device
  Herror (*operation)(acq::Module*, acq::Instance**);
  // The releases answer nothing the module looks at, an exception included:
  // the operation's own answer stands.
  Herror answer = H_ERR_FG_DEVICE;
};

Herror openWith(acq::Module* module, std::vector<std::string> generic) {
  acq::Instance* opened = nullptr;
  const Herror result = acq::openDevice(module, generic, &opened);
  if (opened != nullptr) acq::closeDevice(module, opened);
  return result;
}

Herror grabOnce(acq::Module* module, acq::Instance** instance) {
  std::vector<HostImage> images;
  const Herror result = acq::grab(module, *instance, &images);
  acq::releaseImages(&images);
  return result;
}

Herror grabDataOnce(acq::Module* module, acq::Instance** instance) {
  acq::GrabData data;
  const Herror result = acq::grabData(module, *instance, &data);
  acq::releaseImages(&data.images);
  return result;
}

const ThrowCase kThrowCases[] = {
    {"OpenInitConfig", Source::kDevice, KYV_FN_INIT_CONFIG,
     [](acq::Module* m, acq::Instance**) { return openWith(m, {"device_type=2"}); }},
    {"OpenDevice", Source::kDevice, KYV_FN_OPEN,
     [](acq::Module* m, acq::Instance**) { return openWith(m, {"device_type=2"}); }},
    {"OpenAddressBuffer", Source::kHost, HS_FN_XALLOC_LOCAL,
     [](acq::Module* m, acq::Instance**) {
       return openWith(m, {"udp_data_ip_addr=10.0.0.2", "device_type=1"});
     }},
    {"OpenMessage", Source::kHost, HS_FN_PRINT_ERROR_MESSAGE,
     [](acq::Module* m, acq::Instance**) { return openWith(m, {"device_type=4"}); }},
    {"CloseDevice", Source::kDevice, KYV_FN_CLOSE,
     [](acq::Module* m, acq::Instance** i) {
       const Herror result = acq::closeDevice(m, *i);
       *i = nullptr;  // released by the host whatever the answer
       return result;
     }},
    {"GrabFetch", Source::kDevice, KYV_FN_GET_FRAME,
     [](acq::Module* m, acq::Instance** i) { return grabOnce(m, i); }},
    {"GrabGlobals", Source::kHost, HS_FN_ACCESS_GL_VAR,
     [](acq::Module* m, acq::Instance** i) { return grabOnce(m, i); }},
    {"GrabImage", Source::kHost, HS_FN_NEW_IMAGE,
     [](acq::Module* m, acq::Instance** i) { return grabOnce(m, i); }},
    {"GrabAsyncFetch", Source::kDevice, KYV_FN_GET_FRAME,
     [](acq::Module* m, acq::Instance** i) {
       std::vector<HostImage> images;
       const Herror result = acq::grabAsync(m, *i, 0.0, &images);
       acq::releaseImages(&images);
       return result;
     }},
    {"GrabDataRelease", Source::kDevice, KYV_FN_FREE_FRAME,
     [](acq::Module* m, acq::Instance** i) { return grabDataOnce(m, i); }, H_MSG_OK},
    {"GrabDataArray", Source::kHost, HS_FN_XALLOC_LOCAL,
     [](acq::Module* m, acq::Instance** i) { return grabDataOnce(m, i); }},
    {"GrabDataAsyncImage", Source::kHost, HS_FN_NEW_IMAGE,
     [](acq::Module* m, acq::Instance** i) {
       acq::GrabData data;
       const Herror result = acq::grabDataAsync(m, *i, 0.0, &data);
       acq::releaseImages(&data.images);
       return result;
     }},
    {"InfoList", Source::kHost, HS_FN_XALLOC,
     [](acq::Module* m, acq::Instance**) {
       acq::Info info;
       return acq::info(m, 4, &info);
     }},
    {"InfoDefaults", Source::kHost, HS_FN_FG_GET_DEFAULTS,
     [](acq::Module* m, acq::Instance**) {
       acq::Info info;
       return acq::info(m, 3, &info);
     }},
    {"SetDevice", Source::kDevice, KYV_FN_SET_FRAME_RATE,
     [](acq::Module* m, acq::Instance** i) {
       return acq::setParam(m, *i, "frame_rate", acq::realValue(25.0));
     }},
    {"GetDevice", Source::kDevice, KYV_FN_GET_FRAME_RATE,
     [](acq::Module* m, acq::Instance** i) {
       std::vector<HostValue> values;
       return acq::getParam(m, *i, "frame_rate", &values);
     }},
    {"GetFirmware", Source::kDevice, KYV_FN_GET_DEVICE_INFO,
     [](acq::Module* m, acq::Instance** i) {
       std::vector<HostValue> values;
       return acq::getParam(m, *i, "firmware_version", &values);
     }},
    {"GetFirmwareRelease", Source::kDevice, KYV_FN_FREE_DEVICE_INFO,
     [](acq::Module* m, acq::Instance** i) {
       std::vector<HostValue> values;
       const Herror result = acq::getParam(m, *i, "firmware_version", &values);
       EXPECT_EQ(values.size(), 1u);
       return result;
     },
     H_MSG_OK},
    {"GetStatusText", Source::kDevice, KYV_FN_STATUS_TO_STRING,
     [](acq::Module* m, acq::Instance** i) {
       kyvPushFrameStatus(KYV_ERR_TIMEOUT, 0);
       return grabOnce(m, i);
     }},
    {"GrabFailureMessage", Source::kHost, HS_FN_PRINT_ERROR_MESSAGE,
     [](acq::Module* m, acq::Instance** i) {
       kyvPushFrameStatus(KYV_ERR_TIMEOUT, 0);
       return grabOnce(m, i);
     }},
};

void PrintTo(const ThrowCase& c, std::ostream* out) {
  *out << c.name;
}

class Throws : public Boundary, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(Throws, EndTheOperationWith5302AndNothingPrinted) {
  const ThrowCase& c = GetParam();
  const int64_t blocksBefore = hsLiveBlocks();
  if (c.source == Source::kHost) {
    hsThrowOnNthCall(c.function, 1);
  } else {
    kyvThrowOnNextCall(c.function);
  }
  EXPECT_EQ(c.operation(module, &instance), c.answer);
  EXPECT_EQ(hsMessageCount(), 0);
  EXPECT_EQ(hsLiveImages(), 0);
  EXPECT_EQ(hsLiveBlocks(), blocksBefore);
  // Frames and records are given back while the exception unwinds; a
  // throwing release took nothing back, so that one is still the library's.
  const bool device = c.source == Source::kDevice;
  EXPECT_EQ(kyvLiveFrames(), device && c.function == KYV_FN_FREE_FRAME ? 1 : 0);
  EXPECT_EQ(kyvLiveDeviceInfos(), device && c.function == KYV_FN_FREE_DEVICE_INFO ? 1 : 0);
  expectStillWorking();
}

INSTANTIATE_TEST_SUITE_P(Calls, Throws, ::testing::ValuesIn(kThrowCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The library's own thread delivers the events; the first of three meets an
// exception (in the status text or in the host's print) and is dropped, the
// other two arrive whole.
TEST_F(Boundary, AnEventThatMeetsAnExceptionIsDropped) {
  std::vector<HostImage> images;
  ASSERT_EQ(acq::grab(module, instance, &images), H_MSG_OK);
  acq::releaseImages(&images);
  const KYVHandle handle = kyvLastFrameHandle();
  for (Source source : {Source::kDevice, Source::kHost}) {
    SCOPED_TRACE(source == Source::kHost ? "host print" : "status text");
    hsClearMessages();
    if (source == Source::kHost) {
      hsThrowOnNthCall(HS_FN_PRINT_ERROR_MESSAGE, 1);
    } else {
      kyvThrowOnNextCall(KYV_FN_STATUS_TO_STRING);
    }
    kyvFireEventsAsync(handle, 3, KYV_OK, "Frame dropped");
    kyvJoinEvents();
    ASSERT_EQ(hsMessageCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
      EXPECT_NE(std::string(hsMessage(i)).find("infoEvent: handle: "), std::string::npos);
      EXPECT_NE(std::string(hsMessage(i)).find(") Frame dropped\n"), std::string::npos);
    }
  }
}

}  // namespace
