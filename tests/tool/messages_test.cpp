// Messages an engineer reads where the tool runs: which library is missing
// when the module does not load (Windows: each place tried on a line of
// its own, in backslashes, with the system's text), devices refused as
// outputs before any work, the port-in-use text of the system, and the
// simulated device library's complaints in a log file for a host that has
// no console.
#if defined(_WIN32)
// Before anything that includes windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tool_support.h"
#include "wide_path.h"

namespace {

using tooltest::contains;
using tooltest::kyvant;

void setVariable(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value);
#else
  if (*value == '\0') {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
#endif
}

// A typo in KYVANT_SIMULATION is written to the file KYVANT_SIMULATION_LOG
// names as well as to standard error.
TEST(SimulationComplaints, GoToTheLogFileNamed) {
  const std::string folder = tooltest::freshFolder("simulation_log");
  const std::string log = folder + "/kyvant simulation.log";
  setVariable("KYVANT_SIMULATION", "rat=20");
  setVariable("KYVANT_SIMULATION_LOG", log.c_str());
  const tooltest::Run run = kyvant({"info", "revision"});
  setVariable("KYVANT_SIMULATION", "");
  setVariable("KYVANT_SIMULATION_LOG", "");
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(contains(run.err, "Kyvant stand-in: KYVANT_SIMULATION: ")) << run.err;
  const std::string logged = tooltest::readText(log);
  EXPECT_TRUE(contains(logged, "Kyvant stand-in: KYVANT_SIMULATION: ")) << logged;
  EXPECT_TRUE(contains(logged, "rat")) << logged;
}

#if defined(_WIN32)

// The lines after "cannot load module", each place tried.
std::vector<std::string> placesTried(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err.substr(err.find("cannot load module")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line.rfind("  ", 0) == 0) lines.push_back(line);
  return lines;
}

void expectBackslashesOnly(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) EXPECT_FALSE(contains(line, "/")) << line;
}

// A tool folder without the device library: the message names it.
TEST(LoadFailure, NamesTheMissingDeviceLibrary) {
  const std::string folder = tooltest::freshFolder("load_no_device");
  tooltest::copyToolTo(folder);
  ASSERT_TRUE(std::filesystem::remove(widepath::fsPath(folder + "/Kyvant.dll")));
  const tooltest::Run run = tooltest::kyvantIn(folder, {"init"});
  EXPECT_EQ(run.exit, 1);
  const std::vector<std::string> lines = placesTried(run.err);
  ASSERT_EQ(lines.size(), 4u) << run.err;
  EXPECT_TRUE(contains(lines[0], "\\hAcqKyvant.dll: ")) << lines[0];
  EXPECT_TRUE(contains(lines[0], "(error 126): it needs Kyvant.dll, which is nowhere")) << lines[0];
  EXPECT_TRUE(contains(lines[1], "no such file")) << lines[1];
  expectBackslashesOnly(lines);
}

// Without the module, every place says so, once each.
TEST(LoadFailure, NamesEveryPlaceTriedForAMissingModule) {
  const std::string folder = tooltest::freshFolder("load_no_module");
  tooltest::copyToolTo(folder);
  ASSERT_TRUE(std::filesystem::remove(widepath::fsPath(folder + "/hAcqKyvant.dll")));
  const tooltest::Run run = tooltest::kyvantIn(folder, {"init"});
  EXPECT_EQ(run.exit, 1);
  const std::vector<std::string> lines = placesTried(run.err);
  ASSERT_EQ(lines.size(), 4u) << run.err;
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(contains(lines[i], ": no such file")) << lines[i];
  EXPECT_TRUE(contains(lines[3], "hAcqKyvant.dll: not found where the system looks")) << lines[3];
  expectBackslashesOnly(lines);
}

// A device library built for 32 bits (its header says so) is named as that.
TEST(LoadFailure, NamesADeviceLibraryOfTheWrongMachine) {
  const std::string folder = tooltest::freshFolder("load_32_bit");
  tooltest::copyToolTo(folder);
  std::vector<uint8_t> dll = tooltest::readBytes(folder + "/Kyvant.dll");
  ASSERT_GT(dll.size(), 0x40u);
  const size_t nt = dll[0x3C] | dll[0x3D] << 8;
  dll[nt + 4] = 0x4C;  // IMAGE_FILE_MACHINE_I386
  dll[nt + 5] = 0x01;
  std::FILE* out = widepath::openFile(folder + "/Kyvant.dll", "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(dll.data(), 1, dll.size(), out);
  std::fclose(out);
  const tooltest::Run run = tooltest::kyvantIn(folder, {"init"});
  EXPECT_EQ(run.exit, 1);
  const std::vector<std::string> lines = placesTried(run.err);
  ASSERT_FALSE(lines.empty()) << run.err;
  EXPECT_TRUE(contains(lines[0], "it needs Kyvant.dll, and the one found, ")) << lines[0];
  EXPECT_TRUE(contains(lines[0], "\\Kyvant.dll, is 32-bit (x86)")) << lines[0];
}

// Devices take any extension and any case; refused before the device is
// opened (nothing recorded, no frame grabbed, at once).
TEST(DeviceOutput, IsRefusedBeforeAnyWork) {
  const std::string folder = tooltest::freshFolder("devices");
  for (const std::string& device :
       {std::string("NUL"), std::string("con.vstr"), folder + "/nul.vstr", std::string("COM1")}) {
    const tooltest::Run record = kyvant({"record", "-n", "100000", "-o", device}, 30);
    EXPECT_EQ(record.exit, 1) << device;
    EXPECT_TRUE(contains(record.err, device + " names a device")) << record.err;
    EXPECT_FALSE(contains(record.out + record.err, "recorded")) << record.out;
  }
  const tooltest::Run grab = kyvant({"grab", "-n", "100000", "-o", "NUL"}, 30);
  EXPECT_EQ(grab.exit, 1);
  EXPECT_TRUE(contains(grab.err, "NUL names a device")) << grab.err;
  EXPECT_FALSE(contains(grab.out, "grabbed")) << grab.out;
}

// A port another program listens on: the system's words, not a number.
TEST(PortInUse, SaysWhatTheSystemSays) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  const SOCKET taken = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(taken, INVALID_SOCKET);
  BOOL exclusive = TRUE;
  setsockopt(taken, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  int length = sizeof address;
  getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  const std::string folder = tooltest::freshFolder("port_in_use");
  const tooltest::Run run = kyvant({"view", "--port", port, "-o", folder}, 60);
  closesocket(taken);
  WSACleanup();
  EXPECT_EQ(run.exit, 1);
  EXPECT_TRUE(contains(run.err, "port " + port + ": the port is in use by another program ("))
      << run.err;
  EXPECT_FALSE(contains(run.err, "Unknown error")) << run.err;
}

#endif

}  // namespace
