// Every information query code with the text and list it answers, one
// table for the tests that call FGInfo directly and for those that go
// through the loaded module.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "param_names.h"

namespace info_cases {

// Pairs query codes with the exact text and strings each one must answer, so the direct tests and
// the module tests are held to the same expectations. Both suites take the table through ValuesIn
// and run one test per row, using the row's name as the test suffix. The row's list also fixes the
// expected count and, for direct calls, the block size. Code 3 has no row, because its answer is a
// list of mixed types checked by tests of its own.
struct QueryCase {
  const char* name;
  int32_t code;
  const char* text;
  std::vector<std::string> list;  // empty: no list, count 0
};

using test_support::kParamNames;

// Must stay above kQueryCases, which copies it during static initialization. Order and spelling
// are compared exactly. The two adjacent literals of frame_mode join into a single entry, so the
// list has 27 strings.
inline const std::vector<std::string> kGenericHelp = {
    "udp_data_ip_addr=###.###.###.###",
    "udp_data_port=#",
    "udp_control_out_ip_addr=###.###.###.###",
    "udp_control_out_port=#",
    "udp_control_in_ip_addr=###.###.###.###",
    "udp_control_in_port=#",
    "tcp_device_ip_addr=###.###.###.###",
    "tcp_data_port=#",
    "tcp_control_port=#",
    "uart_port_name=<name>",
    "uart_baud_rate=#",
    "uart_data_bits=#",
    "uart_stop_bits=# (0: None, 1: One, 2: Two, 3: 1.5)",
    "uart_parity=# (0: None, 1: Odd, 2: Even, 3: Mark, 4: Space)",
    "uart_transmitter_addr=#",
    "uart_receiver_addr=#",
    "device_type=# (0: Any, 1: Ethernet, 2: USB, 3: UART, 15: Velstream)",
    "pon=<Velquist product order number>",
    "serial_number=#",
    "calib_filename=<filename>",
    "z_factors_filename=<filename>",
    "frame_mode=# (CurrentConfig, DistAmp, DistAmpFlags, XYZ, XYZAmp, DistAmpColor, XYZAmpFlags, "
    "RawPhases, Intensities, DistColor, DistAmpBalance, XYZColor)",
    "verbosity=#",
    "frame_queue_length=#",
    "frame_queue_mode=# (0: DoNotQueue, 1: DropOldest, 2: DropCurrent)",
    "average_window_length=#",
    "velstream_filename=<filename>",
};

inline constexpr char kUnsupported[] = "Unsupported query!";

// Names may hold only letters, digits and underscores and must be unique, as gtest builds test
// names from them; hence CodeMinus1 for -1. The unsupported rows take neighbours of the supported
// codes and both ends of int32_t.
inline const QueryCase kQueryCases[] = {
    {"Interface", 2, "HALCON image acquisition interface for Ardeno Velquist ToF devices.", {}},
    {"Parameters", 4, "Additional parameters for this image acquisition interface.", kParamNames},
    {"Devices", 5, "All Velquist ToF devices are supported.", {"Ardeno Velquist ToF device"}},
    {"Revision", 6, "Current interface revision.", {"13.0.1"}},
    {"ReadOnly",
     13,
     "Additional read-only parameters for this interface.",
     {"revision", "is_connected"}},
    {"WriteOnly",
     14,
     "Additional write-only parameters for this interface.",
     {"do_write_current_config_to_nvm", "do_restore_default_config", "do_send_reset",
      "frame_mode"}},
    {"Generic", 23, "Value list for generic parameter.", kGenericHelp},
    {"Code0", 0, kUnsupported, {}},
    {"Code1", 1, kUnsupported, {}},
    {"Code7", 7, kUnsupported, {}},
    {"Code12", 12, kUnsupported, {}},
    {"Code15", 15, kUnsupported, {}},
    {"Code22", 22, kUnsupported, {}},
    {"Code24", 24, kUnsupported, {}},
    {"CodeMinus1", -1, kUnsupported, {}},
    {"CodeMinusThree", -3, kUnsupported, {}},
    {"CodeMin", INT32_MIN, kUnsupported, {}},
    {"CodeMax", INT32_MAX, kUnsupported, {}},
};

}  // namespace info_cases
