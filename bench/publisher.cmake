# Connection-test latency and publishing throughput against ffmpeg, on loopback peers.
add_executable(publisher_bench ${CMAKE_CURRENT_SOURCE_DIR}/publisher_bench.cpp)
target_link_libraries(publisher_bench PRIVATE qrv_publisher_test_support)
target_compile_definitions(publisher_bench PRIVATE
  QRV_STREAM_SERVERS="${PROJECT_SOURCE_DIR}/tests/support/with-stream-servers")
