# qrv-preset: the preset store from the command line, for acceptance checks and scripts.
add_executable(qrv-preset ${CMAKE_CURRENT_LIST_DIR}/qrv-preset.cpp)
target_link_libraries(qrv-preset PRIVATE QRVStreamingEngine)
add_test(NAME PresetStoreCli COMMAND ${CMAKE_CURRENT_LIST_DIR}/with-keyring
  ${CMAKE_CURRENT_LIST_DIR}/preset-cli-test.sh $<TARGET_FILE:qrv-preset>)
set_tests_properties(PresetStoreCli PROPERTIES TIMEOUT 120 LABELS "presets;keychain")
