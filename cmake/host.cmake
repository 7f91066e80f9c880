# The launcher's logic built natively against the fake platform, with the
# host tests (the test run, cmake/test_run.cmake, runs them).

# GoogleTest as Debian builds it: compiling it again for the plain and the
# sanitizer builds would take longer than the rest of both. The sanitizers
# instrument the launcher's code and the tests, which is what they are for.
find_package(GTest REQUIRED)

# Optimised, though the build is for debugging: the simulated platform is most
# of the host tests' time, which the mutation check pays once per mutant.
target_compile_options(q8_platform PRIVATE -O2)

add_executable(q8_host_tests
    tests/presence_test.cpp
    tests/presence_header_calls.cpp
    tests/instance_guard_test.cpp
    tests/launch_test.cpp
    tests/watch_test.cpp
    tests/doctor_judgement_test.cpp
    tests/fault_matrix_test.cpp
    tests/scenario.cpp
    tests/strict_main.cpp)
target_link_libraries(q8_host_tests PRIVATE q8_logic q8_sdk q8_tools GTest::gtest)

add_executable(q8_wakeups_bench bench/wakeups_bench.cpp)
target_link_libraries(q8_wakeups_bench PRIVATE q8_logic)
