# The FFmpeg publisher and the connection test, against real loopback peers.
qrv_add_gtest(NAME FFmpegSupportTest
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FFmpegSupportTest.cpp
  LIBS QRVStreamingEngine GTest::gtest_main
  LABELS publisher)
