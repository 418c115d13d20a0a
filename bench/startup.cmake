# Start-up of the program against a bare Qt window (bench/run-startup.sh).
add_executable(bare_hello bare_hello.cpp)
target_link_libraries(bare_hello PRIVATE Qt6::Widgets)
