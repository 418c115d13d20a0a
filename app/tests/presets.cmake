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
