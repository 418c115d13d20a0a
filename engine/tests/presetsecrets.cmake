add_library(qrv_preset_test_support STATIC PresetTestSupport.cpp)
target_link_libraries(qrv_preset_test_support PUBLIC QRVStreamingEngine)
target_include_directories(qrv_preset_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

qrv_add_gtest(NAME PresetSecretsTests SOURCES PresetSecretsTests.cpp
  LIBS GTest::gtest_main QRVStreamingEngine qrv_keyring_test_support qrv_preset_test_support
  LABELS presets keychain LAUNCHER ${QRV_WITH_KEYRING} TIMEOUT 120)
qrv_add_gtest(NAME PresetOwnerTests SOURCES PresetOwnerTests.cpp
  LIBS GTest::gtest_main QRVStreamingEngine qrv_keyring_test_support qrv_preset_test_support
  LABELS presets keychain LAUNCHER ${QRV_WITH_KEYRING} TIMEOUT 120)
