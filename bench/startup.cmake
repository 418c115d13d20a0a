# Start-up of the program against a bare Qt window (bench/run-startup.sh).
add_executable(bare_hello bare_hello.cpp)
# Only the header-only quit-after-first-paint helper of the program's shell: the reference
# stays a bare Qt program.
target_include_directories(bare_hello PRIVATE ${PROJECT_SOURCE_DIR}/app/shell)
target_link_libraries(bare_hello PRIVATE Qt6::Widgets)
