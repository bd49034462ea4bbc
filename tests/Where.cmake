tolvek_add_test(where_test WhereTest.cpp RUNS_BINARY)
