tolvek_add_test(scan_test ScanTest.cpp ${CMAKE_SOURCE_DIR}/MOD/Scan.cpp)
