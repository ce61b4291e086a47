// The Generic keys: one row per key with the configuration member its value
// goes to, the kind of that member and the help text the information query
// lists for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "kyvant_interface.h"

#define FG_PARAM_GENERIC_NUM 27

namespace hacq {

// Where a key's value goes, one alternative per kind of member: a
// host-local address buffer with its length, an integer of the member's
// width (zeroRejected: a zero, after narrowing, is an error), or a text
// copy on the module's heap.
struct AddressMember {
  uint8_t* KYVConfig::*bytes;
  uint8_t KYVConfig::*length;
};
template <typename Integer>
struct IntegerMember {
  Integer KYVConfig::*member;
  bool zeroRejected;
};
template <typename Integer>
IntegerMember(Integer KYVConfig::*, bool) -> IntegerMember<Integer>;
struct TextMember {
  char* KYVConfig::*member;
};

using Target = std::variant<AddressMember, IntegerMember<uint8_t>, IntegerMember<uint16_t>,
                            IntegerMember<uint32_t>, TextMember>;

struct GenericKey {
  const char* name;
  Target target;
  const char* help;  // the key with a hint at its value, as query 23 lists it
};

constexpr bool kRejectZero = true;
constexpr bool kAcceptAny = false;

// The order decides which key an entry belongs to: the first key that
// occurs anywhere in the entry wins. It is also the order of the help list.
inline constexpr std::array<GenericKey, FG_PARAM_GENERIC_NUM> kGenericKeys = {{
    {"udp_data_ip_addr", AddressMember{&KYVConfig::udpDataIpAddr, &KYVConfig::udpDataIpAddrLen},
     "udp_data_ip_addr=###.###.###.###"},
    {"udp_data_port", IntegerMember{&KYVConfig::udpDataPort, kRejectZero}, "udp_data_port=#"},
    {"udp_control_out_ip_addr",
     AddressMember{&KYVConfig::udpControlOutIpAddr, &KYVConfig::udpControlOutIpAddrLen},
     "udp_control_out_ip_addr=###.###.###.###"},
    {"udp_control_out_port", IntegerMember{&KYVConfig::udpControlOutPort, kRejectZero},
     "udp_control_out_port=#"},
    {"udp_control_in_ip_addr",
     AddressMember{&KYVConfig::udpControlInIpAddr, &KYVConfig::udpControlInIpAddrLen},
     "udp_control_in_ip_addr=###.###.###.###"},
    {"udp_control_in_port", IntegerMember{&KYVConfig::udpControlInPort, kRejectZero},
     "udp_control_in_port=#"},
    {"tcp_device_ip_addr",
     AddressMember{&KYVConfig::tcpDeviceIpAddr, &KYVConfig::tcpDeviceIpAddrLen},
     "tcp_device_ip_addr=###.###.###.###"},
    {"tcp_data_port", IntegerMember{&KYVConfig::tcpDataPort, kRejectZero}, "tcp_data_port=#"},
    {"tcp_control_port", IntegerMember{&KYVConfig::tcpControlPort, kRejectZero},
     "tcp_control_port=#"},
    {"uart_port_name", TextMember{&KYVConfig::uartPortName}, "uart_port_name=<name>"},
    {"uart_baud_rate", IntegerMember{&KYVConfig::uartBaudRate, kRejectZero}, "uart_baud_rate=#"},
    {"uart_data_bits", IntegerMember{&KYVConfig::uartDataBits, kRejectZero}, "uart_data_bits=#"},
    {"uart_stop_bits", IntegerMember{&KYVConfig::uartStopBits, kAcceptAny},
     "uart_stop_bits=# (0: None, 1: One, 2: Two, 3: 1.5)"},
    {"uart_parity", IntegerMember{&KYVConfig::uartParity, kAcceptAny},
     "uart_parity=# (0: None, 1: Odd, 2: Even, 3: Mark, 4: Space)"},
    {"uart_transmitter_addr", IntegerMember{&KYVConfig::uartTransmitterAddr, kAcceptAny},
     "uart_transmitter_addr=#"},
    {"uart_receiver_addr", IntegerMember{&KYVConfig::uartReceiverAddr, kAcceptAny},
     "uart_receiver_addr=#"},
    {"device_type", IntegerMember{&KYVConfig::deviceType, kRejectZero},
     "device_type=# (0: Any, 1: Ethernet, 2: USB, 3: UART, 15: Velstream)"},
    {"pon", TextMember{&KYVConfig::pon}, "pon=<Velquist product order number>"},
    {"serial_number", IntegerMember{&KYVConfig::serialNumber, kAcceptAny}, "serial_number=#"},
    {"calib_filename", TextMember{&KYVConfig::calibFilename}, "calib_filename=<filename>"},
    {"z_factors_filename", TextMember{&KYVConfig::zFactorsFilename},
     "z_factors_filename=<filename>"},
    {"frame_mode", IntegerMember{&KYVConfig::frameMode, kAcceptAny},
     "frame_mode=# (CurrentConfig, DistAmp, DistAmpFlags, XYZ, XYZAmp, DistAmpColor, XYZAmpFlags, "
     "RawPhases, Intensities, DistColor, DistAmpBalance, XYZColor)"},
    {"verbosity", IntegerMember{&KYVConfig::verbosity, kAcceptAny}, "verbosity=#"},
    {"frame_queue_length", IntegerMember{&KYVConfig::frameQueueLength, kAcceptAny},
     "frame_queue_length=#"},
    {"frame_queue_mode", IntegerMember{&KYVConfig::frameQueueMode, kAcceptAny},
     "frame_queue_mode=# (0: DoNotQueue, 1: DropOldest, 2: DropCurrent)"},
    {"average_window_length", IntegerMember{&KYVConfig::averageWindowLength, kAcceptAny},
     "average_window_length=#"},
    {"velstream_filename", TextMember{&KYVConfig::velstreamFilename},
     "velstream_filename=<filename>"},
}};

// Each help text is its key, "=" and the hint.
constexpr bool helpNamesItsKey() {
  for (const GenericKey& key : kGenericKeys) {
    size_t i = 0;
    for (; key.name[i] != '\0'; ++i) {
      if (key.help[i] != key.name[i]) return false;
    }
    if (key.help[i] != '=') return false;
  }
  return true;
}
static_assert(helpNamesItsKey(), "a help text that names another key");

}  // namespace hacq
