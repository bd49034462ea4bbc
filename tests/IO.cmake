tolvek_add_test(io_test IOTest.cpp)
