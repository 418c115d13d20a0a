# Child processes of the tests, started from argument lists (support/TestProcess.h).
add_library(qrv_test_process STATIC support/TestProcess.cpp)
target_include_directories(qrv_test_process PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
