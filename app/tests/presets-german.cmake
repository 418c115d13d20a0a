# The presets list and the editor of a user who works in German (a comma for the decimal point).
qrv_add_gtest(NAME PresetsGermanTests
  SOURCES PresetsGermanTests.cpp PresetsTestMain.cpp
  LIBS sendaro_presets Qt6::Test
  LABELS presets
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-german-locale
           ${PROJECT_SOURCE_DIR}/tests/support/with-keyring
  ENV QT_QPA_PLATFORM=offscreen)
