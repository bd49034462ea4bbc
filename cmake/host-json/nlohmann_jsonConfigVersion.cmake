# SPDX-License-Identifier: GPL-2.0-or-later
# The version of the build machine's JSON library, as its own package says.
include(${TOLVEK_HOST_JSON_CONFIG}/nlohmann_jsonConfigVersion.cmake)
