# Faults from outside and hostile input, with the real binary.
tolvek_add_test(fault_test FaultTest.cpp RUNS_BINARY)
tolvek_add_test(hostile_test HostileTest.cpp RUNS_BINARY)
