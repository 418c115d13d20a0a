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
target_include_directories(EditorConnectionTests PRIVATE ${PROJECT_SOURCE_DIR}/engine/tests)
# The sheet on small screens at the scales of their desktops: inside the screen, Apply and Cancel
# in reach, and the keyboard's way through it.
foreach(_row IN ITEMS "1366x768=2" "1024x768=1.5")
  string(REPLACE "=" ";" _parts "${_row}")
  list(GET _parts 0 _screen)
  list(GET _parts 1 _scale)
  string(REPLACE "." "_" _scale_name "${_scale}")
  add_test(NAME PresetEditorTests_small_screen_${_screen}_scale_${_scale_name}
    COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-keyring $<TARGET_FILE:PresetEditorTests>
      --gtest_filter=SheetKeyboard.*:PresetSheet.NewPreset*)
  set_tests_properties(PresetEditorTests_small_screen_${_screen}_scale_${_scale_name} PROPERTIES
    LABELS presets TIMEOUT 120 ENVIRONMENT
    "QRV_SOURCE_DIR=${PROJECT_SOURCE_DIR};QRV_BUILD_DIR=${PROJECT_BINARY_DIR};QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/data/screens/offscreen-${_screen}.json;QT_SCALE_FACTOR=${_scale}")
endforeach()
