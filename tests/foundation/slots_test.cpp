// Instance slots: which context and class-record entry FGOpenRequest hands
// out in every state of the table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "entry/entries.h"
#include "state/module_state.h"

namespace {

using hacq::contextTable;
using hacq::openCount;

// Any non-null value stands for an open device here; the request only looks
// at whether a handle is set.
KYVHandle fakeHandle(int i) {
  return reinterpret_cast<KYVHandle>(static_cast<uintptr_t>(0x1000 + i));
}

class Slots : public ::testing::Test {
 protected:
  void SetUp() override {
    record = std::make_unique<ClassRecord>();
    ASSERT_EQ(FGInit(nullptr, record.get()), H_MSG_OK);
  }
  void TearDown() override {
    for (auto& context : contextTable) context.handle = nullptr;
    openCount = 0;
  }
  InstanceRecord** request(InstanceRecord* instance) {
    return hacq::FGOpenRequest(nullptr, instance);
  }
  std::unique_ptr<ClassRecord> record;
};

TEST_F(Slots, InitClearsEveryContextAndTheCount) {
  for (auto& context : contextTable) {
    context = {7, fakeHandle(1), 8, 9};
  }
  openCount = 12;
  ASSERT_EQ(FGInit(nullptr, record.get()), H_MSG_OK);
  EXPECT_EQ(openCount, 0);
  for (const auto& context : contextTable) {
    EXPECT_EQ(context.grab_timeout, 0u);
    EXPECT_EQ(context.handle, nullptr);
    EXPECT_EQ(context.register_addr, 0u);
    EXPECT_EQ(context.lib_param_addr, 0);
  }
}

TEST_F(Slots, FirstRequestLinksSlotZeroAndLeavesItFree) {
  InstanceRecord instance{};
  EXPECT_EQ(request(&instance), &record->instance[0]);
  EXPECT_EQ(instance.context, &contextTable[0]);
  EXPECT_EQ(contextTable[0].handle, nullptr);
  EXPECT_EQ(contextTable[0].grab_timeout, 0u);
}

TEST_F(Slots, RequestWithoutOpenHandsOutTheSameSlotAgain) {
  InstanceRecord first{}, second{};
  InstanceRecord** a = request(&first);
  InstanceRecord** b = request(&second);
  EXPECT_EQ(a, b);
  EXPECT_EQ(first.context, second.context);
}

TEST_F(Slots, LowestFreeSlotWins) {
  for (int i = 0; i < 3; ++i) contextTable[i].handle = fakeHandle(i);
  openCount = 3;
  contextTable[1].handle = nullptr;  // slot 1 closed again
  openCount = 2;
  InstanceRecord instance{};
  EXPECT_EQ(request(&instance), &record->instance[1]);
  EXPECT_EQ(instance.context, &contextTable[1]);
}

TEST_F(Slots, RefusedAtTheInstanceLimitEvenWithFreeSlots) {
  openCount = FG_MAX_INST;
  InstanceRecord instance{};
  instance.context = &instance;  // must stay as it was
  EXPECT_EQ(request(&instance), nullptr);
  EXPECT_EQ(instance.context, &instance);
  openCount = FG_MAX_INST + 5;
  EXPECT_EQ(request(&instance), nullptr);
}

TEST_F(Slots, RefusedWhenEverySlotHoldsAHandle) {
  for (int i = 0; i < FG_MAX_INST; ++i) contextTable[i].handle = fakeHandle(i);
  openCount = 10;  // the count is never recomputed from the table
  InstanceRecord instance{};
  EXPECT_EQ(request(&instance), nullptr);
  EXPECT_EQ(instance.context, nullptr);
  contextTable[FG_MAX_INST - 1].handle = nullptr;
  EXPECT_EQ(request(&instance), &record->instance[FG_MAX_INST - 1]);
}

// The bits of an operation's address, so that slots of different function
// types can be compared in one table.
template <typename Fn>
uintptr_t bitsOf(Fn fn) {
  static_assert(sizeof fn == sizeof(uintptr_t), "function pointers are pointer-sized");
  uintptr_t bits = 0;
  std::memcpy(&bits, &fn, sizeof bits);
  return bits;
}

// Read by the host's byte offsets: a slot holding another operation would be
// called with another operation's arguments.
TEST_F(Slots, EachOperationSlotHoldsItsOwnOperation) {
  const struct {
    size_t offset;
    uintptr_t operation;
    const char* name;
  } slots[] = {
      {3104, bitsOf(&hacq::FGOpenRequest), "FGOpenRequest"},
      {3112, bitsOf(&hacq::FGOpen), "FGOpen"},
      {3120, bitsOf(&hacq::FGClose), "FGClose"},
      {3128, bitsOf(&hacq::FGGrab), "FGGrab"},
      {3136, bitsOf(&hacq::FGGrabStartAsync), "FGGrabStartAsync"},
      {3144, bitsOf(&hacq::FGGrabAsync), "FGGrabAsync"},
      {3152, bitsOf(&hacq::FGGrabData), "FGGrabData"},
      {3160, bitsOf(&hacq::FGGrabDataAsync), "FGGrabDataAsync"},
      {3168, bitsOf(&hacq::FGInfo), "FGInfo"},
      {3176, bitsOf(&hacq::FGSetParam), "FGSetParam"},
      {3184, bitsOf(&hacq::FGGetParam), "FGGetParam"},
  };
  for (const auto& slot : slots) {
    SCOPED_TRACE(slot.name);
    uintptr_t stored = 0;
    std::memcpy(&stored, reinterpret_cast<const char*>(record.get()) + slot.offset, sizeof stored);
    EXPECT_EQ(stored, slot.operation);
  }
}

}  // namespace
