# SPDX-License-Identifier: GPL-2.0-or-later
# Cross-building the tool for 64-bit Windows with MinGW-w64 (Debian's
# mingw-w64, the posix thread model): cmake --preset windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOLVEK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOLVEK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOLVEK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TOLVEK_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TOLVEK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The JSON library is headers only: the build machine's copy serves, through
# a package of the project's own (cmake/host-json) that keeps its folder out
# of the target's headers.
find_path(TOLVEK_HOST_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include /usr/local/include
  NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
find_path(TOLVEK_HOST_JSON_CONFIG nlohmann_jsonConfigVersion.cmake
  PATHS /usr/share/cmake/nlohmann_json /usr/lib/cmake/nlohmann_json /usr/local/share/cmake/nlohmann_json
  NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/host-json CACHE PATH "the JSON package for the cross build")

# Tests and the programs they run go through wine (64-bit).
# With the address space laid out without randomness (setarch -R): where
# the system randomizes it, wine now and then finds the place of its shared
# user data taken as a process starts ("failed to map the shared user data")
# and ends it before its first line, a test failed in no time.
find_program(TOLVEK_WINE NAMES wine64 wine NO_CMAKE_FIND_ROOT_PATH)
find_program(TOLVEK_SETARCH NAMES setarch NO_CMAKE_FIND_ROOT_PATH)
if(TOLVEK_WINE AND TOLVEK_SETARCH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVEK_SETARCH} x86_64 -R ${TOLVEK_WINE})
elseif(TOLVEK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVEK_WINE})
endif()
