# Technical-log throughput beside plain fwrite and open/append/close per line.
add_executable(log_throughput log_throughput.cpp)
target_link_libraries(log_throughput PRIVATE sendaro_shell)
