# Presets list and import/export figures:
#   build/bench/presets_list_bench list
#   tests/support/with-keyring build/bench/presets_list_bench transfer
add_executable(presets_list_bench presets_list_bench.cpp)
target_link_libraries(presets_list_bench PRIVATE sendaro_presets qrv_bench_support Qt6::Test)
