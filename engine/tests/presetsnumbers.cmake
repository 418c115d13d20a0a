# Preset files read and written in German, whose decimal separator is a comma.
qrv_add_gtest(NAME PresetNumbersLocaleTests SOURCES PresetNumbersLocaleTests.cpp
  LIBS GTest::gtest_main QRVStreamingEngine qrv_preset_test_support
  LABELS presets
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-german-locale ${QRV_WITH_KEYRING}
  TIMEOUT 120)
