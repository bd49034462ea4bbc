tolvek_add_test(files_test FilesTest.cpp)
