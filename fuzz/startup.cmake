# Window frames kept in the user defaults: Qt Core only.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
qrv_add_fuzzer(fuzz_window_frame fuzz_window_frame.cpp ${PROJECT_SOURCE_DIR}/app/shell/WindowFrameText.cpp)
target_include_directories(fuzz_window_frame PRIVATE ${PROJECT_SOURCE_DIR}/app/shell)
target_link_libraries(fuzz_window_frame PRIVATE Qt6::Core)
