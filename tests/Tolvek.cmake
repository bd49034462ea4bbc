tolvek_add_test(tolvek_test TolvekTest.cpp LIBS tolvek_module)
