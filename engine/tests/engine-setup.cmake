# The engine's web set-up against the loopback API server, secrets in a private keyring.
qrv_add_gtest(NAME engine_web_setup_tests SOURCES EngineWebSetupTests.cpp
  LIBS qrv_web_test_support qrv_media_fixtures LABELS engine-base TIMEOUT 120
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-keyring
  ENV "http_proxy=;https_proxy=;HTTP_PROXY=;HTTPS_PROXY=;all_proxy=;ALL_PROXY=;TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/tsan-uninstrumented.supp")
target_include_directories(engine_web_setup_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
