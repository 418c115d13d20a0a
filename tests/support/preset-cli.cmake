# qrv-preset: the preset store from the command line, for acceptance checks and scripts.
add_executable(qrv-preset ${CMAKE_CURRENT_LIST_DIR}/qrv-preset.cpp)
target_link_libraries(qrv-preset PRIVATE QRVStreamingEngine)
