# The run-time error report and the interrupt key, seen from the tool itself.

# The tool with its name limit raised to 9, so that a 9-character name in the
# list reaches the index check behind the limit: a test build only.
add_executable(tolvek_range_seam EXCLUDE_FROM_ALL
  ${CMAKE_SOURCE_DIR}/MOD/Main.cpp ${CMAKE_SOURCE_DIR}/MOD/Tolvek.cpp ${CMAKE_SOURCE_DIR}/MOD/Report.cpp ${CMAKE_SOURCE_DIR}/MOD/Scan.cpp
  ${CMAKE_SOURCE_DIR}/MOD/Wad.cpp ${CMAKE_SOURCE_DIR}/MOD/Options.cpp
  ${CMAKE_SOURCE_DIR}/MOD/Engines.cpp)
target_include_directories(tolvek_range_seam PRIVATE ${CMAKE_SOURCE_DIR}/MOD ${CMAKE_SOURCE_DIR}/runtime)
target_compile_definitions(tolvek_range_seam PRIVATE TOLVEK_NAME_LIMIT=9 TOLVEK_VERSION="${PROJECT_VERSION}")
target_compile_options(tolvek_range_seam PRIVATE -fno-optimize-sibling-calls)
target_link_libraries(tolvek_range_seam PRIVATE tolvek_runtime tolvek_storage PkgConfig::DW)

tolvek_add_test(module_report_test ModuleReportTest.cpp RUNS_BINARY)
add_dependencies(module_report_test tolvek_range_seam tolvek_failing_storage)
target_compile_definitions(module_report_test PRIVATE
  RANGE_SEAM="$<TARGET_FILE:tolvek_range_seam>"
  FAILING_STORAGE="$<TARGET_FILE:tolvek_failing_storage>")
