qrv_add_fuzzer(fuzz_web_json ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_web_json.cpp)
