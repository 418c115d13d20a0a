# An import that replaces a listed preset, on each road of a keyring that does not take the
# imported key and on the road of one that does: one program, one harness run per road.
add_executable(ImportReplaceTests ImportReplaceTests.cpp PresetsTestMain.cpp)
target_link_libraries(ImportReplaceTests PRIVATE sendaro_presets Qt6::Test qrv_keyring_test_support
  GTest::gtest)
set(_with_keyring ${PROJECT_SOURCE_DIR}/tests/support/with-keyring)
function(qrv_import_replace_run road)
  add_test(NAME ImportReplace_${road} COMMAND ${ARGN} $<TARGET_FILE:ImportReplaceTests>)
  set_tests_properties(ImportReplace_${road} PROPERTIES TIMEOUT 240 LABELS "presets;keychain" ENVIRONMENT
    "QRV_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen;QRV_KEYRING_ROAD=${road}")
endfunction()
qrv_import_replace_run(no-keyring env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qrv-no-bus)
qrv_import_replace_run(locked-without-display ${_with_keyring})
qrv_import_replace_run(prompt-dismissed ${_with_keyring} --prompter)
qrv_import_replace_run(keyring-takes-the-key ${_with_keyring})
