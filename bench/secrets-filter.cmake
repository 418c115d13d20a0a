# The secrets filter's address masking against its older repeated-pass form (bench/run-secrets-filter.sh).
find_package(benchmark REQUIRED)
add_executable(secrets_filter_bench ${CMAKE_CURRENT_LIST_DIR}/secrets_filter_bench.cpp)
target_link_libraries(secrets_filter_bench PRIVATE sendaro_support benchmark::benchmark)
