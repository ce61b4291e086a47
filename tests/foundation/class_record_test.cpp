// The class record as the host finds it after loading the module: read back
// by byte offset, the way the host's own declaration sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "acq_host.h"

namespace {

// Copies the bytes out, so neither alignment nor the member names of ClassRecord play a part.
// Nothing checks the range: the caller picks an offset inside the record and a T of the field's
// size.
template <typename T>
T at(const ClassRecord* record, size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const char*>(record) + offset, sizeof value);
  return value;
}

class ClassRecordAfterInit : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module = acq::loadModule("hAcqKyvant", &error);
    ASSERT_NE(module, nullptr) << error;
    record = module->record;
  }
  void TearDown() override { acq::unloadModule(module); }
  acq::Module* module = nullptr;
  const ClassRecord* record = nullptr;
};

TEST_F(ClassRecordAfterInit, VersionLimitsAndCounts) {
  EXPECT_EQ(module->initResult, H_MSG_OK);
  EXPECT_EQ(at<int32_t>(record, 1032), 1300);
  EXPECT_EQ(at<uint8_t>(record, 1040), 1);
  EXPECT_EQ(at<int32_t>(record, 1044), 0);
  EXPECT_EQ(at<int32_t>(record, 1048), 256);
}

// The seven entries after them are written null: the loader hands the
// record over zeroed, so that is checked on a poisoned record (slots_test).
TEST_F(ClassRecordAfterInit, ElevenDistinctOperations) {
  void* slots[11];
  for (int i = 0; i < 11; ++i) {
    slots[i] = at<void*>(record, 3104 + 8 * static_cast<size_t>(i));
    EXPECT_NE(slots[i], nullptr) << "slot at " << 3104 + 8 * i;
    for (int j = 0; j < i; ++j) EXPECT_NE(slots[i], slots[j]) << i << " and " << j;
  }
}

TEST_F(ClassRecordAfterInit, OpeningDefaultsAndNothingElseOfTheirFields) {
  EXPECT_EQ(at<int32_t>(record, 3248), 5);
  EXPECT_EQ(at<int32_t>(record, 3252), -1);
  EXPECT_EQ(at<float>(record, 4280), -1.0f);
  EXPECT_EQ(at<uint8_t>(record, 4284), 0);
  // Read as eight bytes, so a -1 written only four bytes wide would not pass; the unsigned reading
  // below shows every bit set.
  EXPECT_EQ(at<int64_t>(record, 6336), -1);
  EXPECT_EQ(at<uint64_t>(record, 6336), ~uint64_t{0});

  // The host hands the text fields over filled with a marker: only "default"
  // and its terminator may have been written into each.
  for (size_t field : {size_t{3256}, size_t{4285}, size_t{5309}}) {
    SCOPED_TRACE(field);
    const char* text = reinterpret_cast<const char*>(record) + field;
    // Eight bytes are the seven letters and the terminator.
    EXPECT_EQ(std::memcmp(text, "default", 8), 0);
    // The marker must survive from byte 8 to byte 1023. A copy that pads with zeros, as strncpy
    // does, would fail here.
    for (size_t i = 8; i < 1024; ++i) {
      ASSERT_EQ(static_cast<unsigned char>(text[i]), 0x5A) << "byte " << i << " was written";
    }
  }
}

TEST_F(ClassRecordAfterInit, TheHostsOwnFieldsAreLeftAlone) {
  for (size_t i = 0; i < 1024; ++i) {
    ASSERT_EQ(static_cast<unsigned char>(record->name[i]), 0x5A) << "name byte " << i;
  }
  EXPECT_EQ(record->moduleHandle, nullptr);
}

// The 256 entries match the count at offset 1048 and run from 1056 to 1056 + 2048 = 3104, exactly
// where the operations start.
TEST_F(ClassRecordAfterInit, InstanceTableIsLeftToTheHost) {
  for (size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(at<void*>(record, 1056 + 8 * i), nullptr);
  }
}

}  // namespace
