# Media-buffer layer, media-buffer utilities, captions, SRT modes and dates.
add_library(qrv_media_fixtures STATIC support/MediaFixtures.cpp)
target_link_libraries(qrv_media_fixtures PUBLIC QRVStreamingEngine qrv_engine_dependencies qrv_test_process)
target_include_directories(qrv_media_fixtures PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

qrv_add_gtest(NAME engine_coremedia_tests SOURCES CoreMediaTests.cpp ClosedCaptionsTests.cpp
  LIBS QRVStreamingEngine GTest::gtest_main LABELS engine-base)
qrv_add_gtest(NAME engine_media_buffer_tests SOURCES MediaBufferUtilitiesTests.cpp
  LIBS qrv_media_fixtures GTest::gtest_main LABELS engine-base)
qrv_add_gtest(NAME engine_media_oracle_tests SOURCES MediaBufferOracleTests.cpp
  LIBS qrv_media_fixtures GTest::gtest_main LABELS engine-base)
qrv_add_gtest(NAME engine_stream_utilities_tests SOURCES StreamUtilitiesTests.cpp
  LIBS QRVStreamingEngine GTest::gtest_main LABELS engine-base)
