// The host's information queries about the interface. No device and no
// instance is needed; every answer but the opening defaults is fixed text.
#include <array>

#include "host/host_call.h"
#include "host/module_state.h"
#include "host/operations.h"
#include "info/info_lists.h"
#include "params/param_tables.h"

namespace hacq {

namespace {

constexpr std::array kReadOnlyParams = {"revision", "is_connected"};
static_assert(kReadOnlyParams.size() == FG_PARAM_RO_NUM, "read-only list size");

// "frame_mode" comes last here, unlike in paramNames.
constexpr std::array kWriteOnlyParams = {
    "do_write_current_config_to_nvm",
    "do_restore_default_config",
    "do_send_reset",
    "frame_mode",
};
static_assert(kWriteOnlyParams.size() == FG_PARAM_WO_NUM, "write-only list size");

// One per Generic key, in the order the keys are documented, each with a
// hint at its value.
constexpr std::array kGenericHelp = {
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
static_assert(kGenericHelp.size() == FG_PARAM_GENERIC_NUM, "one help string per Generic key");

constexpr std::array kSupportedDevices = {"Ardeno Velquist ToF device"};
constexpr std::array kRevisionList = {kRevision};

enum class Answer { kTextOnly, kDefaults, kList, kSingle };

struct QueryRow {
  int32_t code;
  const char* text;
  Answer answer;
  const char* const* entries;
  int32_t entryCount;
  int32_t declared;
  const char* declaredName;
};

template <size_t N>
constexpr int32_t sizeOf(const std::array<const char*, N>&) {
  return static_cast<int32_t>(N);
}

constexpr std::array<QueryRow, 8> kQueries = {{
    {2, "HALCON image acquisition interface for Ardeno Velquist ToF devices.", Answer::kTextOnly,
     nullptr, 0, 0, nullptr},
    {3, "Default values (as used for open_framegrabber).", Answer::kDefaults, nullptr, 0, 0,
     nullptr},
    {4, "Additional parameters for this image acquisition interface.", Answer::kList,
     paramNames.data(), sizeOf(paramNames), FG_PARAM_NUM, "FG_PARAM_NUM"},
    {5, "All Velquist ToF devices are supported.", Answer::kSingle, kSupportedDevices.data(),
     sizeOf(kSupportedDevices), 1, nullptr},
    {6, "Current interface revision.", Answer::kSingle, kRevisionList.data(), sizeOf(kRevisionList),
     1, nullptr},
    {13, "Additional read-only parameters for this interface.", Answer::kList,
     kReadOnlyParams.data(), sizeOf(kReadOnlyParams), FG_PARAM_RO_NUM, "FG_PARAM_RO_NUM"},
    {14, "Additional write-only parameters for this interface.", Answer::kList,
     kWriteOnlyParams.data(), sizeOf(kWriteOnlyParams), FG_PARAM_WO_NUM, "FG_PARAM_WO_NUM"},
    {23, "Value list for generic parameter.", Answer::kList, kGenericHelp.data(),
     sizeOf(kGenericHelp), FG_PARAM_GENERIC_NUM, "FG_PARAM_GENERIC_NUM"},
}};

constexpr char kUnsupportedQuery[] = "Unsupported query!";

const QueryRow* findQuery(int32_t code) {
  for (const QueryRow& row : kQueries) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// The count is set before the allocation, so it reads 1 even when the host
// refuses the block.
Herror answerSingle(Hproc_handle proc_id, const char* text, HostValue** values,
                    int32_t* numValues) {
  *numValues = 1;
  HostValue* list = nullptr;
  const Herror allocated = allocateValueList(proc_id, static_cast<size_t>(*numValues), &list);
  if (allocated != H_MSG_OK) return allocated;
  setText(list[0], text);
  *values = list;
  return H_MSG_OK;
}

}  // namespace

Herror FGInfo(Hproc_handle proc_id, int32_t query, const char** info, HostValue** values,
              int32_t* numValues) {
  const QueryRow* row = findQuery(query);
  *info = row != nullptr ? row->text : kUnsupportedQuery;
  if (row == nullptr || row->answer == Answer::kTextOnly) {
    *values = nullptr;
    *numValues = 0;
    return H_MSG_OK;
  }
  switch (row->answer) {
    case Answer::kDefaults:
      // The host builds the list from the class record's defaults.
      return HACQ_TRACE_AND_CHECK(HFgGetDefaults(proc_id, fgClass, values, numValues));
    case Answer::kSingle:
      return answerSingle(proc_id, row->entries[0], values, numValues);
    case Answer::kList:
      return buildStringList(proc_id, row->entries, row->entryCount, row->declared,
                             row->declaredName, values, numValues);
    case Answer::kTextOnly:
      break;
  }
  return H_MSG_OK;
}

}  // namespace hacq
