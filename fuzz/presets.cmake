qrv_add_fuzzer(fuzz_preset_plist ${CMAKE_CURRENT_LIST_DIR}/fuzz_preset_plist.cpp)
qrv_add_fuzzer(fuzz_base64 ${CMAKE_CURRENT_LIST_DIR}/fuzz_base64.cpp)
