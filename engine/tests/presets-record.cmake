# The preset record, its dictionary and the property-list value.
qrv_add_gtest(NAME PresetRecordTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/PresetRecordTests.cpp
  LIBS QRVStreamingEngine GTest::gtest_main LABELS presets
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-keyring)
qrv_add_gtest(NAME PresetDictionaryTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/PresetDictionaryTests.cpp
  LIBS QRVStreamingEngine GTest::gtest_main LABELS presets
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-keyring)
target_compile_definitions(PresetDictionaryTests PRIVATE QRV_TEST_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data/")
