// FGOpen and FGClose as the host calls them through the class record: what
// every failing open leaves behind (nothing), the count of open devices,
// the context's reset and the latches a reused slot keeps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connection/text_copy.h"
#include "device/diagnostics.h"
#include "halcon_control.h"
#include "host/module_state.h"
#include "host/operations.h"
#include "kyvant_control.h"

namespace {

using hacq::contextTable;
using hacq::openCount;

HostValue text(const char* value) {
  HostValue v{};
  v.value.s = value;
  v.type = H_TYPE_STRING;
  return v;
}
HostValue real(double value) {
  HostValue v{};
  v.value.d = value;
  v.type = H_TYPE_DOUBLE;
  return v;
}

struct Opening {
  std::unique_ptr<InstanceRecord> record = std::make_unique<InstanceRecord>();
  std::vector<HostValue> generic;
  hacq::DeviceContext* context() const { return hacq::contextOf(record.get()); }
};

class OpenClose : public ::testing::Test {
 protected:
  void SetUp() override {
    classRecord = std::make_unique<ClassRecord>();
    ASSERT_EQ(FGInit(nullptr, classRecord.get()), H_MSG_OK);
    liveBlocksBefore = hsLiveBlocks();
    textCopiesBefore = hacq::liveTextCopies();
  }
  void TearDown() override {
    EXPECT_EQ(hacq::liveTextCopies(), textCopiesBefore);
    EXPECT_EQ(hsLiveBlocks(), liveBlocksBefore);
  }
  // FGOpenRequest then FGOpen, as the host's open operator does.
  Herror open(Opening* opening, std::vector<HostValue> generic) {
    opening->generic = std::move(generic);
    opening->record->generic = opening->generic.data();
    opening->record->numGeneric = static_cast<int32_t>(opening->generic.size());
    if (classRecord->openRequest(nullptr, opening->record.get()) == nullptr) return -1;
    return classRecord->open(nullptr, opening->record.get());
  }
  Herror close(Opening* opening) { return classRecord->close(nullptr, opening->record.get()); }

