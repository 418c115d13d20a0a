# Presets manager: tiles, password accessories, editors, editor sheet and the presets model.
qrv_add_gtest(NAME DestinationTileTests
  SOURCES DestinationTileTests.cpp PresetsTestMain.cpp
  LIBS sendaro_core Qt6::Test
  LABELS presets
  ENV QT_QPA_PLATFORM=offscreen)
qrv_add_gtest(NAME PasswordAccessoryTests
  SOURCES AccessoryViewTests.cpp PresetsTestMain.cpp
  LIBS sendaro_core Qt6::Test
  LABELS presets
  ENV QT_QPA_PLATFORM=offscreen)
qrv_add_gtest(NAME PresetEditorTests
  SOURCES PresetEditorTests.cpp PresetsTestMain.cpp
  LIBS sendaro_core Qt6::Test
  LABELS presets
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-keyring
  ENV QT_QPA_PLATFORM=offscreen)
qrv_add_gtest(NAME PresetsArrayControllerTests
  SOURCES PresetsArrayControllerTests.cpp PresetsTestMain.cpp
  LIBS sendaro_core Qt6::Test qrv_keyring_test_support
  LABELS presets
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-keyring
  ENV QT_QPA_PLATFORM=offscreen)
