qrv_add_gtest(NAME PresetStoreFilesTests SOURCES AtomicFileTests.cpp
  LIBS GTest::gtest_main QRVStreamingEngine LABELS presets)
qrv_add_gtest(NAME PresetStoreTests SOURCES PresetStoreTests.cpp
  LIBS GTest::gtest_main QRVStreamingEngine qrv_keyring_test_support qrv_preset_test_support
  LABELS presets keychain LAUNCHER ${QRV_WITH_KEYRING} TIMEOUT 120)
target_compile_definitions(PresetStoreTests PRIVATE QRV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data/")
qrv_add_gtest(NAME PresetControllerTests SOURCES PresetControllerTests.cpp
  LIBS GTest::gtest_main QRVStreamingEngine qrv_preset_test_support
  LABELS presets LAUNCHER ${QRV_WITH_KEYRING} TIMEOUT 120)
