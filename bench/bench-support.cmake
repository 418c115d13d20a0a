# Helpers shared by the benchmarks: timing and the counting stand-in session bus.
add_library(qrv_bench_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/CountingBus.cpp)
target_include_directories(qrv_bench_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(qrv_bench_support PUBLIC Threads::Threads)
