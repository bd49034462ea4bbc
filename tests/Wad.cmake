tolvek_add_test(wad_test WadTest.cpp ${CMAKE_SOURCE_DIR}/MOD/Wad.cpp)
