# The presets list and the import/export, against the real store, encryption and keyring.
qrv_add_gtest(NAME PresetsListTests
  SOURCES PresetsListTests.cpp PresetsTestMain.cpp
  LIBS sendaro_presets Qt6::Test qrv_keyring_test_support
  LABELS presets
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-keyring
  ENV QT_QPA_PLATFORM=offscreen)
target_include_directories(PresetsListTests PRIVATE ${PROJECT_SOURCE_DIR}/engine/tests)
qrv_add_gtest(NAME ImportExportTests
  SOURCES ImportExportTests.cpp PresetsTestMain.cpp
  LIBS sendaro_presets Qt6::Test qrv_keyring_test_support
  LABELS presets
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-keyring
  ENV QT_QPA_PLATFORM=offscreen)
# A keyring as in a new home: the service runs, with no default collection.
qrv_add_gtest(NAME FreshKeyringExportTests
  SOURCES FreshKeyringExportTests.cpp PresetsTestMain.cpp
  LIBS sendaro_presets Qt6::Test
  LABELS presets
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-keyring --no-login-collection
  ENV QT_QPA_PLATFORM=offscreen)
# No Secret Service on the bus: every keyring write fails.
qrv_add_gtest(NAME PresetsListNoKeyringTests
  SOURCES PresetsListNoKeyringTests.cpp PresetsTestMain.cpp
  LIBS sendaro_presets Qt6::Test
  LABELS presets
  ENV QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qrv-no-bus)

# The presets end to end on a real display; run by tests/e2e/presets-end-to-end.sh (label e2e).
add_executable(sendaro_e2e PresetsEndToEnd.cpp)
target_link_libraries(sendaro_e2e PRIVATE sendaro_program Qt6::Test GTest::gtest)
target_include_directories(sendaro_e2e PRIVATE ${PROJECT_SOURCE_DIR}/engine/tests)
set_target_properties(sendaro_e2e PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
add_test(NAME PresetsEndToEnd
  COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/presets-end-to-end.sh ${PROJECT_BINARY_DIR})
set_tests_properties(PresetsEndToEnd PROPERTIES LABELS e2e TIMEOUT 240 RESOURCE_LOCK e2e-display)

# make_presets N SUPPORTDIR: N presets of every destination, as the editor saves them, for
# the benchmarks and the main-window screenshot.
add_executable(make_presets MakePresets.cpp)
target_link_libraries(make_presets PRIVATE sendaro_presets)
set_target_properties(make_presets PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)

# The machine-wide presets folder shared by the users of the machine: made 1777 by
# scripts/make-presets-folder.sh, and another user's preset file neither replaced nor deleted.
qrv_add_gtest(NAME SharedPresetsFolderTests
  SOURCES SharedPresetsFolderTests.cpp PresetsTestMain.cpp
  LIBS sendaro_presets Qt6::Test
  LABELS presets
  LAUNCHER ${CMAKE_CURRENT_SOURCE_DIR}/shared-presets-folder.sh)
set_tests_properties(SharedPresetsFolderTests PROPERTIES SKIP_RETURN_CODE 77)

# The program itself on a small screen under openbox, driven from the keyboard with xdotool:
# windows inside the screen, a preset made with the keyboard alone, Apply clicked where it shows,
# and where one Down and the action after it land after each change of the list.
add_test(NAME PresetsKeyboardWindowManager
  COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/presets-keyboard-window-manager.sh ${PROJECT_BINARY_DIR})
set_tests_properties(PresetsKeyboardWindowManager PROPERTIES LABELS e2e TIMEOUT 240 RESOURCE_LOCK e2e-display)
