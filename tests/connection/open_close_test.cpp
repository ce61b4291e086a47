// FGOpen and FGClose as the host calls them through the class record: what
// every failing open leaves behind (nothing), the count of open devices,
// the context's reset and the latches a reused slot keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "connection/text_copy.h"
#include "entry/entries.h"
#include "halcon_control.h"
#include "kyvant_control.h"
#include "messages/messages.h"
#include "open_cases.h"
#include "print_switch.h"
#include "state/device_context.h"
#include "state/slots.h"

namespace {

// The module's count of open devices.
int32_t openCount() {
  return hacq::moduleSlots().openCount();
}

// Devices of other instances, counted as their opens count them.
void countOtherDevices(int n) {
  for (int i = 0; i < n; ++i) hacq::moduleSlots().countOpened();
}

using open_cases::CloseCase;
using open_cases::FailCase;
using open_cases::kOpenPrefix;
using test_support::Printing;
using test_support::textValue;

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

// What the slot and the record hold after each failing open, with the
// host's printing switch on and off.
class OpenFails : public OpenClose,
                  public ::testing::WithParamInterface<std::tuple<FailCase, Printing>> {};

constexpr char kUntouchedBuffer[] = "left from before";

TEST_P(OpenFails, LeavesNoHandleNoCountAndNoBuffer) {
  const auto& [c, printing] = GetParam();
  if (c.prepare != nullptr) c.prepare();
  test_support::setPrinting(printing);
  std::strcpy(hacq::errorMessage, kUntouchedBuffer);
  countOtherDevices(3);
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
  EXPECT_EQ(openCount(), 3);
  EXPECT_EQ(opening.record->openState, 5);
  EXPECT_EQ(opening.record->openFlag, 0);
  EXPECT_EQ(kyvCallCount(KYV_FN_INIT_CONFIG), 1);
  EXPECT_EQ(kyvCallCount(KYV_FN_OPEN), c.openCalls);
  test_support::expectPrinted(printing, c.message);
  EXPECT_EQ(std::string(hacq::errorMessage), c.composed ? c.message : kUntouchedBuffer);
  // The slot is free again and handed out to the next request.
  Opening next;
  EXPECT_EQ(classRecord->openRequest(nullptr, next.record.get()), &classRecord->instance[0]);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenFails,
                         ::testing::Combine(::testing::ValuesIn(open_cases::failCases()),
                                            test_support::bothPrintings()),
                         test_support::RowAndPrintingName());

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

// --- Opens that succeed, and the count -------------------------------------

TEST_F(OpenClose, OpenThenCloseLeavesTheCountAsItWas) {
  countOtherDevices(2);
  Opening opening;
  ASSERT_EQ(open(&opening, {textValue("device_type=2"), textValue("pon=ABC"),
                            textValue("udp_data_ip_addr=192.168.0.10")}),
            H_MSG_OK);
  EXPECT_EQ(openCount(), 3);
  EXPECT_NE(opening.context()->handle, nullptr);
  EXPECT_EQ(kyvOpenDevices(), 1);
  EXPECT_TRUE(onlyEventLines());
  EXPECT_EQ(close(&opening), H_MSG_OK);
  EXPECT_EQ(openCount(), 2);
  EXPECT_EQ(opening.context()->handle, nullptr);
  EXPECT_EQ(kyvOpenDevices(), 0);
}

TEST_F(OpenClose, WarningWithHandleCountsTheDeviceAsOpen) {
  for (KYVStatus status : {KYV_WARNING, KYV_PARTIAL}) {
    SCOPED_TRACE(status);
    hsClearMessages();
    kyvPushOpenStatus(status, 1);
    Opening opening;
    ASSERT_EQ(open(&opening, {textValue("device_type=2")}), H_MSG_OK);
    EXPECT_EQ(openCount(), 1);
    EXPECT_NE(opening.context()->handle, nullptr);
    EXPECT_EQ(std::string(hsLastMessage()), kOpenPrefix + kyvStatusText(status));
    EXPECT_EQ(close(&opening), H_MSG_OK);
    EXPECT_EQ(openCount(), 0);
  }
}

class CloseFails : public OpenClose,
                   public ::testing::WithParamInterface<std::tuple<CloseCase, Printing>> {};

TEST_P(CloseFails, StillCountsDownAndSucceeds) {
  const auto& [c, printing] = GetParam();
  Opening opening;
  ASSERT_EQ(open(&opening, {textValue("device_type=2")}), H_MSG_OK);
  ASSERT_EQ(openCount(), 1);
  test_support::setPrinting(printing);
  hsClearMessages();
  kyvPushStatus(KYV_FN_CLOSE, c.status);
  EXPECT_EQ(close(&opening), H_MSG_OK);
  EXPECT_EQ(openCount(), 0);
  EXPECT_EQ(opening.context()->handle, nullptr);
  // The library reports the close on its event line too.
  test_support::expectPrintedLast(printing, open_cases::kCloseMessage);
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseFails,
                         ::testing::Combine(::testing::ValuesIn(open_cases::closeCases()),
                                            test_support::bothPrintings()),
                         test_support::RowAndPrintingName());

TEST_F(OpenClose, ReusedSlotStartsFreshButKeepsItsLatches) {
  Opening first;
  ASSERT_EQ(open(&first, {textValue("device_type=2")}), H_MSG_OK);
  hacq::DeviceContext* slot = first.context();
  slot->grab_timeout = 50;
  slot->register_addr = 0x1234;
  slot->lib_param_addr = -9;
  ASSERT_EQ(close(&first), H_MSG_OK);

  Opening second;
  ASSERT_EQ(open(&second, {textValue("device_type=3")}), H_MSG_OK);
  ASSERT_EQ(second.context(), slot);
  EXPECT_EQ(slot->grab_timeout, 2000u);
  EXPECT_NE(slot->handle, nullptr);
  EXPECT_EQ(slot->register_addr, 0x1234u);
  EXPECT_EQ(slot->lib_param_addr, -9);
  EXPECT_EQ(close(&second), H_MSG_OK);
}

TEST_F(OpenClose, EachInstanceGetsItsOwnHandle) {
  Opening a, b;
  ASSERT_EQ(open(&a, {textValue("device_type=2")}), H_MSG_OK);
  ASSERT_EQ(open(&b, {textValue("device_type=3")}), H_MSG_OK);
  EXPECT_EQ(a.context(), &hacq::moduleSlots().context(0));
  EXPECT_EQ(b.context(), &hacq::moduleSlots().context(1));
  EXPECT_NE(a.context()->handle, b.context()->handle);
  EXPECT_EQ(openCount(), 2);
  EXPECT_EQ(close(&a), H_MSG_OK);
  EXPECT_NE(b.context()->handle, nullptr);
  EXPECT_EQ(close(&b), H_MSG_OK);
  EXPECT_EQ(openCount(), 0);
}

// An exception thrown into the open, wherever the configuration holds
// buffers by then: 5302, nothing counted, and every address block and text
// copy given back (the fixture checks both).
struct ThrowingOpen {
  const char* name;
  void (*plan)();
  const char* deviceType;
};

void PrintTo(const ThrowingOpen& c, std::ostream* out) {
  *out << c.name;
}

class OpenThrows : public OpenClose, public ::testing::WithParamInterface<ThrowingOpen> {};

TEST_P(OpenThrows, GivesEveryBufferBack) {
  const ThrowingOpen& c = GetParam();
  c.plan();
  Opening opening;
  EXPECT_EQ(open(&opening, open_cases::withBuffers(c.deviceType)), H_ERR_FG_DEVICE);
  EXPECT_EQ(openCount(), 0);
  EXPECT_EQ(opening.context()->handle, nullptr);
  EXPECT_EQ(kyvOpenDevices(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenThrows,
    ::testing::Values(
        ThrowingOpen{"SecondAddressBuffer", [] { hsThrowOnNthCall(HS_FN_XALLOC_LOCAL, 2); },
                     "device_type=1"},
        ThrowingOpen{"DeviceTypeMessage", [] { hsThrowOnNthCall(HS_FN_PRINT_ERROR_MESSAGE, 1); },
                     "device_type=4"},
        ThrowingOpen{"LibraryOpen", [] { kyvThrowOnNextCall(KYV_FN_OPEN); }, "device_type=1"}),
    [](const ::testing::TestParamInfo<ThrowingOpen>& row) { return row.param.name; });

}  // namespace
