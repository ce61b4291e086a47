// Instance slots: which context and class-record entry FGOpenRequest hands
// out in every state of the table.
#include "state/slots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "entry/entries.h"
#include "state/device_context.h"

namespace {

using hacq::InstanceSlots;
using hacq::kNoThread;
using hacq::ThreadName;

// Any non-null value stands for an open device here; the request only looks
// at whether a handle is set.
KYVHandle fakeHandle(int i) {
  return reinterpret_cast<KYVHandle>(static_cast<uintptr_t>(0x1000 + i));
}

// Two host threads, as the slots tell them apart.
constexpr ThreadName kThreadA = 101;
constexpr ThreadName kThreadB = 202;

class Slots : public ::testing::Test {
 protected:
  void SetUp() override {
    record = std::make_unique<ClassRecord>();
    ASSERT_EQ(FGInit(nullptr, record.get()), H_MSG_OK);
  }
  // The module's slots as FGInit leaves them, for the tests after this.
  void TearDown() override { ASSERT_EQ(FGInit(nullptr, record.get()), H_MSG_OK); }
  InstanceRecord** request(InstanceRecord* instance) {
    return hacq::FGOpenRequest(nullptr, instance);
  }
  hacq::DeviceContext& moduleContext(int32_t slot) { return hacq::moduleSlots().context(slot); }
  std::unique_ptr<ClassRecord> record;
  InstanceSlots table;  // the slots' rules, on a table of the test's own
};

TEST_F(Slots, InitClearsEveryContextAndTheCount) {
  InstanceSlots& slots = hacq::moduleSlots();
  for (int32_t i = 0; i < FG_MAX_INST; ++i) {
    slots.context(i) = {7, fakeHandle(1), 8, 9};
  }
  for (int i = 0; i < 12; ++i) slots.countOpened();
  slots.context(3).handle = nullptr;
  ASSERT_EQ(slots.reserve(kThreadA), 3);
  ASSERT_EQ(FGInit(nullptr, record.get()), H_MSG_OK);
  EXPECT_EQ(slots.openCount(), 0);
  for (int32_t i = 0; i < FG_MAX_INST; ++i) {
    const hacq::DeviceContext& context = slots.context(i);
    EXPECT_EQ(context.grab_timeout, 0u);
    EXPECT_EQ(context.handle, nullptr);
    EXPECT_EQ(context.register_addr, 0u);
    EXPECT_EQ(context.lib_param_addr, 0);
    EXPECT_EQ(slots.holder(i), kNoThread);
  }
}

TEST_F(Slots, FirstRequestLinksSlotZeroAndLeavesItFree) {
  InstanceRecord instance{};
  EXPECT_EQ(request(&instance), &record->instance[0]);
  EXPECT_EQ(instance.context, &moduleContext(0));
  EXPECT_EQ(moduleContext(0).handle, nullptr);
  EXPECT_EQ(moduleContext(0).grab_timeout, 0u);
}

TEST_F(Slots, RequestWithoutOpenHandsOutTheSameSlotAgain) {
  InstanceRecord first{}, second{};
  InstanceRecord** a = request(&first);
  InstanceRecord** b = request(&second);
  EXPECT_EQ(a, b);
  EXPECT_EQ(first.context, second.context);
}

TEST_F(Slots, LowestFreeSlotWins) {
  for (int32_t i = 0; i < 3; ++i) {
    table.context(i).handle = fakeHandle(i);
    table.countOpened();
  }
  table.context(1).handle = nullptr;  // slot 1 closed again
  table.release();
  EXPECT_EQ(table.reserve(kThreadA), 1);
}

TEST_F(Slots, RefusedAtTheInstanceLimitEvenWithFreeSlots) {
  for (int i = 0; i < FG_MAX_INST; ++i) table.countOpened();
  EXPECT_EQ(table.reserve(kThreadA), -1);
  for (int i = 0; i < 5; ++i) table.countOpened();
  EXPECT_EQ(table.reserve(kThreadA), -1);
  // A refused request leaves the instance as it was.
  for (int i = 0; i < FG_MAX_INST; ++i) hacq::moduleSlots().countOpened();
  InstanceRecord instance{};
  instance.context = &instance;
  EXPECT_EQ(request(&instance), nullptr);
  EXPECT_EQ(instance.context, &instance);
}

TEST_F(Slots, RefusedWhenEverySlotHoldsAHandle) {
  for (int32_t i = 0; i < FG_MAX_INST; ++i) table.context(i).handle = fakeHandle(i);
  for (int i = 0; i < 10; ++i) table.countOpened();  // the count is never recomputed from the table
  EXPECT_EQ(table.reserve(kThreadA), -1);
  table.context(FG_MAX_INST - 1).handle = nullptr;
  EXPECT_EQ(table.reserve(kThreadA), FG_MAX_INST - 1);
}

// ---- the hold a thread is handed, and how it passes on ----

TEST_F(Slots, AHeldSlotIsNotHandedToAnotherThread) {
  EXPECT_EQ(table.reserve(kThreadA), 0);
  EXPECT_EQ(table.holder(0), kThreadA);
  EXPECT_EQ(table.reserve(kThreadB), 1);
  EXPECT_EQ(table.reserve(kThreadA), 0);
}

TEST_F(Slots, AskingAgainGivesUpTheSlotHeldBefore) {
  ASSERT_EQ(table.reserve(kThreadA), 0);
  // Slot 0 is taken meanwhile, so A's next request moves on to slot 1...
  table.context(0).handle = fakeHandle(0);
  ASSERT_EQ(table.reserve(kThreadA), 1);
  EXPECT_EQ(table.holder(0), kNoThread);
  EXPECT_EQ(table.holder(1), kThreadA);
  // ...and slot 0, free again, is nobody's but the next asker's.
  table.context(0).handle = nullptr;
  EXPECT_EQ(table.reserve(kThreadB), 0);
}

TEST_F(Slots, CommitHandsTheSlotFromItsThreadToTheOpen) {
  ASSERT_EQ(table.reserve(kThreadA), 0);
  table.commit(&table.context(0));
  EXPECT_EQ(table.holder(0), kNoThread);
  // An open that failed left no handle: the slot is the next asker's.
  EXPECT_EQ(table.reserve(kThreadB), 0);
}

TEST_F(Slots, OpensAndClosesCountTheOpenDevices) {
  table.countOpened();
  table.countOpened();
  EXPECT_EQ(table.openCount(), 2);
  table.release();
  EXPECT_EQ(table.openCount(), 1);
  table.reset();
  EXPECT_EQ(table.openCount(), 0);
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

// A host need not hand the record over zeroed: every byte poisoned first, so
// an entry FGInit leaves unwritten shows as the poison, not as null.
TEST(ClassRecordPoisoned, TheSevenEntriesAfterTheOperationsAreWrittenNull) {
  auto record = std::make_unique<ClassRecord>();
  std::memset(record.get(), 0xA5, sizeof(ClassRecord));
  ASSERT_EQ(FGInit(nullptr, record.get()), H_MSG_OK);
  for (size_t offset = 3192; offset < 3248; offset += 8) {
    uintptr_t entry = 1;
    std::memcpy(&entry, reinterpret_cast<const char*>(record.get()) + offset, sizeof entry);
    EXPECT_EQ(entry, 0u) << "entry at " << offset;
  }
}

}  // namespace
