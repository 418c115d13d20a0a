# Presets manager figures: model reload against the library's listing, sheet and typing times.
#   build/bench/presets_editors_bench
add_executable(presets_editors_bench presets_editors_bench.cpp)
target_link_libraries(presets_editors_bench PRIVATE sendaro_presets qrv_bench_support Qt6::Test)
