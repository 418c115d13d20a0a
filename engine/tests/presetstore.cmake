qrv_add_gtest(NAME PresetStoreFilesTests SOURCES AtomicFileTests.cpp
  LIBS GTest::gtest_main QRVStreamingEngine LABELS presets)
