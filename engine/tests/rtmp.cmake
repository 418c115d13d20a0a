# The RTMP client: wire format, AMF0 and a scripted server (label rtmp); the client against a
# private nginx-rtmp server (label rtmp-live).
qrv_add_gtest(NAME rtmp_wire_tests
  SOURCES rtmp/RTMPChunkTests.cpp rtmp/AMF0SerializerTests.cpp
  LIBS QRVStreamingEngine GTest::gtest_main
  LABELS rtmp)
qrv_add_gtest(NAME rtmp_connection_tests
  SOURCES rtmp/RTMPConnectionTests.cpp
  LIBS QRVStreamingEngine GTest::gtest_main
  LABELS rtmp)
qrv_add_gtest(NAME rtmp_live_tests
  SOURCES rtmp/RTMPLiveTests.cpp
  LIBS QRVStreamingEngine GTest::gtest_main
  LABELS rtmp-live
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-rtmp-server.sh --publish)
set_tests_properties(rtmp_live_tests PROPERTIES SKIP_RETURN_CODE 77)