  std::unique_ptr<ClassRecord> classRecord;
  int64_t liveBlocksBefore = 0;
  int64_t textCopiesBefore = 0;  // the module's count lives as long as the process
};

// --- Failing opens ---------------------------------------------------------

struct FailCase {
  const char* name;
  std::vector<HostValue> generic;
  void (*prepare)();  // scripts the libraries; may be null
  Herror code;
  std::string message;
  int64_t openCalls;  // KYVopen calls expected
};

class OpenFails : public OpenClose, public ::testing::WithParamInterface<FailCase> {};

TEST_P(OpenFails, LeavesNoHandleNoCountAndNoBuffer) {
  const FailCase& c = GetParam();
  if (c.prepare != nullptr) c.prepare();
  openCount = 3;  // devices of other instances
  Opening opening;
  opening.record->openState = 0;
  opening.record->openFlag = 1;
  ASSERT_NE(classRecord->openRequest(nullptr, opening.record.get()), nullptr);
  // Left over from the slot's earlier use.
  *opening.context() = {7, nullptr, 11, -4};

  opening.generic = c.generic;
  opening.record->generic = opening.generic.data();
  opening.record->numGeneric = static_cast<int32_t>(opening.generic.size());
  EXPECT_EQ(classRecord->open(nullptr, opening.record.get()), c.code);

  EXPECT_EQ(opening.context()->handle, nullptr);
  EXPECT_EQ(opening.context()->grab_timeout, 2000u);
  EXPECT_EQ(opening.context()->register_addr, 11u);
  EXPECT_EQ(opening.context()->lib_param_addr, -4);
  EXPECT_EQ(openCount, 3);
  EXPECT_EQ(opening.record->openState, 5);
  EXPECT_EQ(opening.record->openFlag, 0);
  EXPECT_EQ(kyvCallCount(KYV_FN_INIT_CONFIG), 1);
  EXPECT_EQ(kyvCallCount(KYV_FN_OPEN), c.openCalls);
  ASSERT_EQ(hsMessageCount(), 1);
  EXPECT_EQ(std::string(hsLastMessage()), c.message);
  // The slot is free again and handed out to the next request.
  Opening next;
  EXPECT_EQ(classRecord->openRequest(nullptr, next.record.get()), &classRecord->instance[0]);
}

// True when nothing but the device library's event lines was printed, as a
// successful open and close print them.
bool onlyEventLines() {
  for (int32_t i = 0; i < hsMessageCount(); ++i) {
    if (std::string(hsMessage(i)).find(": infoEvent: handle: 0x") == std::string::npos) {
      return false;
    }
  }
  return true;
}

const std::string kOpenPrefix = "KYVopen() returned an error: ";

std::vector<HostValue> withBuffers(const char* deviceType) {
  return {text("udp_data_ip_addr=10.0.0.2"), text("tcp_device_ip_addr=10.0.0.3"),
          text("uart_port_name=COM4"),       text("calib_filename=cal.bin"),
          text("velstream_filename=x.vstr"), text(deviceType)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFails,
    ::testing::Values(FailCase{"HostDefaultWithoutDeviceType",
                               {real(-1.0)},
                               nullptr,
                               5326,
                               "Generic parameter device_type must be provided",
                               0},
                      FailCase{"EmptyListWithoutDeviceType",
                               {},
                               nullptr,
                               5326,
                               "Generic parameter device_type must be provided",
                               0},
                      FailCase{"UnsupportedDeviceType",
                               {text("device_type=4")},
                               nullptr,
                               5326,
                               "The device_type is not supported.",
                               0},
                      FailCase{"AllBitsDeviceType",
                               {text("device_type=-1")},
                               nullptr,
                               5326,
                               "The device_type is not supported.",
                               0},
                      FailCase{"UnsupportedAfterBuffers", withBuffers("device_type=16"), nullptr,
                               5326, "The device_type is not supported.", 0},
                      FailCase{"UnsupportedLibraryDefault",
                               {real(-1.0)},
                               [] { kyvInitDefaults()->deviceType = 7; },
                               5326,
                               "The device_type is not supported.",
                               0},
                      FailCase{"GenericFaultAfterBuffers", withBuffers("Device_Type=2"), nullptr,
                               5321, "Wrong parameter input: Device_Type=2!", 0},
                      FailCase{"HostBufferRefused", withBuffers("device_type=2"),
                               [] { hsFailNthCall(HS_FN_XALLOC_LOCAL, 2, H_ERR_OUT_OF_MEMORY); },
                               5326, "Error parsing tcp_device_ip_addr!", 0},
                      FailCase{"LibraryRefusesWithText", withBuffers("device_type=2"),
                               [] { kyvPushOpenStatus(KYV_ERR_NOT_CONNECTED, 0); }, 5311,
                               kOpenPrefix + kyvStatusText(KYV_ERR_NOT_CONNECTED), 1},
                      FailCase{"LibraryRefusesWithoutText", withBuffers("device_type=2"),
                               [] {
                                 kyvSetStatusTextFails(1);
                                 kyvPushOpenStatus(KYV_ERR_NO_DEVICE, 0);
                               },
                               5328, kOpenPrefix + "-32763", 1},
                      FailCase{"LibraryStatusBeyondTheTable",
                               {text("device_type=2")},
                               [] { kyvPushOpenStatus(3, 0); },
                               5302,
                               kOpenPrefix + "3",  // the library has no text for it
                               1},
                      FailCase{"LibraryStatusBelowTheTable",
                               {text("device_type=2")},
                               [] { kyvPushOpenStatus(-32769, 0); },
                               5302,
                               kOpenPrefix + "-32769",
                               1},
                      FailCase{"WarningWithoutHandle",
                               {text("device_type=2")},
                               [] { kyvPushOpenStatus(KYV_WARNING, 0); },
                               5302,
                               kOpenPrefix + kyvStatusText(KYV_WARNING),
                               1},
                      FailCase{"PartialWithoutHandle",
                               {text("device_type=2")},
                               [] { kyvPushOpenStatus(KYV_PARTIAL, 0); },
                               5302,
                               kOpenPrefix + kyvStatusText(KYV_PARTIAL),
                               1}),
    [](const ::testing::TestParamInfo<FailCase>& row) { return row.param.name; });

TEST_F(OpenClose, FailingOpenPrintsNothingWhilePrintingIsOff) {
  HDoLowError = 0;
  kyvPushOpenStatus(KYV_ERR_IO, 0);
  Opening opening;
  EXPECT_EQ(open(&opening, {text("device_type=2")}), H_ERR_FG_IO);
  EXPECT_EQ(hsMessageCount(), 0);
  // The report is composed all the same.
  EXPECT_EQ(std::string(hacq::errorMessage).rfind(kOpenPrefix, 0), 0u);
}

// --- Opens that succeed, and the count -------------------------------------

TEST_F(OpenClose, OpenThenCloseLeavesTheCountAsItWas) {
  openCount = 2;
  Opening opening;
  ASSERT_EQ(open(&opening,
                 {text("device_type=2"), text("pon=ABC"), text("udp_data_ip_addr=192.168.0.10")}),
            H_MSG_OK);
  EXPECT_EQ(openCount, 3);
  EXPECT_NE(opening.context()->handle, nullptr);
  EXPECT_EQ(kyvOpenDevices(), 1);
  EXPECT_TRUE(onlyEventLines());
  EXPECT_EQ(close(&opening), H_MSG_OK);
  EXPECT_EQ(openCount, 2);
  EXPECT_EQ(opening.context()->handle, nullptr);
  EXPECT_EQ(kyvOpenDevices(), 0);
}

TEST_F(OpenClose, WarningWithHandleCountsTheDeviceAsOpen) {
  for (KYVStatus status : {KYV_WARNING, KYV_PARTIAL}) {
    SCOPED_TRACE(status);
    hsClearMessages();
    kyvPushOpenStatus(status, 1);
    Opening opening;
    ASSERT_EQ(open(&opening, {text("device_type=2")}), H_MSG_OK);
    EXPECT_EQ(openCount, 1);
    EXPECT_NE(opening.context()->handle, nullptr);
    EXPECT_EQ(std::string(hsLastMessage()), kOpenPrefix + kyvStatusText(status));
    EXPECT_EQ(close(&opening), H_MSG_OK);
    EXPECT_EQ(openCount, 0);
  }
}

TEST_F(OpenClose, FailingCloseStillCountsDownAndSucceeds) {
  Opening opening;
  ASSERT_EQ(open(&opening, {text("device_type=2")}), H_MSG_OK);
  ASSERT_EQ(openCount, 1);
  kyvPushStatus(KYV_FN_CLOSE, KYV_ERR_IO);
  EXPECT_EQ(close(&opening), H_MSG_OK);
  EXPECT_EQ(openCount, 0);
  EXPECT_STREQ(hsLastMessage(), "KYVclose() was not successful!");
}

TEST_F(OpenClose, FailingClosePrintsNothingWhilePrintingIsOff) {
  Opening opening;
  ASSERT_EQ(open(&opening, {text("device_type=2")}), H_MSG_OK);
  HDoLowError = 0;
  hsClearMessages();
  kyvPushStatus(KYV_FN_CLOSE, KYV_ERR_IO);
  EXPECT_EQ(close(&opening), H_MSG_OK);
  EXPECT_EQ(openCount, 0);
  EXPECT_EQ(hsMessageCount(), 0);
}

TEST_F(OpenClose, ReusedSlotStartsFreshButKeepsItsLatches) {
  Opening first;
  ASSERT_EQ(open(&first, {text("device_type=2")}), H_MSG_OK);
  hacq::DeviceContext* slot = first.context();
  slot->grab_timeout = 50;
  slot->register_addr = 0x1234;
  slot->lib_param_addr = -9;
  ASSERT_EQ(close(&first), H_MSG_OK);

  Opening second;
  ASSERT_EQ(open(&second, {text("device_type=3")}), H_MSG_OK);
  ASSERT_EQ(second.context(), slot);
  EXPECT_EQ(slot->grab_timeout, 2000u);
  EXPECT_NE(slot->handle, nullptr);
  EXPECT_EQ(slot->register_addr, 0x1234u);
  EXPECT_EQ(slot->lib_param_addr, -9);
  EXPECT_EQ(close(&second), H_MSG_OK);
}

TEST_F(OpenClose, EachInstanceGetsItsOwnHandle) {
  Opening a, b;
  ASSERT_EQ(open(&a, {text("device_type=2")}), H_MSG_OK);
  ASSERT_EQ(open(&b, {text("device_type=3")}), H_MSG_OK);
  EXPECT_EQ(a.context(), &contextTable[0]);
  EXPECT_EQ(b.context(), &contextTable[1]);
  EXPECT_NE(a.context()->handle, b.context()->handle);
  EXPECT_EQ(openCount, 2);
  EXPECT_EQ(close(&a), H_MSG_OK);
  EXPECT_NE(b.context()->handle, nullptr);
  EXPECT_EQ(close(&b), H_MSG_OK);
  EXPECT_EQ(openCount, 0);
}

}  // namespace
