# Keychain suites run against a private gnome-keyring on a private session bus.
set(QRV_WITH_KEYRING ${PROJECT_SOURCE_DIR}/tests/support/with-keyring)

add_library(qrv_keyring_test_support STATIC KeyringTestSupport.cpp)
target_link_libraries(qrv_keyring_test_support PUBLIC QRVStreamingEngine qrv_engine_dependencies)
target_include_directories(qrv_keyring_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

qrv_add_gtest(NAME KeychainTests SOURCES QRVKeychainTests.cpp
  LIBS GTest::gtest_main QRVStreamingEngine qrv_keyring_test_support LABELS keychain LAUNCHER ${QRV_WITH_KEYRING} TIMEOUT 120)
qrv_add_gtest(NAME KeychainAbsentTests SOURCES KeychainAbsentTests.cpp
  LIBS GTest::gtest_main QRVStreamingEngine qrv_preset_test_support LABELS keychain TIMEOUT 120
  ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qrv-no-bus")
qrv_add_gtest(NAME KeyringNewAccountTests SOURCES KeyringNewAccountTests.cpp
  LIBS GTest::gtest_main QRVStreamingEngine qrv_keyring_test_support qrv_preset_test_support
  LABELS keychain LAUNCHER ${QRV_WITH_KEYRING} --no-login-collection TIMEOUT 120)
