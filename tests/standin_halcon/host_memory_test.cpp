// The host stand-in's memory: every allocator tracks what it hands out, the
// local release refuses what is not its own, and planned failures hit
// exactly the call they name.
#include <gtest/gtest.h>

#include <array>
#include <new>
#include <ostream>
#include <string>

#include "halcon_control.h"
#include "live_counts.h"

namespace {

// Ties a wrapper to the function id its calls are counted and planned under. The two must match,
// or a test would set a plan for one allocator and call another.
struct Allocator {
  const char* name;
  HsFunction function;
  Herror (*allocate)(size_t size, void** ptr);
};

Herror viaXAlloc(size_t size, void** ptr) {
  return HXAlloc(nullptr, size, ptr);
}
// The file, line and kind given here are the values that
// MemCheckAndLocalRecordWhereTheyWereCalledFrom expects back, so both places must change together.
Herror viaMemCheck(size_t size, void** ptr) {
  return HXAllocMemCheck(nullptr, size, "memcheck.cpp", 41, -112, ptr);
}
// HXAllocLocal takes a file and a line but no kind, and the block's kind is later expected to read
// 0.
Herror viaLocal(size_t size, void** ptr) {
  return HXAllocLocal(nullptr, size, "local.cpp", 77, ptr);
}

const std::array<Allocator, 3> kAllocators{{
    {"XAlloc", HS_FN_XALLOC, viaXAlloc},
    {"XAllocMemCheck", HS_FN_XALLOC_MEMCHECK, viaMemCheck},
    {"XAllocLocal", HS_FN_XALLOC_LOCAL, viaLocal},
}};

void PrintTo(const Allocator& allocator, std::ostream* out) {
  *out << allocator.name;
}

class EachAllocator : public ::testing::TestWithParam<Allocator> {};

// Makes one block of 48 bytes and one of none, then follows both through release. hsFree answers 1
// for a block it released and 0 for one it refused.
TEST_P(EachAllocator, TracksEveryBlockUntilTheHostFreesIt) {
  const Allocator& allocator = GetParam();
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(allocator.allocate(48, &first), H_MSG_OK);
  ASSERT_EQ(allocator.allocate(0, &second), H_MSG_OK);
  ASSERT_NE(first, nullptr);
  // A block of zero bytes is still a block of its own.
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(hsCallCount(allocator.function), 2);
  // Checks that the two calls were not also counted under another allocator, as they would be if
  // one counted function were built on another.
  for (const Allocator& other : kAllocators) {
    if (other.function != allocator.function) {
      EXPECT_EQ(hsCallCount(other.function), 0);
    }
  }
  EXPECT_EQ(test_support::newLiveBlocks(), 2);
  EXPECT_EQ(hsBlockSize(first), 48);
  EXPECT_EQ(hsBlockSize(second), 0);
  EXPECT_EQ(hsBlockOrigin(first), allocator.function);
  // New blocks carry the poison byte, so entries the caller forgets show.
  const auto* bytes = static_cast<const unsigned char*>(first);
  for (int i = 0; i < 48; ++i) ASSERT_EQ(bytes[i], 0xA5) << "byte " << i;

  EXPECT_EQ(hsFree(first), 1);
  EXPECT_EQ(test_support::newLiveBlocks(), 1);
  // -1 marks an address that is no live block. It differs from 0, which is the true size of the
  // live block in second.
  EXPECT_EQ(hsBlockSize(first), -1);
  EXPECT_EQ(hsBlockOrigin(first), -1);
  EXPECT_EQ(hsFree(first), 0) << "a second release is refused";
  EXPECT_EQ(hsFree(second), 1);
  EXPECT_EQ(test_support::newLiveBlocks(), 0);
}

TEST_P(EachAllocator, PlannedFailureHitsOnlyTheNthCall) {
  const Allocator& allocator = GetParam();
  // Of the four calls, the first two succeed, the third returns 4242 and the fourth succeeds
  // again, which leaves three blocks to free.
  hsFailNthCall(allocator.function, 3, 4242);
  std::array<void*, 4> blocks{};
  EXPECT_EQ(allocator.allocate(8, &blocks[0]), H_MSG_OK);
  EXPECT_EQ(allocator.allocate(8, &blocks[1]), H_MSG_OK);
  // Starts as a valid address that is not null, so the check below also catches a failing call
  // that sets its output to null.
  void* untouched = &blocks;
  EXPECT_EQ(allocator.allocate(8, &untouched), 4242);
  EXPECT_EQ(untouched, static_cast<void*>(&blocks)) << "the failing call wrote its output";
  EXPECT_EQ(test_support::newLiveBlocks(), 2) << "the failing call allocated";
  EXPECT_EQ(allocator.allocate(8, &blocks[2]), H_MSG_OK) << "the plan fires once";
  EXPECT_EQ(hsCallCount(allocator.function), 4);
  // blocks[3] was never filled, so hsFree is also called with null here, and the live count must
  // still come down to 0.
  for (void* block : blocks) hsFree(block);
  EXPECT_EQ(test_support::newLiveBlocks(), 0);
}

// The host that answers 2 and hands out nothing.
TEST_P(EachAllocator, PlannedSuccessHandsOutNoBlock) {
  const Allocator& allocator = GetParam();
  // A planned H_MSG_OK differs from a planned error: the call reports success and sets its output
  // to null, whereas an error leaves the output as it was.
  hsFailNthCall(allocator.function, 1, H_MSG_OK);
  int onStack = 0;
  // Begins as a non-null address, so that the null found afterwards must have been written by the
  // call.
  void* block = &onStack;
  EXPECT_EQ(allocator.allocate(8, &block), H_MSG_OK);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(test_support::newLiveBlocks(), 0);
  ASSERT_EQ(allocator.allocate(8, &block), H_MSG_OK);
  EXPECT_NE(block, nullptr) << "the plan fires once";
  hsFree(block);
}

TEST_P(EachAllocator, PlannedThrowHitsOnlyTheNthCall) {
  const Allocator& allocator = GetParam();
  hsThrowOnNthCall(allocator.function, 2);
  void* block = nullptr;
  ASSERT_EQ(allocator.allocate(8, &block), H_MSG_OK);
  hsFree(block);
  // After hsFree the variable still holds the old address. Clearing it lets the check after the
  // throw show that the throwing call wrote nothing.
  block = nullptr;
  EXPECT_THROW(allocator.allocate(8, &block), std::bad_alloc);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(hsLiveBlocks(), 0);
  ASSERT_EQ(allocator.allocate(8, &block), H_MSG_OK) << "the plan fires once";
  hsFree(block);
}

TEST_P(EachAllocator, NullOutputIsRefused) {
  // The size is valid, so the missing output is the only reason for the refusal, and no block may
  // be left behind that nobody could free.
  EXPECT_EQ(GetParam().allocate(8, nullptr), HS_ERR_NULL_ARGUMENT);
  EXPECT_EQ(test_support::newLiveBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(HostMemory, EachAllocator, ::testing::ValuesIn(kAllocators),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HostMemory, MemCheckAndLocalRecordWhereTheyWereCalledFrom) {
  void* checked = nullptr;
  void* local = nullptr;
  void* plain = nullptr;
  ASSERT_EQ(viaMemCheck(16, &checked), H_MSG_OK);
  ASSERT_EQ(viaLocal(16, &local), H_MSG_OK);
  ASSERT_EQ(viaXAlloc(16, &plain), H_MSG_OK);
  EXPECT_STREQ(hsBlockFile(checked), "memcheck.cpp");
  EXPECT_EQ(hsBlockLine(checked), 41);
  EXPECT_EQ(hsBlockKind(checked), -112);
  EXPECT_STREQ(hsBlockFile(local), "local.cpp");
  EXPECT_EQ(hsBlockLine(local), 77);
  EXPECT_EQ(hsBlockKind(local), 0);
  EXPECT_STREQ(hsBlockFile(plain), "");
  // HXAlloc is given no file or line, so its blocks report an empty file name and line -1.
  EXPECT_EQ(hsBlockLine(plain), -1);
  hsFree(checked);
  hsFree(local);
  hsFree(plain);
}

TEST(HostMemory, FreeLocalReleasesOnlyLiveLocalBlocks) {
  void* local = nullptr;
  void* global = nullptr;
  ASSERT_EQ(viaLocal(4, &local), H_MSG_OK);
  ASSERT_EQ(viaXAlloc(4, &global), H_MSG_OK);
  int onStack = 0;
  struct Case {
    const char* what;
    void* pointer;
  };
  // The global block is live and tracked, so refusing it shows that HXFreeLocal looks at the
  // block's origin and not just at whether the address is known.
  const Case refused[] = {{"null", nullptr}, {"foreign", &onStack}, {"global block", global}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HXFreeLocal(nullptr, c.pointer, "f.cpp", 1), HS_ERR_NO_LOCAL_BLOCK);
    EXPECT_EQ(test_support::newLiveBlocks(), 2);
  }
  EXPECT_EQ(HXFreeLocal(nullptr, local, "f.cpp", 2), H_MSG_OK);
  EXPECT_EQ(test_support::newLiveBlocks(), 1);
  EXPECT_EQ(HXFreeLocal(nullptr, local, "f.cpp", 3), HS_ERR_NO_LOCAL_BLOCK)
      << "a double release is refused, not performed";
  // The global block has to be released with hsFree, since HXFreeLocal refused it above.
  hsFree(global);
}

TEST(HostMemory, EndOfOperatorReleasesLocalBlocksOnly) {
  void* locals[3] = {};
  void* global = nullptr;
  for (void*& block : locals) ASSERT_EQ(viaLocal(32, &block), H_MSG_OK);
  ASSERT_EQ(viaMemCheck(32, &global), H_MSG_OK);
  // Four blocks are live before this call, three local and one from HXAllocMemCheck. Only the last
  // one may remain.
  hsFreeAllLocal();
  EXPECT_EQ(test_support::newLiveBlocks(), 1);
  EXPECT_EQ(hsBlockOrigin(global), HS_FN_XALLOC_MEMCHECK);
  hsFree(global);
}

TEST(HostMemory, PlanForOneFunctionLeavesTheOthersAlone) {
  hsFailNthCall(HS_FN_XALLOC_LOCAL, 1, 6001);
  void* block = nullptr;
  EXPECT_EQ(viaXAlloc(8, &block), H_MSG_OK);
  hsFree(block);
  // The plan counts calls of its own function only, so the HXAlloc call above has not used it up.
  EXPECT_EQ(viaLocal(8, &block), 6001);
}

TEST(HostMemory, LaterPlanReplacesAndZeroCancels) {
  hsFailNthCall(HS_FN_XALLOC, 1, 5000);
  // Each function has one plan. If the earlier one were kept, the next call would return 5000
  // instead of succeeding.
  hsFailNthCall(HS_FN_XALLOC, 2, 5001);
  void* block = nullptr;
  ASSERT_EQ(viaXAlloc(8, &block), H_MSG_OK);
  hsFree(block);
  EXPECT_EQ(viaXAlloc(8, &block), 5001);

  hsFailNthCall(HS_FN_XALLOC, 1, 5002);
  // A call number of 0 removes the pending plan, so the status passed along with it is not
  // returned by the next call.
  hsFailNthCall(HS_FN_XALLOC, 0, 5002);
  ASSERT_EQ(viaXAlloc(8, &block), H_MSG_OK);
  hsFree(block);
}

TEST(HostMemory, ResetKeepsLiveBlocksButClearsCountsAndPlans) {
  void* block = nullptr;
  ASSERT_EQ(viaLocal(8, &block), H_MSG_OK);
  hsFailNthCall(HS_FN_XALLOC_LOCAL, 1, 5000);
  hsReset();
  hsSetEcho(0);
  EXPECT_EQ(hsCallCount(HS_FN_XALLOC_LOCAL), 0);
  EXPECT_EQ(test_support::newLiveBlocks(), 1);
  void* next = nullptr;
  EXPECT_EQ(viaLocal(8, &next), H_MSG_OK) << "the plan survived the reset";
  hsFree(next);
  // HXFreeLocal accepts the block, so the reset has kept its record as a local block and not just
  // the count of live blocks.
  EXPECT_EQ(HXFreeLocal(nullptr, block, "f.cpp", 1), H_MSG_OK);
}

}  // namespace
