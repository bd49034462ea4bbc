# The run-time checks, termination and call trace.

# The stand-in heap: fails the Nth allocation (TOLVEK_FAIL_ALLOCATION) with
# the real heap's "Out of storage" report.
add_library(tolvek_storage_stub OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/stubs/Storage.cpp)
target_include_directories(tolvek_storage_stub PUBLIC ${CMAKE_SOURCE_DIR}/runtime)

# The tool with the stand-in heap, for end-to-end cases of "Out of storage".
# Not part of the default build; a test that runs it names it as a dependency:
#   add_dependencies(its_test tolvek_failing_storage)  and  $<TARGET_FILE:tolvek_failing_storage>
add_executable(tolvek_failing_storage EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/MOD/Main.cpp)
target_include_directories(tolvek_failing_storage PRIVATE ${CMAKE_SOURCE_DIR}/MOD ${CMAKE_SOURCE_DIR}/runtime)
target_link_libraries(tolvek_failing_storage PRIVATE tolvek_module tolvek_runtime tolvek_storage_stub PkgConfig::DW)

# A program shaped like the tool that fails on request, for the trace tests.
add_executable(trace_probe ${CMAKE_CURRENT_SOURCE_DIR}/probe/TraceProbe.cpp)
target_link_libraries(trace_probe PRIVATE tolvek_runtime tolvek_storage_stub PkgConfig::DW)
if(TOLVEK_SANITIZE)
  # The probe's division by zero must reach the processor's fault.
  target_compile_options(trace_probe PRIVATE -fno-sanitize=integer-divide-by-zero)
endif()

tolvek_add_test(runtime_test RunTimeTest.cpp)

tolvek_add_test(trace_test TraceTest.cpp)
add_dependencies(trace_test trace_probe)
target_compile_definitions(trace_test PRIVATE TRACE_PROBE="$<TARGET_FILE:trace_probe>")
