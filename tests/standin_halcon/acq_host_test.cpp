// The acquisition host on its own, driving a small test module: loading by
// name, the class record as the host prepares it, instance entries and
// counts, and the release of everything the module hands over.
#include "acq_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "halcon_control.h"
#include "live_counts.h"

namespace {

constexpr char kFakeModule[] = "hsFakeModule";

// Bytes are compared as unsigned char, so the result does not depend on whether plain char is
// signed. A size of zero yields true.
bool allBytes(const void* data, size_t size, unsigned char byte) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != byte) return false;
  }
  return true;
}

// Fixture that gives each test a freshly loaded fake module. Tests add the instances they leave
// open to the list, and TearDown closes those, unloads the module and then requires that no block
// or image is still alive. A test that closes an instance itself must also take it off the list,
// and images from a successful grab must be released before the test ends.
class AcqHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module = acq::loadModule(kFakeModule, &error);
    // A fatal failure here makes the framework skip the test body, so tests can use the module
    // without checking it again.
    ASSERT_NE(module, nullptr) << error;
  }
  void TearDown() override {
    // Closing needs the loaded module, so it comes before the unload. The live counts are read
    // last, when both steps have had their chance to release memory.
    for (acq::Instance* instance : open) acq::closeDevice(module, instance);
    acq::unloadModule(module);
    EXPECT_EQ(test_support::newLiveBlocks(), 0);
    EXPECT_EQ(test_support::newLiveImages(), 0);
  }
  // Failure is reported without ending the test and gives null, so a caller that dereferences the
  // result should check it first. Only a non-null instance is put on the list for TearDown.
  acq::Instance* openOne(const std::vector<std::string>& generic = {}) {
    acq::Instance* instance = nullptr;
    EXPECT_EQ(acq::openDevice(module, generic, &instance), H_MSG_OK);
    if (instance != nullptr) open.push_back(instance);
    return instance;
  }
  // Needs at least one open instance, since it takes the front of the list. The fake keeps its
  // knobs in globals, so a value set through one instance holds for all of them until the next
  // FGInit. The assertion only leaves this helper, and the calling test goes on.
  void setKnob(const char* name, int64_t value) {
    ASSERT_EQ(acq::setParam(module, open.front(), name, acq::intValue(value)), H_MSG_OK);
  }
  acq::Module* module = nullptr;
  std::vector<acq::Instance*> open;
};

TEST(AcqHostLoad, ClassRecordCarriesMarkersWhereTheModuleWroteNothing) {
  std::string error;
  acq::Module* module = acq::loadModule(kFakeModule, &error);
  ASSERT_NE(module, nullptr) << error;
  EXPECT_EQ(module->initResult, H_MSG_OK);
  EXPECT_NE(module->proc, nullptr);
  const ClassRecord& record = *module->record;
  EXPECT_TRUE(allBytes(record.name, sizeof record.name, 0x5A));
  EXPECT_STREQ(record.defaultText1, "fake");
  // FGInit copies five bytes, the four letters of "fake" and the terminator. From offset 5 on, the
  // field must still hold the host's marker.
  EXPECT_TRUE(allBytes(record.defaultText1 + 5, sizeof record.defaultText1 - 5, 0x5A));
  EXPECT_TRUE(allBytes(record.defaultText2, sizeof record.defaultText2, 0x5A));
  EXPECT_TRUE(allBytes(record.defaultText3, sizeof record.defaultText3, 0x5A));
  // Everything else starts at zero.
  EXPECT_EQ(record.numInstance, 0);
  EXPECT_EQ(record.defaultInt2, 0);
  EXPECT_EQ(record.defaultAllBits, 0);
  // The assertion ends the test at the first entry in use, so a bad table gives one failure rather
  // than one for each entry.
  for (InstanceRecord* entry : record.instance) ASSERT_EQ(entry, nullptr);
  acq::unloadModule(module);
}

