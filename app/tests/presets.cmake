# Presets manager: tiles, password accessories, editors, editor sheet and the presets model.
qrv_add_gtest(NAME DestinationTileTests
  SOURCES DestinationTileTests.cpp PresetsTestMain.cpp
  LIBS sendaro_presets Qt6::Test
  LABELS presets
  ENV QT_QPA_PLATFORM=offscreen)
qrv_add_gtest(NAME PasswordAccessoryTests
  SOURCES AccessoryViewTests.cpp PresetsTestMain.cpp
  LIBS sendaro_presets Qt6::Test
  LABELS presets
  ENV QT_QPA_PLATFORM=offscreen)
qrv_add_gtest(NAME PresetEditorTests
  SOURCES PresetEditorTests.cpp PresetsTestMain.cpp
  LIBS sendaro_presets Qt6::Test
  LABELS presets
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-keyring
  ENV QT_QPA_PLATFORM=offscreen)
qrv_add_gtest(NAME PresetsArrayControllerTests
  SOURCES PresetsArrayControllerTests.cpp PresetsTestMain.cpp
  LIBS sendaro_presets Qt6::Test qrv_keyring_test_support
  LABELS presets
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-keyring
  ENV QT_QPA_PLATFORM=offscreen)

# Screenshots of the editor sheet for a person to look at (not a test):
#   tests/support/with-stream-servers --only rtmp tests/support/with-keyring \
#     xvfb-run -a -s '-screen 0 1280x800x24' build/tests/editor_gallery build/shots/editors
add_executable(editor_gallery EditorGallery.cpp)
target_link_libraries(editor_gallery PRIVATE sendaro_presets Qt6::Test)
set_target_properties(editor_gallery PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)

qrv_add_gtest(NAME EditorConnectionTests
  SOURCES EditorConnectionTests.cpp PresetsTestMain.cpp
  LIBS sendaro_presets Qt6::Test
  LABELS presets
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-stream-servers --only rtmp,srt --
           ${PROJECT_SOURCE_DIR}/tests/support/with-keyring
  ENV QT_QPA_PLATFORM=offscreen
  TIMEOUT 180)
