// FGInfo called directly after FGInit: every query code, both allocators,
// a refused allocation, the traces the host sees and the defaults query.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "entry/entries.h"
#include "halcon_control.h"
#include "info_cases.h"
#include "state/device_context.h"

namespace {

// Never a list the host hands out: shows that an output was left alone.
HostValue* const kUntouchedList = reinterpret_cast<HostValue*>(uintptr_t{0x5a5a5a50});
// No query answers with a negative count, so -77 still standing afterwards means the output was
// not written; 0 could not show that, being the real answer for an empty list.
constexpr int32_t kUntouchedCount = -77;
const char* const kUntouchedText = "untouched";

// Each output starts on its sentinel and ask() passes the fields' addresses, so a test can tell
// "set to null or 0" from "not written at all".
struct Answer {
  Herror result = 0;
  const char* text = kUntouchedText;
  HostValue* list = kUntouchedList;
  int32_t count = kUntouchedCount;
};

// FGInit runs before every test because the defaults query answers from the class record it fills.
// Tests go through ask(), which also notes which lists have to be released.
class Info : public ::testing::Test {
 protected:
  void SetUp() override {
    record = std::make_unique<ClassRecord>();
    ASSERT_EQ(FGInit(nullptr, record.get()), H_MSG_OK);
  }
  void TearDown() override {
    for (HostValue* list : handedOut) hsFree(list);
  }
  // Remembers each list for TearDown to free, including the one the host builds for the defaults
  // query. The sentinel and null are skipped because neither is a block hsFree could take back; a
  // refused query leaves the sentinel in place.
  Answer ask(int32_t query) {
    Answer answer;
    answer.result = hacq::FGInfo(proc, query, &answer.text, &answer.list, &answer.count);
    if (answer.list != kUntouchedList && answer.list != nullptr) handedOut.push_back(answer.list);
    return answer;
  }
  // The texts of a string list; fails the test on a non-string entry.
  static std::vector<std::string> strings(const Answer& answer) {
    std::vector<std::string> out;
    // With a count of 0 or the untouched -77 the loop body does not run, so a null or sentinel
    // list is not dereferenced.
    for (int32_t i = 0; i < answer.count; ++i) {
      // A non-fatal check, since gtest's ASSERT macros need a function returning void. The entry's
      // type is therefore tested again before value.s is read as a pointer.
      EXPECT_EQ(answer.list[i].type, H_TYPE_STRING) << "entry " << i;
      if (answer.list[i].type == H_TYPE_STRING) out.emplace_back(answer.list[i].value.s);
    }
    return out;
  }
  Hproc_handle proc = reinterpret_cast<Hproc_handle>(uintptr_t{0x1234});
  // Has to outlive the queries: FGInit gets the raw pointer, and a change made to the record
  // afterwards shows up in the next defaults answer.
  std::unique_ptr<ClassRecord> record;
  std::vector<HostValue*> handedOut;
};

// ---- every code ----

using info_cases::kUnsupported;
using info_cases::QueryCase;

class InfoQuery : public Info, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(InfoQuery, AnswersItsTextListAndCount) {
  const QueryCase& c = GetParam();
  const Answer answer = ask(c.code);
  EXPECT_EQ(answer.result, H_MSG_OK);
  EXPECT_STREQ(answer.text, c.text);
  // An unlisted answer still writes both outputs, null and 0, over the sentinels, and must not
  // have asked either allocator for memory.
  if (c.list.empty()) {
    EXPECT_EQ(answer.list, nullptr);
    EXPECT_EQ(answer.count, 0);
    EXPECT_EQ(hsCallCount(HS_FN_XALLOC) + hsCallCount(HS_FN_XALLOC_MEMCHECK), 0);
    return;
  }
  // Fatal checks, because strings() and the block queries below use the pointer and the count.
  ASSERT_NE(answer.list, nullptr);
  ASSERT_NE(answer.list, kUntouchedList);
  ASSERT_EQ(answer.count, static_cast<int32_t>(c.list.size()));
  EXPECT_EQ(strings(answer), c.list);
  // One block from the host, exactly the size of the list.
  EXPECT_EQ(hsCallCount(HS_FN_XALLOC), 1);
  EXPECT_EQ(hsCallCount(HS_FN_XALLOC_MEMCHECK), 0);
  EXPECT_EQ(hsBlockOrigin(answer.list), HS_FN_XALLOC);
  EXPECT_EQ(hsBlockSize(answer.list), static_cast<int64_t>(c.list.size() * sizeof(HostValue)));
}

INSTANTIATE_TEST_SUITE_P(Codes, InfoQuery, ::testing::ValuesIn(info_cases::kQueryCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The texts are the module's own, handed out without copies, so a list
// stays readable for as long as the module is loaded.
TEST_F(Info, RevisionEntryIsTheRevisionParametersText) {
  const Answer answer = ask(6);
  ASSERT_EQ(answer.result, H_MSG_OK);
  // EXPECT_EQ compares C strings by address, so a copy with equal text would fail here, where
  // EXPECT_STREQ would let it pass.
  EXPECT_EQ(answer.list[0].value.s, hacq::kRevision);
}

// ---- the two allocators ----

const int32_t kListQueries[] = {4, 5, 6, 13, 14, 23};

TEST_F(Info, TracedMemoryTakesTheCheckingAllocatorWithTheSameAnswers) {
  for (int32_t query : kListQueries) {
    SCOPED_TRACE(query);
    // Cleared on each round because the previous one left it at 1.
    HTraceMemory = 0;
    const Answer plain = ask(query);
    HTraceMemory = 1;
    // Sampled after the plain query, so its allocation is not part of the difference; the call
    // counters keep running across the loop.
    const int64_t checkedBefore = hsCallCount(HS_FN_XALLOC_MEMCHECK);
    const int64_t plainBefore = hsCallCount(HS_FN_XALLOC);
    const Answer checked = ask(query);
    ASSERT_EQ(checked.result, H_MSG_OK);
    EXPECT_EQ(hsCallCount(HS_FN_XALLOC_MEMCHECK), checkedBefore + 1);
    EXPECT_EQ(hsCallCount(HS_FN_XALLOC), plainBefore);
    EXPECT_EQ(hsBlockOrigin(checked.list), HS_FN_XALLOC_MEMCHECK);
    EXPECT_STREQ(hsBlockFile(checked.list), hacq::kSourceFile);
    EXPECT_EQ(hsBlockKind(checked.list), -112);
    // The line is only required to be positive, so edits that move the call within its source do
    // not break the test.
    EXPECT_GT(hsBlockLine(checked.list), 0);
    EXPECT_STREQ(checked.text, plain.text);
    EXPECT_EQ(checked.count, plain.count);
    EXPECT_EQ(strings(checked), strings(plain));
  }
}

// ---- allocation refused ----

struct RefusalCase {
  const char* name;
  int32_t query;
  // Selects both the allocator the module will use and the one the test makes fail; the two must
  // agree, or the query would simply succeed.
  bool traceMemory;
};

// Queries 4, 5, 6 and 23 run under both allocators, 13 and 14 under the plain one alone. Both
// InfoRefused tests use these ten rows.
const RefusalCase kRefusals[] = {
    {"Parameters", 4, false},       {"Devices", 5, false},       {"Revision", 6, false},
    {"ReadOnly", 13, false},        {"WriteOnly", 14, false},    {"Generic", 23, false},
    {"ParametersChecked", 4, true}, {"DevicesChecked", 5, true}, {"RevisionChecked", 6, true},
    {"GenericChecked", 23, true},
};

class InfoRefused : public Info, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(InfoRefused, HostsCodeComesBackAndTheListIsLeftAlone) {
  const RefusalCase& c = GetParam();
  HTraceMemory = c.traceMemory ? 1 : 0;
  constexpr Herror kRefused = 4711;
  hsFailNthCall(c.traceMemory ? HS_FN_XALLOC_MEMCHECK : HS_FN_XALLOC, 1, kRefused);
  // Taken after FGInit has run, so the comparison at the end covers the query alone.
  const int64_t blocksBefore = hsLiveBlocks();
  const Answer answer = ask(c.query);
  EXPECT_EQ(answer.result, kRefused);
  // The text is handed out even though the allocation failed, and the next check shows that the
  // code was recognised.
  EXPECT_NE(answer.text, kUntouchedText);
  EXPECT_STRNE(answer.text, kUnsupported);
  EXPECT_EQ(answer.list, kUntouchedList);
  // The single-entry queries set their count before they allocate; the
  // lists only once they fill.
  const bool single = c.query == 5 || c.query == 6;
  // For example, a refused query 5 reports a count of 1 with no list, while a refused query 4
  // leaves -77. A caller therefore has to go by the result, not the count.
  EXPECT_EQ(answer.count, single ? 1 : kUntouchedCount);
  // The refusal went through the host's error processing, and the module
  // printed nothing of its own.
  EXPECT_EQ(hsProcessErrCount(), 1);
  EXPECT_EQ(hsLastProcessErrCode(), kRefused);
  EXPECT_EQ(hsMessageCount(), 0);
  EXPECT_EQ(hsLiveBlocks(), blocksBefore);
}

// The host answers 2 but hands out no block: nothing is written through
// it, and the query ends as a device failure the host has not seen.
TEST_P(InfoRefused, SuccessWithoutABlockEndsWith5302) {
  const RefusalCase& c = GetParam();
  HTraceMemory = c.traceMemory ? 1 : 0;
  // Passing the success code as the injected result makes the allocator report success while
  // providing no block.
  hsFailNthCall(c.traceMemory ? HS_FN_XALLOC_MEMCHECK : HS_FN_XALLOC, 1, H_MSG_OK);
  const int64_t blocksBefore = hsLiveBlocks();
  const Answer answer = ask(c.query);
  EXPECT_EQ(answer.result, H_ERR_FG_DEVICE);
  EXPECT_NE(answer.text, kUntouchedText);
  EXPECT_EQ(answer.list, kUntouchedList);
  const bool single = c.query == 5 || c.query == 6;
  EXPECT_EQ(answer.count, single ? 1 : kUntouchedCount);
  // Unlike a refusal, which is processed once, this failure is found after the host reported
  // success, so no host code goes through error processing.
  EXPECT_EQ(hsProcessErrCount(), 0);
  EXPECT_EQ(hsMessageCount(), 0);
  EXPECT_EQ(hsLiveBlocks(), blocksBefore);
}

INSTANTIATE_TEST_SUITE_P(Queries, InfoRefused, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- traces ----

TEST_F(Info, TracesTheAllocationWithItsOwnSourceText) {
  hsSetSpySwitch(1);
  ASSERT_EQ(ask(4).result, H_MSG_OK);
  HTraceMemory = 1;
  ASSERT_EQ(ask(5).result, H_MSG_OK);
  ASSERT_EQ(hsTraceCount(), 2);
  // The trace holds the call as spelled in the source, with __LINE__ unexpanded, so renaming an
  // argument at the call site changes the expected text.
  EXPECT_STREQ(hsTraceText(0), "HXAlloc(proc_id, size, &block)");
  EXPECT_STREQ(hsTraceText(1),
               "HXAllocMemCheck(proc_id, size, kSourceFile, __LINE__, -112, &block)");
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_STREQ(hsTraceFile(i), hacq::kSourceFile);
    EXPECT_GT(hsTraceLine(i), 0);
  }
}

// Queries 4 and 3 do call the host but run with the switch off; 2 and 99 run with it on but make
// no host call. An unknown code such as 99 still returns success.
TEST_F(Info, NothingIsTracedWhileTheSwitchIsOffOrWhenNoHostCallIsMade) {
  ASSERT_EQ(ask(4).result, H_MSG_OK);
  ASSERT_EQ(ask(3).result, H_MSG_OK);
  EXPECT_EQ(hsTraceCount(), 0);
  hsSetSpySwitch(1);
  ASSERT_EQ(ask(2).result, H_MSG_OK);
  ASSERT_EQ(ask(99).result, H_MSG_OK);
  EXPECT_EQ(hsTraceCount(), 0);
}

// ---- defaults ----

TEST_F(Info, DefaultsComeFromTheHostOutOfTheClassRecord) {
  hsSetSpySwitch(1);
  const Answer answer = ask(3);
  ASSERT_EQ(answer.result, H_MSG_OK);
  EXPECT_STREQ(answer.text, "Default values (as used for open_framegrabber).");
  EXPECT_EQ(hsCallCount(HS_FN_FG_GET_DEFAULTS), 1);
  ASSERT_EQ(hsTraceCount(), 1);
  EXPECT_STREQ(hsTraceText(0), "HFgGetDefaults(proc_id, fgClass, values, numValues)");
  EXPECT_STREQ(hsTraceFile(0), hacq::kSourceFile);
  // The list is the host's rendering of the defaults FGInit wrote.
  ASSERT_EQ(answer.count, 8);
  ASSERT_EQ(hsBlockOrigin(answer.list), HS_FN_FG_GET_DEFAULTS);
  const HostValue* list = answer.list;
  EXPECT_EQ(list[0].type, H_TYPE_INT);
  EXPECT_EQ(list[0].value.l, 5);
  EXPECT_EQ(list[1].value.l, -1);
  // The entries mix integers, strings and doubles, so the tag is asserted before value.s is
  // followed as a pointer.
  ASSERT_EQ(list[2].type, H_TYPE_STRING);
  EXPECT_STREQ(list[2].value.s, "default");
  ASSERT_EQ(list[3].type, H_TYPE_DOUBLE);
  EXPECT_EQ(list[3].value.d, -1.0);
  EXPECT_EQ(list[4].value.l, 0);
  EXPECT_STREQ(list[5].value.s, "default");
  EXPECT_STREQ(list[6].value.s, "default");
  EXPECT_EQ(list[7].value.l, -1);
}

TEST_F(Info, DefaultsFollowTheClassRecordTheModuleWasGiven) {
  // Changed after FGInit and before the query: entry 0 turns from 5 into 42, which shows that the
  // record is read at query time, not from values saved at load.
  record->defaultInt1 = 42;
  const Answer answer = ask(3);
  ASSERT_EQ(answer.result, H_MSG_OK);
  ASSERT_EQ(answer.count, 8);
  EXPECT_EQ(answer.list[0].value.l, 42);
}

TEST_F(Info, DefaultsRefusedByTheHostReturnItsCode) {
  hsFailNthCall(HS_FN_FG_GET_DEFAULTS, 1, 4712);
  const Answer answer = ask(3);
  EXPECT_EQ(answer.result, 4712);
  EXPECT_STREQ(answer.text, "Default values (as used for open_framegrabber).");
  EXPECT_EQ(answer.list, kUntouchedList);
  // Here the count stays untouched, unlike in the single-entry queries, which set theirs before
  // the host call.
  EXPECT_EQ(answer.count, kUntouchedCount);
  EXPECT_EQ(hsProcessErrCount(), 1);
  EXPECT_STREQ(hsLastProcessErrCall(), "HFgGetDefaults(proc_id, fgClass, values, numValues)");
}

}  // namespace
