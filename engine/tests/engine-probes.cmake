# The HTTP stream probe against nginx http on loopback.
qrv_add_gtest(NAME engine_http_probe_tests SOURCES HTTPStreamSessionTests.cpp
  LIBS qrv_media_fixtures GTest::gtest_main LABELS engine-base
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-stream-servers --only http --)
