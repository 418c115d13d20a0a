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
