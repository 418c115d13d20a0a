qrv_add_fuzzer(fuzz_ffmpeg_support ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_ffmpeg_support.cpp)
qrv_add_fuzzer(fuzz_live_secrets ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_live_secrets.cpp)
