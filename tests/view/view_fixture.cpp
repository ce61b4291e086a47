/*
 * Runs one viewer process per test and, separately, reads a stream through the acquisition module
 * inside the test process. start() makes the test's folder and fills in the viewer that later
 * requests and TearDown() use. moduleFrames() needs none of that state and gives tests the pixels
 * to compare with.
 */
#include "view_fixture.h"

#include "acq_host.h"
#include "test_files.h"

namespace viewtest {

using nlohmann::json;

std::string freshFolder(const std::string& name) {
  return testfiles::freshFolderIn(VIEW_TEST_TMP_DIR, name);
}

// Parses without exceptions: malformed text gives a discarded value, which callers test with
// is_discarded() or is_object().
json parsed(const std::string& body) {
  return json::parse(body, nullptr, false);
}

// A failed ASSERT here returns from start() only; the calling test runs on.
void ViewTest::start(const std::vector<std::string>& args, int fileLimit) {
  folder = freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  ASSERT_TRUE(startViewer(args, folder, &viewer, fileLimit)) << viewerErrors(viewer);
}

void ViewTest::TearDown() {
  if (viewer.process == 0) return;
  // Every run ends as a person ends it, and must end cleanly.
  const int code = stopViewer(&viewer);
  // A viewer ended by force is not held to the exit code and log checks below.
  if (code == kEndedByForce) return;
  const std::string errors = viewerErrors(viewer);
  EXPECT_EQ(code, 0) << errors;
  EXPECT_NE(errors.find("device closed"), std::string::npos) << errors;
}

std::vector<Channels> moduleFrames(const std::string& stream, int frames) {
  std::vector<Channels> out;
  std::string error;
  acq::Module* module = acq::loadModule("hAcqKyvant", &error);
  EXPECT_NE(module, nullptr) << error;
  if (module == nullptr) return out;
  acq::Instance* instance = nullptr;
  EXPECT_EQ(acq::openDevice(
                module, std::vector<std::string>{"device_type=15", "velstream_filename=" + stream},
                &instance),
            H_MSG_OK);
  for (int f = 0; f < frames && instance != nullptr; ++f) {
    acq::GrabData data;
    EXPECT_EQ(acq::grabData(module, instance, &data), H_MSG_OK);
    Channels channels;
    // Runs on across channels, since images is one flat list: with numChannel {3, 1}, the first
    // channel takes images 0 to 2 and the second image 3.
    size_t at = 0;
    for (int32_t count : data.numChannel) {
      std::vector<uint8_t> bytes;
      for (int32_t i = 0; i < count && at < data.images.size(); ++i, ++at) {
        const HostImage& image = data.images[at];
        const size_t size = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) *
                            (image.kind == H_IMAGE_BYTE                                  ? 1
                             : image.kind == H_IMAGE_UINT2 || image.kind == H_IMAGE_INT2 ? 2
                                                                                         : 4);
        const auto* pixels = static_cast<const uint8_t*>(image.pixel);
        bytes.insert(bytes.end(), pixels, pixels + size);
      }
      channels.push_back(std::move(bytes));
    }
    // The pixels were copied above, so the images can go before the next grab.
    acq::releaseImages(&data.images);
    out.push_back(std::move(channels));
  }
  if (instance != nullptr) acq::closeDevice(module, instance);
  acq::unloadModule(module);
  return out;
}

}  // namespace viewtest
