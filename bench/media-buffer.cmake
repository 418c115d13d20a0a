# Media-buffer conversions against memcpy, and the streaming loop's CPU against polling.
add_executable(media_buffer_bench media_buffer_bench.cpp)
target_link_libraries(media_buffer_bench PRIVATE qrv_media_fixtures)
target_include_directories(media_buffer_bench PRIVATE ${PROJECT_SOURCE_DIR}/engine/tests)
