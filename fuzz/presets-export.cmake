qrv_add_fuzzer(fuzz_export_decrypt ${CMAKE_CURRENT_LIST_DIR}/fuzz_export_decrypt.cpp)
