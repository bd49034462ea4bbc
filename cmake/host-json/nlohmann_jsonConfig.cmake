# SPDX-License-Identifier: GPL-2.0-or-later
# The build machine's JSON headers for a cross build. They are searched after
# the target system's own headers, so that they bring none of the build
# machine's C library headers with them.
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_COMPILE_OPTIONS "-idirafter;${TOLVEK_HOST_JSON_INCLUDE}")
endif()