TEST(AcqHostLoad, ReloadCallsFGInitOnAFreshRecord) {
  std::string error;
  acq::Module* first = acq::loadModule(kFakeModule, &error);
  ASSERT_NE(first, nullptr) << error;
  acq::unloadModule(first);
  acq::Module* second = acq::loadModule(kFakeModule, &error);
  ASSERT_NE(second, nullptr) << error;
  // Only FGInit writes the 7, so finding it here shows that the function ran again for the second
  // record.
  EXPECT_EQ(second->record->defaultInt1, 7);
  acq::Instance* instance = nullptr;
  EXPECT_EQ(acq::openDevice(second, std::vector<std::string>{}, &instance), H_MSG_OK);
  // The fake returns entries of the record it was last initialised with. Had it kept the pointer
  // to the first record, entry 0 of the second one would not hold this instance.
  EXPECT_EQ(second->record->instance[0], instance->record);
  EXPECT_EQ(acq::closeDevice(second, instance), H_MSG_OK);
  acq::unloadModule(second);
}

TEST(AcqHostLoad, FailuresSayWhy) {
  // Pairs a name that must not load with a text its error message has to contain, such as the
  // entry point that the library lacks.
  struct Case {
    const char* name;
    const char* reason;
  };
  // The host stand-in itself loads fine but is no interface module.
  const Case cases[] = {{"hsNoSuchModule", "hsNoSuchModule"}, {"halcon", "FGInit"}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(acq::loadModule(c.name, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // With no place for an error text, the host must still refuse by returning null and must not
  // write through the pointer.
  EXPECT_EQ(acq::loadModule(nullptr, nullptr), nullptr);
}

TEST_F(AcqHost, EntriesHoldTheOpenRecordsAndCountThem) {
  // The fake gives out its lowest closed slot, so three opens in a row take entries 0, 1 and 2 in
  // that order.
  acq::Instance* a = openOne();
  acq::Instance* b = openOne();
  acq::Instance* c = openOne();
  ASSERT_NE(c, nullptr);
  const ClassRecord& record = *module->record;
  EXPECT_EQ(record.numInstance, 3);
  EXPECT_EQ(record.instance[0], a->record);
  EXPECT_EQ(record.instance[1], b->record);
  EXPECT_EQ(record.instance[2], c->record);
  EXPECT_EQ(a->entry, &module->record->instance[0]);

  // All three slots in use: the module refuses, the host reports it.
  acq::Instance* refused = a;
  // The output pointer starts out as a valid instance, so null afterwards proves that the host
  // cleared it. The count must stay at 3 because no entry was given.
  EXPECT_EQ(acq::openDevice(module, std::vector<std::string>{}, &refused), H_ERR_FG_NO_DEVICE);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(record.numInstance, 3);

  EXPECT_EQ(acq::closeDevice(module, b), H_MSG_OK);
  // The closed instance sat at index 1 of the list. It is removed so that TearDown does not close
  // it a second time.
  open.erase(open.begin() + 1);
  EXPECT_EQ(record.instance[1], nullptr);
  EXPECT_EQ(record.numInstance, 2);
  // Slot 1 is now the lowest closed one, so the new instance lands between the two that stayed
  // open, and the count goes from 2 back to 3.
  acq::Instance* again = openOne();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(record.instance[1], again->record);
  EXPECT_EQ(record.numInstance, 3);
}

TEST_F(AcqHost, FailedOpenGivesTheEntryBack) {
  // Never opened. It only supplies a non-null address, so that the null after the failed open is
  // seen to come from the host.
  acq::Instance stale;
  acq::Instance* instance = &stale;
  // The fake reads the number after "fail=" and returns it before it marks the slot open. The host
  // has already filled entry 0 by then, so it must empty the entry and take the count back to 0.
  EXPECT_EQ(acq::openDevice(module, std::vector<std::string>{"fail=5302"}, &instance), 5302);
  EXPECT_EQ(instance, nullptr);
  EXPECT_EQ(module->record->instance[0], nullptr);
  EXPECT_EQ(module->record->numInstance, 0);

  // Kept by the caller when it asked for the slot itself.
  acq::Instance* requested = acq::requestInstance(module);
  ASSERT_NE(requested->entry, nullptr);
  EXPECT_EQ(module->record->numInstance, 1);
  // Here the instance was requested by the caller, so a failed open takes away its entry but not
  // the instance itself. That is why it can be passed to a second open below, and why the test has
  // to release it.
  EXPECT_EQ(acq::openInstance(module, requested, {acq::stringValue("fail=5326")}), 5326);
  EXPECT_EQ(requested->entry, nullptr);
  EXPECT_EQ(module->record->instance[0], nullptr);
  EXPECT_EQ(module->record->numInstance, 0);
  EXPECT_EQ(acq::openInstance(module, requested, {}), H_ERR_FG_NO_DEVICE) << "no slot, no open";
  acq::releaseInstance(requested);
}

// The fake marks a slot only when it is opened, so two requests without an open both get entry 0.
// The second record replaces the first there while the count stays at 1. Releasing the first must
// therefore leave entry and count alone, and only the release of the second clears them.
TEST_F(AcqHost, RepeatedRequestsShareTheEntryAndCountItOnce) {
  acq::Instance* first = acq::requestInstance(module);
  acq::Instance* second = acq::requestInstance(module);
  EXPECT_EQ(first->entry, second->entry);
  EXPECT_EQ(*second->entry, second->record);
  EXPECT_EQ(module->record->numInstance, 1);
  acq::releaseInstance(first);  // no longer the entry's record
  EXPECT_EQ(module->record->instance[0], second->record);
  EXPECT_EQ(module->record->numInstance, 1);
  acq::releaseInstance(second);
  EXPECT_EQ(module->record->instance[0], nullptr);
  EXPECT_EQ(module->record->numInstance, 0);
}

TEST_F(AcqHost, GenericTextsLiveAsLongAsTheInstance) {
  acq::Instance* instance = nullptr;
  {
    // Longer than any small-string buffer, and gone after the open.
    std::vector<std::string> generic{"velstream_filename=" + std::string(40, 'a'),
                                     "device_type=" + std::string(30, '1')};
    // The vector and its strings are destroyed at the end of this block, while the instance stays
    // open.
    instance = openOne(generic);
  }
  ASSERT_NE(instance, nullptr);
  std::vector<HostValue> values;
  // The fake copies the values out of the instance record, pointers included. The texts read below
  // are thus the host's own storage, 59 and 42 characters long, and would dangle if the host had
  // kept pointers into the caller's strings.
  ASSERT_EQ(acq::getParam(module, instance, "generic", &values), H_MSG_OK);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].type, H_TYPE_STRING);
  EXPECT_EQ(std::string(values[0].value.s), "velstream_filename=" + std::string(40, 'a'));
  EXPECT_EQ(std::string(values[1].value.s), "device_type=" + std::string(30, '1'));
}

TEST_F(AcqHost, GenericValuesKeepTheirTypes) {
  acq::Instance* instance = nullptr;
  // Opened directly because openOne takes only texts. The instance is then added to the list by
  // hand so that TearDown closes it.
  ASSERT_EQ(acq::openDevice(module, {acq::intValue(-1), acq::realValue(2.5)}, &instance), H_MSG_OK);
  open.push_back(instance);
  EXPECT_EQ(instance->record->numGeneric, 2);
  EXPECT_EQ(instance->record->generic[0].type, H_TYPE_INT);
  EXPECT_EQ(instance->record->generic[0].value.l, -1);
  EXPECT_EQ(instance->record->generic[1].value.d, 2.5);
}

TEST_F(AcqHost, GrabHandsOverTheReportedImages) {
  openOne();
  setKnob("images", 3);
  std::vector<HostImage> images;
  ASSERT_EQ(acq::grab(module, open.front(), &images), H_MSG_OK);
  ASSERT_EQ(images.size(), 3u);
  // The fake makes each image 2 by 2 pixels of one byte, which gives 4 bytes.
  for (const HostImage& image : images) EXPECT_EQ(hsImageBytes(&image), 4);
  EXPECT_EQ(test_support::newLiveImages(), 3);
  acq::releaseImages(&images);
  EXPECT_TRUE(images.empty());
  EXPECT_EQ(test_support::newLiveImages(), 0);
}

// With two images and a planned failure the fake creates three and reports two. The host must hand
// over images 0 and 1 despite the error and release the third, which leaves two alive until the
// test releases them.
TEST_F(AcqHost, FailedGrabKeepsTheReportedAndReleasesTheRest) {
  openOne();
  setKnob("images", 2);
  setKnob("fail", 5555);
  std::vector<HostImage> images;
  EXPECT_EQ(acq::grab(module, open.front(), &images), 5555);
  EXPECT_EQ(images.size(), 2u);
  EXPECT_EQ(test_support::newLiveImages(), 2)
      << "the unreported third image outlived the failed grab";
  acq::releaseImages(&images);
}

// Each call passes a different delay, 12.5, 3.0 and 7.0, and the fake's last_delay is read back
// after each one. A value left over from an earlier call would not match.
TEST_F(AcqHost, AsyncEntriesGetTheirDelay) {
  openOne();
  std::vector<HostImage> images;
  std::vector<HostValue> delay;
  EXPECT_EQ(acq::grabStartAsync(module, open.front(), 12.5), H_MSG_OK);
  ASSERT_EQ(acq::getParam(module, open.front(), "last_delay", &delay), H_MSG_OK);
  EXPECT_EQ(delay.at(0).value.d, 12.5);
  ASSERT_EQ(acq::grabAsync(module, open.front(), 3.0, &images), H_MSG_OK);
  EXPECT_EQ(images.size(), 1u);
  acq::releaseImages(&images);
  ASSERT_EQ(acq::getParam(module, open.front(), "last_delay", &delay), H_MSG_OK);
  EXPECT_EQ(delay.at(0).value.d, 3.0);
  acq::GrabData data;
  ASSERT_EQ(acq::grabDataAsync(module, open.front(), 7.0, &data), H_MSG_OK);
  EXPECT_EQ(data.images.size(), 1u);
  acq::releaseImages(&data.images);
  ASSERT_EQ(acq::getParam(module, open.front(), "last_delay", &delay), H_MSG_OK);
  EXPECT_EQ(delay.at(0).value.d, 7.0);
}

TEST_F(AcqHost, GrabDataCopiesOutAndReleasesTheArrays) {
  openOne();
  setKnob("images", 3);
  acq::GrabData data;
  ASSERT_EQ(acq::grabData(module, open.front(), &data), H_MSG_OK);
  EXPECT_EQ(data.numImage, 3);
  // The fake reports one channel for each image, so three images give three ones.
  EXPECT_EQ(data.numChannel, (std::vector<int32_t>{1, 1, 1}));
  ASSERT_EQ(data.images.size(), 3u);
  for (const HostImage& image : data.images) EXPECT_EQ(hsImageBytes(&image), 4);
  // The fake sets the region, contour and data counts to zero and never writes the three matching
  // array pointers.
  EXPECT_EQ(data.trailing[0], 0);
  EXPECT_EQ(data.trailing[1], 0);
  EXPECT_EQ(data.trailing[2], 0);
  EXPECT_TRUE(data.untouchedArrays);
  EXPECT_EQ(test_support::newLiveBlocks(), 0)
      << "the module's arrays are the operator's local memory";
  acq::releaseImages(&data.images);
}

// The fake writes the image count and allocates both arrays before it creates three images and
// fails. Unlike a plain grab, a failed data grab hands over no images, so the host has to release
// all three and both arrays. The count of 2 still shows what the module wrote.
TEST_F(AcqHost, FailedGrabDataLeavesNothingBehind) {
  openOne();
  setKnob("images", 2);
  setKnob("fail", 5306);
  acq::GrabData data;
  EXPECT_EQ(acq::grabData(module, open.front(), &data), 5306);
  EXPECT_EQ(data.numImage, 2);
  EXPECT_TRUE(data.images.empty());
  EXPECT_EQ(data.trailing[0], -1) << "the trailing counts are not written on failure";
  EXPECT_EQ(test_support::newLiveImages(), 0);
  EXPECT_EQ(test_support::newLiveBlocks(), 0);
}

TEST_F(AcqHost, GetParamReportsWhatTheModuleWrote) {
  openOne();
  struct Case {
    const char* name;
    Herror result;
    size_t count;
  };
  const Case cases[] = {{"values:0", H_MSG_OK, 0},
                        {"values:5", H_MSG_OK, 5},
                        {"values:64", H_MSG_OK, 64},
                        {"unknown", 5321, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting with three values shows that the host sets the size itself: an unknown name must
    // leave the vector empty, not at 3.
    std::vector<HostValue> values(3);
    EXPECT_EQ(acq::getParam(module, open.front(), c.name, &values), c.result);
    ASSERT_EQ(values.size(), c.count);
    if (c.count > 0) {
      // Value i is 10 * i, so five values end with 40 and 64 values end with 630.
      EXPECT_EQ(values.back().value.l, 10 * static_cast<int64_t>(c.count - 1));
    }
  }
}

TEST_F(AcqHost, SetParamPassesNameAndValues) {
  openOne();
  EXPECT_EQ(acq::setParam(module, open.front(), "nothing", acq::intValue(1)), 5321);
  // The fake checks the count before it looks at the name, so an empty list is refused with 5326.
  EXPECT_EQ(acq::setParam(module, open.front(), "images", std::vector<HostValue>{}), 5326);
  // The fake reads only the first value, so the 9 is ignored and the next grab yields two images.
  EXPECT_EQ(acq::setParam(module, open.front(), "images", {acq::intValue(2), acq::intValue(9)}),
            H_MSG_OK);
  std::vector<HostImage> images;
  ASSERT_EQ(acq::grab(module, open.front(), &images), H_MSG_OK);
  EXPECT_EQ(images.size(), 2u);
  acq::releaseImages(&images);
}

TEST_F(AcqHost, InfoCopiesTheListAndReleasesIt) {
  acq::Info answer;
  // Query 1 makes the fake allocate a list of two entries through the host. The live block count
  // at the end shows that the host released it after copying.
  ASSERT_EQ(acq::info(module, 1, &answer), H_MSG_OK);
  EXPECT_TRUE(answer.textSet);
  EXPECT_EQ(answer.text, "fake list");
  EXPECT_TRUE(answer.listSet);
  EXPECT_FALSE(answer.listNull);
  EXPECT_EQ(answer.count, 2);
  EXPECT_EQ(answer.strings, (std::vector<std::string>{"alpha", "beta"}));
  ASSERT_EQ(answer.values.size(), 2u);
  // The entries point at the host's copies, which outlive the list.
  EXPECT_EQ(answer.values[1].value.s, answer.strings[1].c_str());
  EXPECT_EQ(test_support::newLiveBlocks(), 0);
}

// Query 2 writes a null list and a count of 0, while query 99 writes nothing. The list counts as
// null in both cases, so the set flag and the count, 0 against -1, tell them apart.
TEST_F(AcqHost, InfoTellsNullFromUntouched) {
  acq::Info none;
  ASSERT_EQ(acq::info(module, 2, &none), H_MSG_OK);
  EXPECT_TRUE(none.listSet);
  EXPECT_TRUE(none.listNull);
  EXPECT_EQ(none.count, 0);

  acq::Info refused;
  EXPECT_EQ(acq::info(module, 99, &refused), 5330);
  EXPECT_FALSE(refused.textSet);
  EXPECT_FALSE(refused.listSet);
  EXPECT_TRUE(refused.listNull);
  EXPECT_EQ(refused.count, -1);
}

// Query 3 returns the host's own list of defaults: entry 0 is the integer 7 and entry 2 the text
// that FGInit wrote.
TEST_F(AcqHost, InfoDefaultsComeFromTheClassRecord) {
  acq::Info defaults;
  ASSERT_EQ(acq::info(module, 3, &defaults), H_MSG_OK);
  ASSERT_EQ(defaults.count, 8);
  ASSERT_EQ(defaults.values.size(), 8u);
  EXPECT_EQ(defaults.values[0].value.l, 7);
  EXPECT_STREQ(defaults.values[2].value.s, "fake");
  // The texts the module never wrote are the host's marker bytes.
  EXPECT_EQ(std::string(defaults.values[5].value.s), std::string(1024, 'Z'));
  EXPECT_EQ(test_support::newLiveBlocks(), 0);
}

}  // namespace
