// HFgGetDefaults: the class record's eight opening defaults as a list the
// host owns, typed as the host reports them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "halcon_control.h"
#include "live_counts.h"

namespace {

// A class record as it stands after the module's FGInit: the texts written
// over the host's marker bytes.
std::unique_ptr<ClassRecord> initialisedRecord() {
  // make_unique zeroes the record, so only the three text fields need the marker.
  auto record = std::make_unique<ClassRecord>();
  std::memset(record->defaultText1, 0x5A, sizeof record->defaultText1);
  std::memset(record->defaultText2, 0x5A, sizeof record->defaultText2);
  std::memset(record->defaultText3, 0x5A, sizeof record->defaultText3);
  record->defaultInt1 = 5;
  record->defaultInt2 = -1;
  // The length of 8 is seven letters and the terminator. The bytes after it keep the marker, so a
  // reader that missed the terminator would return extra characters.
  std::memcpy(record->defaultText1, "default", 8);
  record->defaultReal = -1.0f;
  record->defaultFlag = 0;
  std::memcpy(record->defaultText2, "second", 7);
  std::memcpy(record->defaultText3, "third", 6);
  record->defaultAllBits = -1;
  return record;
}

TEST(HostDefaults, EightValuesInRecordOrderWithTheirTypes) {
  auto record = initialisedRecord();
  // The helper sets the flag to 0. With 1 here, entry 4 cannot pass merely by being zero.
  record->defaultFlag = 1;
  HostValue* values = nullptr;
  int32_t count = 0;
  ASSERT_EQ(HFgGetDefaults(nullptr, record.get(), &values, &count), H_MSG_OK);
  ASSERT_EQ(count, 8);
  ASSERT_NE(values, nullptr);
  const int32_t types[8] = {H_TYPE_INT, H_TYPE_INT,    H_TYPE_STRING, H_TYPE_DOUBLE,
                            H_TYPE_INT, H_TYPE_STRING, H_TYPE_STRING, H_TYPE_INT};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(values[i].type, types[i]) << "entry " << i;
  EXPECT_EQ(values[0].value.l, 5);
  EXPECT_EQ(values[1].value.l, -1);
  EXPECT_STREQ(values[2].value.s, "default");
  // The field is a float and the list reports a double. -1 is exact in both, so an exact
  // comparison works.
  EXPECT_EQ(values[3].value.d, -1.0);
  EXPECT_EQ(values[4].value.l, 1);
  EXPECT_STREQ(values[5].value.s, "second");
  EXPECT_STREQ(values[6].value.s, "third");
  EXPECT_EQ(values[7].value.l, -1);
  EXPECT_EQ(hsBlockOrigin(values), HS_FN_FG_GET_DEFAULTS);
  // The list and its texts count as one live block, so the single hsFree below must bring the
  // count back to zero.
  EXPECT_EQ(test_support::newLiveBlocks(), 1);
  EXPECT_EQ(hsCallCount(HS_FN_FG_GET_DEFAULTS), 1);
  EXPECT_EQ(hsFree(values), 1);
  EXPECT_EQ(test_support::newLiveBlocks(), 0);
}

TEST(HostDefaults, TextsOutliveTheClassRecord) {
  auto record = initialisedRecord();
  HostValue* values = nullptr;
  int32_t count = 0;
  ASSERT_EQ(HFgGetDefaults(nullptr, record.get(), &values, &count), H_MSG_OK);
  // The record is destroyed before the texts are read, so the list must hold copies. Pointers into
  // the record would dangle here.
  record.reset();
  EXPECT_STREQ(values[2].value.s, "default");
  EXPECT_STREQ(values[6].value.s, "third");
  hsFree(values);
}

TEST(HostDefaults, UnterminatedFieldGivesItsWholeLength) {
  auto record = initialisedRecord();
  // Fills the whole field and leaves no terminator. The host must stop at the field's size and end
  // the text itself, without running on into the third text.
  std::memset(record->defaultText2, 'x', sizeof record->defaultText2);
  HostValue* values = nullptr;
  int32_t count = 0;
  ASSERT_EQ(HFgGetDefaults(nullptr, record.get(), &values, &count), H_MSG_OK);
  EXPECT_EQ(std::string(values[5].value.s), std::string(sizeof record->defaultText2, 'x'));
  EXPECT_STREQ(values[6].value.s, "third");
  hsFree(values);
}

TEST(HostDefaults, RefusalsWriteNothing) {
  auto record = initialisedRecord();
  HostValue sentinel{};
  // The list pointer and the count start with recognisable values, so any write by a refused call
  // would show.
  HostValue* values = &sentinel;
  int32_t count = -7;
  // The plan covers only the next call. The one after it gets past the plan and is refused for its
  // null record instead.
  hsFailNthCall(HS_FN_FG_GET_DEFAULTS, 1, 5100);
  EXPECT_EQ(HFgGetDefaults(nullptr, record.get(), &values, &count), 5100);
  EXPECT_EQ(HFgGetDefaults(nullptr, nullptr, &values, &count), HS_ERR_NULL_ARGUMENT);
  EXPECT_EQ(values, &sentinel);
  EXPECT_EQ(count, -7);
  EXPECT_EQ(test_support::newLiveBlocks(), 0);
}

}  // namespace
