// The sixteen parameter names in the order the module lists them (the
// parameters query, available_param_names), written out here so that the
// tests hold the module to the published order rather than to its own
// table.
#pragma once

#include <string>
#include <vector>

namespace test_support {

inline const std::vector<std::string> kParamNames = {
    "revision",
    "grab_timeout",
    "integration_time",
    "frame_rate",
    "global_offset",
    "modulation_frequency",
    "register_addr",
    "register_value",
    "lib_param_addr",
    "lib_param_value",
    "frame_mode",
    "firmware_version",
    "do_write_current_config_to_nvm",
    "do_restore_default_config",
    "do_send_reset",
    "is_connected",
};

}  // namespace test_support
