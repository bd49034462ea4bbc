tolvek_add_test(clashes_test ClashesTest.cpp RUNS_BINARY LIBS tolvek_module)
