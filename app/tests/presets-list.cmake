# The presets list and the import/export, against the real store, encryption and keyring.
qrv_add_gtest(NAME PresetsListTests
  SOURCES PresetsListTests.cpp PresetsTestMain.cpp
  LIBS sendaro_core Qt6::Test qrv_keyring_test_support
  LABELS presets
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-keyring
  ENV QT_QPA_PLATFORM=offscreen)
qrv_add_gtest(NAME ImportExportTests
  SOURCES ImportExportTests.cpp PresetsTestMain.cpp
  LIBS sendaro_core Qt6::Test qrv_keyring_test_support
  LABELS presets
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-keyring
  ENV QT_QPA_PLATFORM=offscreen)
# No Secret Service on the bus: every keyring write fails.
qrv_add_gtest(NAME PresetsListNoKeyringTests
  SOURCES PresetsListNoKeyringTests.cpp PresetsTestMain.cpp
  LIBS sendaro_core Qt6::Test
  LABELS presets
  ENV QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qrv-no-bus)
