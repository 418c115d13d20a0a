qrv_add_gtest(NAME ExportCryptoTests SOURCES ExportCryptoTests.cpp
  LIBS GTest::gtest_main QRVStreamingEngine qrv_keyring_test_support qrv_preset_test_support
  LABELS presets LAUNCHER ${QRV_WITH_KEYRING} TIMEOUT 120)
target_compile_definitions(ExportCryptoTests PRIVATE QRV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data/")
