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
# The paths that need no fault, against the real nginx-rtmp with a published signal.
qrv_add_gtest(NAME rtmp_nginx_connection_tests
  SOURCES rtmp/RTMPConnectionNginxTests.cpp
  LIBS QRVStreamingEngine GTest::gtest_main
  LABELS rtmp-live
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-rtmp-server.sh --publish)
set_tests_properties(rtmp_nginx_connection_tests PROPERTIES SKIP_RETURN_CODE 77)
# The rtmp tests share the loopback helpers of support/.
foreach(_rtmp_test rtmp_wire_tests rtmp_connection_tests rtmp_live_tests rtmp_nginx_connection_tests)
  target_include_directories(${_rtmp_test} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endforeach()
